// The figures against sounds whose clean copy is known (clean_sounds.mjs):
// the page's estimated SNR ranks a table of settings as the true SNR of
// each download against the clean sound does; a click a run spreads is
// still counted as left; the level and the treble kept hold where a second
// run spreads the clicks; the click finder finds the clicks placed and not
// a noise's own jumps.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { cleanSounds, SETTINGS, nativeOutput } from "../clean_sounds.mjs";
import { referenceFigures, trueSnr, PAGE_RULE } from "../figures_reference.mjs";

const env = h.useBrowser();
const sounds = cleanSounds();

// The fields set to a setting of clean_sounds.mjs.
async function useSetting(page, { runs, mend }) {
  const [[factor, limit], second] = runs;
  await h.setAnswers(page, factor, limit);
  await page.setChecked("#second-run", Boolean(second));
  if (second) {
    await page.fill("#second-factor", second[0]);
    await page.fill("#second-limit", second[1]);
  }
  await page.setChecked("#mend", mend);
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
}

const shown = (page, id) => page.locator(`#${id}`).textContent();
const decibels = (text) => {
  const m = text.match(/^(-?\d+\.\d) dB$/);
  assert.ok(m, `dB to a tenth: ${text}`);
  return Number(m[1]);
};
const percent = (text) => Number(text.replace("%", "")) / 100;

test("the estimated SNR ranks the settings as their true SNR against the clean sound does", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const sound of sounds) {
    await h.load(page, writeScratch(`${sound.name.replaceAll(" ", "-")}.u8`, sound.clicked));
    const rows = [];
    for (const setting of SETTINGS) {
      await useSetting(page, setting);
      const bytes = await h.download(page);
      assert.ok(bytes.equals(nativeOutput(sound.clicked, setting)), `${sound.name}, ${setting.name}: the download is plim's`);
      rows.push({ name: setting.name, truth: trueSnr([sound.clean], [bytes]), estimate: decibels(await shown(page, "figure-snr")) });
    }
    console.log(`${sound.name}: true and estimated SNR (dB)`);
    for (const r of rows) console.log(`  ${r.name.padEnd(52)} ${r.truth.toFixed(2).padStart(7)} ${r.estimate.toFixed(1).padStart(6)}`);
    for (const a of rows) {
      for (const b of rows) {
        if (a.truth - b.truth > 1) {
          assert.ok(
            a.estimate > b.estimate,
            `${sound.name}: ${a.name} (${a.truth.toFixed(2)} dB, estimated ${a.estimate}) over ${b.name} (${b.truth.toFixed(2)} dB, estimated ${b.estimate})`,
          );
        }
      }
    }
  }
  assert.deepEqual(problems, []);
});

// The level and the treble of `y` against the clean sound, over the
// samples not within two of a click placed.
function againstClean(clean, y, placed) {
  const out = new Uint8Array(clean.length);
  for (const i of placed) for (let j = Math.max(0, i - 2); j <= i + 2; j++) out[j] = 1;
  let sc = 0;
  let sy = 0;
  let dc = 0;
  let dy = 0;
  for (let i = 0; i < clean.length; i++) {
    if (out[i]) continue;
    sc += (clean[i] - 128) ** 2;
    sy += (y[i] - 128) ** 2;
    if (i > 0 && !out[i - 1]) {
      dc += (clean[i] - clean[i - 1]) ** 2;
      dy += (y[i] - y[i - 1]) ** 2;
    }
  }
  const level = Math.sqrt(sy / sc);
  return { level, treble: Math.sqrt(dy / dc) / level };
}

