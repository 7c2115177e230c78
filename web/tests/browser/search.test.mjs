// "Find a setting" on sounds of the kinds it meets (bells and alarms, whose
// level kept drifts with a smoothing second limit; speech; a noise burst;
// music), each made here with its clean copy known: the quicker search
// against "Search every setting", the first run's factor tuned for each
// second limit, the best a family holds over a fine grid of factors worked
// out with build/plim, and the progress counting settings as the result
// does.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { searchSounds, nativeOutput } from "../clean_sounds.mjs";
import { referenceFigures, trueSnr, PAGE_RULE } from "../figures_reference.mjs";

const env = h.useBrowser();
const WANTED = 0.5;
const CLOSE = 0.005;
// How far the quicker search's best estimate may fall short of every
// setting's, in dB, and the most settings it may try without the clicks
// mended, as a share of theirs.
const SHORT = 0.05;
// As far for a setting with its clicks mended: the search tunes its factor
// in two rounds of factors across the half point, which can stop on a
// step of the staircase 0.06 dB below the best of a grid 0.0005 apart.
const CLICKS_SHORT = 0.1;
const SHARE = 0.1;

// The settings found on each sound, quicker and every setting, and their
// estimates: however the pool cuts the work, the same.
const FOUND = {
  "bells and alarms": [
    ["0.5131/255, clicks 1", "24.08"],
    ["0.5131/255, clicks 1", "24.08"],
  ],
  "loud speech": [
    ["0.51561/255, clicks 1", "22.62"],
    ["0.51561/255, clicks 1", "22.62"],
  ],
  "noise burst": [
    ["0.50612/255, clicks 1", "28.27"],
    ["0.50621/152, clicks 1", "28.26"],
  ],
  music: [
    ["0.50964/255, clicks 1", "30.10"],
    ["0.50964/255, clicks 1", "30.10"],
  ],
};

const asNative = ({ runs, mend, clickPasses }) => ({ runs: runs.map((a) => a.split(" ").slice(0, 2)), mend, clickPasses });

// A search at the level wanted, every setting where `every`: its result,
// and the counts of each progress status shown, in order.
async function search(page, every) {
  await page.setChecked("#search-every", every);
  const before = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
  await page.evaluate(() => {
    window.findStatuses = [];
    // Each text set, though several are set before the observer is told.
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) window.findStatuses.push(node.textContent);
    }).observe(document.getElementById("find-status"), { childList: true });
  });
  await page.click("#find");
  await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 600000 });
  const result = await page.evaluate(() => window.plim.lastSearch());
  const statuses = await page.evaluate(() => window.findStatuses);
  return { ...result, statuses };
}

// The progress never counts more tried than its total, nor goes back, its
// total never rises, and it ends with both counts the result's.
function assertCounts({ statuses, count }, what) {
  const counts = statuses
    .map((text) => text.match(/^Searching: (\d+) of (\d+) settings tried…$/))
    .filter(Boolean)
    .map((m) => [Number(m[1]), Number(m[2])]);
  assert.ok(counts.length > 0, `${what}: ${statuses.join("\n")}`);
  counts.forEach(([done, total], k) => {
    assert.ok(done <= total, `${what}: ${done} of ${total}`);
    if (k > 0) assert.ok(done >= counts[k - 1][0] && total <= counts[k - 1][1], `${what}: ${counts[k - 1]} then ${done} of ${total}`);
  });
  assert.deepEqual(counts.at(-1), [count, count], what);
  assert.match(statuses.at(-1), new RegExp(`^The best of ${count} settings tried `), what);
}

// build/plim's level kept, estimated and true SNR for a setting.
function measured(sound, setting) {
  const y = nativeOutput(sound.clicked, asNative(setting));
  const { level, snr } = referenceFigures([sound.clicked], [y], PAGE_RULE);
  return { level, snr, truth: trueSnr([sound.clean], [y]) };
}

