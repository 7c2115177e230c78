// "Find a setting": on sounds whose clean copy is known, the setting found
// for a level of 50% keeps it within half a point and comes within 1 dB of
// the best true SNR of the settings the search tries, each worked out here
// with build/plim; the fields and the "Settings found" table with its Use
// buttons; a change of field or of file cancels a search; a file held by
// the large file's worker is searched too, a stereo one channel by channel.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";
import { cleanSounds, nativeOutput, nativeOutputs } from "../clean_sounds.mjs";
import { referenceFigures, trueSnr, PAGE_RULE } from "../figures_reference.mjs";
import { COLUMNS } from "../../src/common/figure_table.js";

const env = h.useBrowser();
// The cell of figure `key` in a row of "Settings found", after the setting's.
const column = (key) => 1 + COLUMNS.findIndex((c) => c.key === key);
const WANTED = 0.5;

const searchEnded = (page, before) => page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 600000 });
const searchesEnded = (page) => page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);

// The setting in the fields, as the search words its runs.
async function fieldsSetting(page) {
  const runs = [`${await page.inputValue("#factor")} ${await page.inputValue("#limit")} 0`];
  if (await page.isChecked("#second-run")) runs.push(`${await page.inputValue("#second-factor")} ${await page.inputValue("#second-limit")} 0`);
  const clickPasses = (await page.isChecked("#mend-clicks")) ? Number(await page.inputValue("#mend-passes")) : 0;
  return { runs, mend: await page.isChecked("#mend"), clickPasses };
}

const asNative = ({ runs, mend, clickPasses }) => ({ runs: runs.map((a) => a.split(" ").slice(0, 2)), mend, clickPasses });

test("the setting found keeps the level wanted and comes within 1 dB of the best true SNR the search covers", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const sound of cleanSounds()) {
    await h.load(page, writeScratch(`${sound.name.replaceAll(" ", "-")}.u8`, sound.clicked));
    await page.fill("#level-wanted", String(100 * WANTED));
    const before = await searchesEnded(page);
    await page.click("#find");
    await searchEnded(page, before);
    const { tried, ms, count } = await page.evaluate(() => window.plim.lastSearch());
    for (const runs of [1, 2]) {
      const family = tried.filter((s) => s.runs.length === runs && s.clickPasses === 0);
      assert.ok(family.length > 0, `${sound.name}: ${runs} runs tried`);
      assert.equal(family.filter((s) => s.mend).length, family.length / 2, `${sound.name}: ${runs} runs with and without the mend`);
    }
    let best = null;
    nativeOutputs(sound.clicked, tried).forEach((y, k) => {
      const { level } = referenceFigures([sound.clicked], [y], PAGE_RULE);
      if (Math.abs(level - WANTED) > 0.005) return;
      const truth = trueSnr([sound.clean], [y]);
      if (!best || truth > best.truth) best = { truth, setting: tried[k] };
    });
    assert.ok(best, `${sound.name}: some setting tried keeps the level`);
    await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
    const setting = await fieldsSetting(page);
    const got = await h.download(page);
    assert.ok(got.equals(Buffer.from(nativeOutputs(sound.clicked, [setting])[0])), `${sound.name}: the download is plim's for the setting found`);
    const { level } = referenceFigures([sound.clicked], [got], PAGE_RULE);
    const truth = trueSnr([sound.clean], [got]);
    console.log(
      `${sound.name}: found ${JSON.stringify(setting)}, true SNR ${truth.toFixed(2)} dB, level ${(100 * level).toFixed(2)}%; ` +
        `best of ${count} tried ${JSON.stringify(best.setting.runs)}${best.setting.mend ? " mended" : ""} ${best.truth.toFixed(2)} dB; search ${Math.round(ms)} ms`,
    );
    assert.ok(Math.abs(level - WANTED) <= 0.005, `${sound.name}: level kept ${level}`);
    assert.ok(truth >= best.truth - 1, `${sound.name}: ${truth.toFixed(2)} dB against the best, ${best.truth.toFixed(2)} dB`);
  }
  assert.deepEqual(problems, []);
});

