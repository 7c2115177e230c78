// "Find a setting" with the mend of clicks in its search, on the sounds
// whose clean copy is known, each with one-sample clicks: the setting it
// sets mends the clicks (the box on, its passes the setting's), the
// download is build/plim's for it, and its true SNR is at least 3 dB above
// the best of the settings the search tried without the mend (each worked
// out with build/plim) and, where ffmpeg is installed, at least that of
// its adeclick brought to 8 bits at the same level.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { cleanSounds, searchSounds, nativeOutputs } from "../clean_sounds.mjs";
import { referenceFigures, trueSnr, PAGE_RULE } from "../figures_reference.mjs";
import { adeclick, hasFfmpeg } from "../adeclick.mjs";

const env = h.useBrowser();
const WANTED = 0.5;
const CLOSE = 0.005;
// How far above the best setting without the mend the one found must be.
const GAIN_DB = 3;

// Each sound once, by name.
const sounds = () => [...new Map([...cleanSounds(), ...searchSounds()].map((s) => [s.name, s])).values()];

// The setting the fields hold, as the search words it.
async function fieldsSetting(page) {
  const runs = [`${await page.inputValue("#factor")} ${await page.inputValue("#limit")} 0`];
  if (await page.isChecked("#second-run")) runs.push(`${await page.inputValue("#second-factor")} ${await page.inputValue("#second-limit")} 0`);
  const clickPasses = (await page.isChecked("#mend-clicks")) ? Number(await page.inputValue("#mend-passes")) : 0;
  return { runs, mend: await page.isChecked("#mend"), clickPasses };
}

// The highest true SNR among the settings `tried` that keep the level, as
// build/plim writes them: { truth, setting }, or null where none does.
function bestTried(sound, tried) {
  let best = null;
  nativeOutputs(sound.clicked, tried).forEach((y, k) => {
    const { level } = referenceFigures([sound.clicked], [y], PAGE_RULE);
    if (Math.abs(level - WANTED) > CLOSE) return;
    const truth = trueSnr([sound.clean], [y]);
    if (!best || truth > best.truth) best = { truth, setting: tried[k] };
  });
  return best;
}

// adeclick's true SNR, its output at the level `level` keeps.
function declickedSnr(sound, level) {
  const { level: own } = referenceFigures([sound.clicked], [adeclick(sound.clicked)], PAGE_RULE);
  return trueSnr([sound.clean], [adeclick(sound.clicked, level / own)]);
}

const words = ({ runs, mend, clickPasses }) => `${runs.join(" then ")}${mend ? " mended" : ""}${clickPasses > 0 ? `, clicks ${clickPasses}` : ""}`;

test("with the mend of clicks in the search, the setting found mends the clicks and its true SNR is 3 dB above the best without it and at least adeclick's", async () => {
  // CI installs ffmpeg: there, a missing one is a fault of the machine to
  // be told, not a comparison to leave out.
  const ffmpeg = hasFfmpeg();
  assert.ok(ffmpeg || !process.env.CI, "ffmpeg is not installed, so adeclick cannot be compared");
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const sound of sounds()) {
    await h.load(page, writeScratch(`${sound.name.replaceAll(" ", "-")}.u8`, sound.clicked));
    await page.fill("#level-wanted", String(100 * WANTED));
    const before = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
    await page.click("#find");
    await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 600000 });
    const { best, tried } = await page.evaluate(() => window.plim.lastSearch());
    await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
    const found = best[0];
    assert.ok(found.clickPasses > 0, `${sound.name}: ${words(found)} mends no click`);
    assert.deepEqual(await fieldsSetting(page), { runs: found.runs, mend: found.mend, clickPasses: found.clickPasses }, `${sound.name}: the fields hold the setting found`);
    assert.match(await page.locator("#find-status").textContent(), new RegExp(`clicks mended, ${found.clickPasses} pass`), sound.name);
    const got = await h.download(page);
    assert.ok(got.equals(Buffer.from(nativeOutputs(sound.clicked, [found])[0])), `${sound.name}: the download is build/plim's for ${words(found)}`);
    const { level } = referenceFigures([sound.clicked], [got], PAGE_RULE);
    assert.ok(Math.abs(level - WANTED) <= CLOSE, `${sound.name}: level kept ${level}`);
    const truth = trueSnr([sound.clean], [got]);
    const without = bestTried(
      sound,
      tried.filter((s) => s.clickPasses === 0),
    );
    assert.ok(without, `${sound.name}: some setting without the mend keeps the level`);
    const declicked = ffmpeg ? declickedSnr(sound, level) : null;
    // Whether the estimate ranks the mend right: the best estimate without
    // it, and its true SNR.
    const plainBest = best.find((s) => s.clickPasses === 0);
    console.log(
      `${sound.name}: found ${words(found)}, estimate ${found.figures.snr.toFixed(2)} dB, true ${truth.toFixed(2)} dB; ` +
        `best without the mend ${words(without.setting)}, true ${without.truth.toFixed(2)} dB` +
        (plainBest ? `; best estimate without it ${words(plainBest)} ${plainBest.figures.snr.toFixed(2)} dB` : "") +
        (declicked === null ? "; no ffmpeg" : `; adeclick ${declicked.toFixed(2)} dB`),
    );
    assert.ok(truth >= without.truth + GAIN_DB, `${sound.name}: ${truth.toFixed(2)} dB against ${without.truth.toFixed(2)} dB without the mend`);
    if (declicked !== null) assert.ok(truth >= declicked, `${sound.name}: ${truth.toFixed(2)} dB against adeclick's ${declicked.toFixed(2)} dB`);
  }
  assert.deepEqual(problems, []);
});