test("a click a run spreads is left; the level and the treble hold where a second run spreads the clicks", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const speech = sounds.find((s) => s.name === "quiet speech");
  await h.load(page, writeScratch("speech.u8", speech.clicked));
  const inside = speech.placed.filter((i) => (i + 1) % 20000 !== 0);
  const cases = [
    // the runs, the clicks placed inside the blocks that are left
    [[["0.5", "30"]], inside.length],
    [
      [
        ["0.5", "255"],
        ["1", "20"],
      ],
      0,
    ],
  ];
  for (const [runs, leftInside] of cases) {
    await useSetting(page, { runs, mend: false });
    const y = nativeOutput(speech.clicked, { runs, mend: false });
    const want = referenceFigures([speech.clicked], [y], PAGE_RULE);
    assert.equal(await shown(page, "figure-left"), `${want.left} of ${want.found}`, JSON.stringify(runs));
    assert.equal(want.leftAt[0].filter((i) => inside.includes(i)).length, leftInside, `${JSON.stringify(runs)}: the clicks inside the blocks left`);
  }
  // One run at 0.5/30 spreads clicks over three samples, so that a click's
  // own sample no longer stands out from its two neighbours: still left.
  await useSetting(page, { runs: [["0.5", "30"]], mend: false });
  const y = nativeOutput(speech.clicked, { runs: [["0.5", "30"]], mend: false });
  const { level, clicks, leftFlags } = await page.evaluate(() => {
    const f = window.plim.figures();
    return { level: f.level, clicks: Array.from(f.clicks[0]), leftFlags: Array.from(f.leftFlags[0]) };
  });
  const spread = inside.filter((i) => Math.abs(2 * y[i] - y[i - 1] - y[i + 1]) < 2 * 64 * level);
  assert.ok(spread.length > 0, "some click left is spread beyond its own sample");
  for (const i of spread) assert.equal(leftFlags[clicks.indexOf(i)], 1, `the spread click at ${i} is left`);
  for (const sound of sounds) {
    await h.load(page, writeScratch("sound.u8", sound.clicked));
    const runs = [
      ["0.5", "255"],
      ["1", "0"],
    ];
    await useSetting(page, { runs, mend: false });
    const want = againstClean(sound.clean, nativeOutput(sound.clicked, { runs, mend: false }), sound.placed);
    const level = percent(await shown(page, "figure-level"));
    const treble = percent(await shown(page, "figure-treble"));
    assert.ok(Math.abs(level - want.level) < 0.01, `${sound.name}: level ${level} against ${want.level} by the clean sound`);
    assert.ok(Math.abs(treble - want.treble) < 0.02, `${sound.name}: treble ${treble} against ${want.treble} by the clean sound`);
  }
  assert.deepEqual(problems, []);
});

test("the click finder finds every click placed on speech and tones, and not a loud noise's own jumps", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const sound of sounds) {
    await h.load(page, writeScratch("sound.u8", sound.clicked));
    await useSetting(page, { runs: [["1", "255"]], mend: false });
    const found = await page.evaluate(() => Array.from(window.plim.figures().clicks[0]));
    if (sound.name === "noise burst") {
      assert.ok(found.length <= sound.placed.length, `${sound.name}: ${found.length} found, ${sound.placed.length} placed`);
      assert.equal(await page.locator("#figures-warning").isVisible(), false);
      // Without the test of the roughness around them, the noise's own
      // jumps would be clicks by the thousand.
      const x = sound.clicked;
      const d = (i) => Math.abs(2 * x[i] - x[i - 1] - x[i + 1]);
      let jumps = 0;
      for (let i = 2; i < x.length - 2; i++) if (d(i) >= 128 && d(i) >= d(i - 1) && d(i) >= d(i + 1)) jumps++;
      assert.ok(jumps > 10 * sound.placed.length, `the noise's own jumps: ${jumps}`);
    } else {
      assert.deepEqual(
        sound.placed.filter((i) => !found.includes(i)),
        [],
        `${sound.name}: every click placed is found`,
      );
      assert.ok(found.length <= sound.placed.length * 1.2, `${sound.name}: ${found.length} found, ${sound.placed.length} placed`);
    }
  }
  assert.deepEqual(problems, []);
});

test("where more than one click in a hundred samples is found, the page says the figures will mislead", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  // Silence with small ticks of its own, one every 20 samples.
  const ticks = Uint8Array.from({ length: 20000 }, (_, i) => (i % 20 === 7 ? 131 : 128));
  await h.load(page, writeScratch("ticks.u8", ticks));
  await page.fill("#click-height", "2");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  assert.match(
    await shown(page, "figures-warning"),
    /^\d+ clicks found in 20000 samples, more than one in a hundred: the click height is below the sound's own jumps, and the figures will mislead\. Raise the click height\.$/,
  );
  assert.ok(await page.locator("#figures-warning").isVisible());
  await page.fill("#click-height", "64");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  assert.ok(await page.locator("#figures-warning").isHidden());
  assert.deepEqual(problems, []);
});