test("the fields are set to the best, the Settings found list the best three, and Use sets each", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const sound = cleanSounds().find((s) => s.name === "loud speech");
  await h.load(page, writeScratch("speech.u8", sound.clicked));
  for (const [text, words] of [
    ["abc", /^The level wanted "abc" is not a number from 1 to 400\.$/],
    ["0.5", /not a number from 1 to 400/],
    ["401", /not a number/],
  ]) {
    await page.fill("#level-wanted", text);
    await page.click("#find");
    await h.statusReads(page, "#find-status", words, text);
  }
  await page.fill("#level-wanted", "50%");
  const before = await searchesEnded(page);
  await page.evaluate(() => {
    window.findStatuses = [];
    const status = document.getElementById("find-status");
    // Each text set, though several are set before the observer is told.
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) window.findStatuses.push(node.textContent);
    }).observe(status, { childList: true });
  });
  await page.click("#find");
  await searchEnded(page, before);
  const { best, count } = await page.evaluate(() => window.plim.lastSearch());
  assert.equal(best.length, 3);
  // The progress counts settings as the result does, its total never
  // rising, and ends at the count the result gives.
  const statuses = await page.evaluate(() => window.findStatuses);
  const counts = statuses
    .map((text) => text.match(/^Searching: (\d+) of (\d+) settings tried…$/))
    .filter(Boolean)
    .map((m) => [Number(m[1]), Number(m[2])]);
  assert.ok(counts.length > 0, statuses.join("\n"));
  counts.forEach(([done, total], k) => {
    assert.ok(done <= total, `${done} of ${total}`);
    if (k > 0) assert.ok(done >= counts[k - 1][0] && total <= counts[k - 1][1], `${counts[k - 1]} then ${done} of ${total}`);
  });
  assert.deepEqual(counts.at(-1), [count, count]);
  assert.match(statuses.at(-1), new RegExp(`^The best of ${count} settings tried `));
  assert.deepEqual(await fieldsSetting(page), { runs: best[0].runs, mend: best[0].mend, clickPasses: best[0].clickPasses }, "the fields hold the best");
  assert.ok(await page.locator("#found-table").isVisible());
  assert.equal(await page.locator("#found-table caption").textContent(), "Settings found");
  const rows = page.locator("#found-rows tr");
  assert.equal(await rows.count(), 3);
  const snrs = [];
  for (let k = 0; k < 3; k++) {
    const cells = await rows.nth(k).locator("td").allTextContents();
    assert.equal(cells.length, COLUMNS.length + 2);
    assert.equal(cells.at(-1), "Use");
    snrs.push(Number(cells[column("snr")].replace(" dB", "")));
    const level = Number(cells[column("level")].replace("%", ""));
    assert.ok(Math.abs(level - 50) <= 0.5, `row ${k + 1}: level ${cells[1]}`);
  }
  assert.deepEqual(
    [...snrs].sort((a, b) => b - a),
    snrs,
    "the best first",
  );
  for (const k of [2, 1, 0]) {
    await rows
      .nth(k)
      .getByRole("button", { name: /^Use setting/ })
      .click();
    await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
    assert.deepEqual(await fieldsSetting(page), { runs: best[k].runs, mend: best[k].mend, clickPasses: best[k].clickPasses }, `Use on row ${k + 1}`);
    assert.ok((await h.download(page)).equals(Buffer.from(nativeOutputs(sound.clicked, [best[k]])[0])), `row ${k + 1}'s file`);
    assert.equal(await page.locator("#figure-snr").textContent(), await rows.nth(k).locator("td").nth(column("snr")).textContent(), `row ${k + 1}'s SNR is the one shown`);
  }
  assert.deepEqual(problems, []);
});

test("a level no setting keeps is said, the fields and the rows of every limit kept", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  // A slow ramp over nearly the whole byte range: no factor takes its
  // level to 400%, the bytes saturating first.
  const ramp = Uint8Array.from({ length: 30000 }, (_, i) => 5 + Math.floor(i / 121));
  await h.load(page, writeScratch("ramp.u8", ramp));
  await h.setAnswers(page, "1", "10");
  await page.fill("#level-wanted", "400");
  const before = await searchesEnded(page);
  await page.click("#find");
  await searchEnded(page, before);
  await h.statusReads(page, "#find-status", "No setting tried keeps the level within half a point of 400%.");
  assert.ok(await page.locator("#found-table").isHidden());
  assert.deepEqual(await fieldsSetting(page), { runs: ["1 10 0"], mend: false, clickPasses: 0 });
  await page.waitForFunction(() => document.querySelectorAll("#every-limit-rows tr").length === 256, null, { timeout: 60000 });
  assert.deepEqual(problems, []);
});

test("a change of a field or of the file during a search cancels it", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const tone = toneWithClicks(600 * 8000);
  for (const [what, change, words] of [
    ["the level wanted", () => page.fill("#level-wanted", "60"), /^The search was cancelled: the level wanted changed\.$/],
    ["the limit", () => page.fill("#limit", "30"), /^The search was cancelled: the limit changed\.$/],
    ["the mend's box", () => page.check("#mend"), /^The search was cancelled: the mend changed\.$/],
    ["the file", () => h.load(page, writeScratch("other.u8", toneWithClicks(30000))), /^The search was cancelled: another file was chosen\.$/],
  ]) {
    await h.load(page, writeScratch("tone.u8", tone));
    await h.setAnswers(page, "1", "10");
    await page.setChecked("#mend", false);
    await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
    const before = await searchesEnded(page);
    await page.click("#find");
    await page.waitForFunction(() => /^Searching/.test(document.getElementById("find-status").textContent));
    await change();
    assert.match(await page.locator("#find-status").textContent(), words, what);
    // Once its workers have answered every task it handed them, a search
    // cancelled can send nothing more: one that went on would have taken
    // those answers and handed out more.
    await page.waitForFunction(() => window.plim.poolAnswersOwed() === 0, null, { timeout: 120000 });
    assert.equal(await searchesEnded(page), before, `${what}: the search never ends`);
    assert.ok(await page.locator("#found-table").isHidden(), `${what}: nothing found is listed`);
  }
  assert.deepEqual(problems, []);
});