// The best estimated SNR the family of `setting` holds at its limits, over
// a grid of the tuned factor 0.0005 apart about the one found, among the
// factors that keep the level within half a point; each first run's output
// worked out once.
function bestOverFactors(sound, setting) {
  const [first, ...rest] = asNative(setting).runs;
  let best = -Infinity;
  for (let k = -40; k <= 40; k++) {
    const factor = (Number(first[0]) + k * 0.0005).toFixed(4);
    const out = runPlim(sound.clicked, `${factor} ${first[1]} 0`).bytes;
    if (!out) continue;
    const y = nativeOutput(out, { runs: rest, mend: setting.mend, clickPasses: setting.clickPasses }, sound.clicked);
    const { level, snr } = referenceFigures([sound.clicked], [y], PAGE_RULE);
    if (Math.abs(level - WANTED) <= CLOSE && snr > best) best = snr;
  }
  return best;
}

const words = ({ runs, mend, clickPasses }) =>
  `${runs.map((r) => r.split(" ").slice(0, 2).join("/")).join(" then ")}${mend ? " mended" : ""}${clickPasses > 0 ? `, clicks ${clickPasses}` : ""}`;

test("on each sound the quicker search finds every setting's best, or one within 0.05 dB of its estimate, trying a tenth of the settings; every setting found keeps the level", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const sound of searchSounds()) {
    await h.load(page, writeScratch(`${sound.name.replaceAll(" ", "-")}.u8`, sound.clicked));
    await page.fill("#level-wanted", String(100 * WANTED));
    const quick = await search(page, false);
    const every = await search(page, true);
    assertCounts(quick, `${sound.name}, the quicker search`);
    assertCounts(every, `${sound.name}, every setting`);
    for (const [what, { best }] of [
      ["quicker", quick],
      ["every", every],
    ]) {
      assert.equal(best.length, 3, `${sound.name}, ${what}: three settings found`);
      for (const setting of best) {
        const { level } = measured(sound, setting);
        assert.ok(Math.abs(level - WANTED) <= CLOSE, `${sound.name}, ${what}: ${words(setting)} keeps ${(100 * level).toFixed(2)}%`);
      }
    }
    const [q, e] = [quick.best[0], every.best[0]];
    const [mq, me] = [measured(sound, q), measured(sound, e)];
    console.log(
      `${sound.name}: quicker ${words(q)}, estimate ${q.figures.snr.toFixed(2)} dB, true ${mq.truth.toFixed(2)} dB, ${quick.count} tried, ${Math.round(quick.ms)} ms; ` +
        `every ${words(e)}, estimate ${e.figures.snr.toFixed(2)} dB, true ${me.truth.toFixed(2)} dB, ${every.count} tried, ${Math.round(every.ms)} ms`,
    );
    assert.deepEqual(
      [q, e].map((s) => [words(s), s.figures.snr.toFixed(2)]),
      FOUND[sound.name],
      `${sound.name}: the settings found`,
    );
    assert.ok(q.figures.snr >= e.figures.snr - SHORT, `${sound.name}: ${q.figures.snr} dB against every setting's ${e.figures.snr} dB`);
    // The settings tried with the clicks mended are as many either way,
    // tried once the limits are over: the share is of those before them.
    const [quickPlain, everyPlain] = [quick, every].map((s) => s.tried.filter((t) => t.clickPasses === 0).length);
    assert.ok(quickPlain <= SHARE * everyPlain, `${sound.name}: ${quickPlain} settings tried without the clicks mended against ${everyPlain}`);
    // The two runs' first factor is tuned for each second limit: the level
    // after both is the one wanted at nearly every second limit, as
    // build/plim keeps it, where one factor for all would drift off it.
    const twoRuns = every.tried.filter((s) => s.runs.length === 2 && !s.mend && s.clickPasses === 0);
    assert.ok(twoRuns.length >= 200, `${sound.name}: two runs at ${twoRuns.length} second limits`);
    for (const s of twoRuns.filter((_, k) => k % 16 === 0)) {
      const { level } = measured(sound, s);
      assert.ok(Math.abs(level - WANTED) <= CLOSE, `${sound.name}: ${words(s)} keeps ${(100 * level).toFixed(2)}%`);
    }
    const held = bestOverFactors(sound, q);
    console.log(`${sound.name}: the best of ${words(q)}'s family over the factors, ${held.toFixed(2)} dB`);
    assert.ok(q.figures.snr >= held - (q.clickPasses > 0 ? CLICKS_SHORT : SHORT), `${sound.name}: ${q.figures.snr} dB against ${held} dB the family holds`);
  }
  assert.deepEqual(problems, []);
});