test("a sound long enough to be cut into shares, one for each worker: the best three's figures are build/plim's", async () => {
  // 48 blocks: with two workers or more, each step is cut into at least two
  // shares of its windows, each mended over several block ends, where a
  // click on each block's last byte, which no run takes, makes the mend
  // worth its while.
  const input = toneWithClicks(48 * 20000, 8000, 300);
  for (let at = 19999; at < input.length - 1; at += 20000) input[at] = input[at] < 128 ? 250 : 5;
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("shared.u8", input));
  assert.ok((await page.evaluate(() => window.plim.poolWorkers())) > 1, "more than one worker to share the steps");
  const before = await searchesEnded(page);
  await page.click("#find");
  await searchEnded(page, before);
  const { best } = await page.evaluate(() => window.plim.lastSearch());
  assert.equal(best.length, 3);
  // The mend of clicks takes the clicks on the blocks' last bytes too, at
  // each share's edges as well.
  assert.ok(
    best.some((s) => s.mend || s.clickPasses > 0),
    `a mended setting among the best: ${best.map((s) => JSON.stringify(s.runs)).join(", ")}`,
  );
  for (const setting of best) {
    const want = referenceFigures([input], [nativeOutput(input, asNative(setting))], PAGE_RULE);
    const got = setting.figures;
    const what = `${JSON.stringify(setting.runs)}${setting.mend ? " mended" : ""}, clicks ${setting.clickPasses}`;
    assert.deepEqual([got.found, got.left], [want.found, want.left], `${what}: clicks found and left`);
    for (const key of ["level", "treble", "snr"]) assert.ok(Math.abs(got[key] - want[key]) < 1e-6, `${what}, ${key}: ${got[key]} against ${want[key]}`);
  }
  assert.deepEqual(problems, []);
});

test("a file held by the large file's worker is searched too", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const path = writeScratch("big.u8", toneWithClicks(33 * 2 ** 20 + 8000));
  await h.load(page, path);
  assert.match(await page.locator("#file-status").textContent(), /in the background\.$/);
  const before = await searchesEnded(page);
  await page.click("#find");
  await searchEnded(page, before);
  const { best } = await page.evaluate(() => window.plim.lastSearch());
  assert.equal(best.length, 3);
  assert.deepEqual(await fieldsSetting(page), { runs: best[0].runs, mend: best[0].mend, clickPasses: best[0].clickPasses });
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "", null, { timeout: 120000 });
  const level = Number((await page.locator("#figure-level").textContent()).replace("%", ""));
  assert.ok(Math.abs(level - 50) <= 0.5, `level kept ${level}%`);
  assert.deepEqual(problems, []);
});

test("a stereo file held by the large file's worker is searched channel by channel: the best's figures are build/plim's", async () => {
  const frames = 16.5 * 2 ** 20;
  const channels = [toneWithClicks(frames, 44100, 440), toneWithClicks(frames, 44100, 1300)];
  const samples = new Uint8Array(2 * frames);
  channels.forEach((bytes, c) => bytes.forEach((v, i) => (samples[2 * i + c] = v)));
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("big-stereo.wav", wav({ channels: 2, rate: 44100, samples })));
  assert.match(await page.locator("#file-status").textContent(), /stereo WAV file.*in the background\.$/);
  const before = await searchesEnded(page);
  await page.click("#find");
  await searchEnded(page, before);
  const { best } = await page.evaluate(() => window.plim.lastSearch());
  assert.equal(best.length, 3);
  const setting = asNative(best[0]);
  const want = referenceFigures(
    channels,
    channels.map((bytes) => nativeOutput(bytes, setting)),
    PAGE_RULE,
  );
  const got = best[0].figures;
  assert.deepEqual([got.found, got.left], [want.found, want.left], `${JSON.stringify(setting)}: clicks found and left`);
  for (const key of ["level", "treble", "snr"]) assert.ok(Math.abs(got[key] - want[key]) < 1e-6, `${key}: ${got[key]} against ${want[key]}`);
  assert.ok(Math.abs(want.level - WANTED) <= 0.005, `level kept ${want.level}`);
  assert.deepEqual(problems, []);
  await page.context().close();
});
