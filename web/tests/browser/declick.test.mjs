// "Mend clicks": the download is the bytes the command lines shown write in
// bash with build/plim and build/plim-splice, from the user's file and the
// positions file the page offers beside it (raw, mono and stereo WAV); the
// mend takes no sample but those listed, mends a click on a block's last
// byte, settles pass after pass, and on sounds with one-sample clicks gives
// a true SNR well above the best setting without it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import * as h from "./harness.mjs";
import { plimPath, scratch, writeScratch } from "../builds.mjs";
import { wav } from "../sounds.mjs";
import { cleanSounds, nativeOutput } from "../clean_sounds.mjs";
import { trueSnr } from "../figures_reference.mjs";
import { filteredName, clicksName } from "../../src/common/commands.js";
import { COLUMNS } from "../../src/common/figure_table.js";

const env = h.useBrowser();

// A folder on PATH with the programs under test.
const bin = join(scratch, "declick-bin");
mkdirSync(bin, { recursive: true });
symlinkSync(plimPath, join(bin, "plim"));
symlinkSync(join(dirname(plimPath), "plim-splice"), join(bin, "plim-splice"));
const PATH = `${bin}:${process.env.PATH}`;

const bash = (lines, dir) => {
  const run = spawnSync("bash", ["-euo", "pipefail", "-c", lines], { cwd: dir, env: { ...process.env, PATH }, encoding: "utf8" });
  assert.equal(run.status, 0, `${lines}\n${run.stderr}`);
};

// A tone mix with clicks one, two and three samples wide, one on the first
// block's last byte and one reaching the second's.
const CLICKS = [
  [1200, 1],
  [5003, 2],
  [9001, 3],
  [19999, 1],
  [39998, 2],
  [47000, 3],
  [52001, 1],
];
const clean = Uint8Array.from({ length: 60001 }, (_, i) => Math.round(128 + 45 * Math.sin(i / 11) + 20 * Math.sin(i / 3.7 + 1)));
const clicked = clean.slice();
for (const [at, width] of CLICKS) for (let k = 0; k < width; k++) clicked[at + k] = clean[at] < 128 ? 250 : 5;

async function setMend(page, on, passes = 1) {
  await page.setChecked("#mend-clicks", on);
  await page.fill("#mend-passes", String(passes));
}

// The positions file the page offers, saved in `dir` under its name.
async function savePositions(page, dir, name) {
  const downloading = page.waitForEvent("download");
  await page.click("#download-clicks");
  const saved = await downloading;
  assert.equal(saved.suggestedFilename(), clicksName(name));
  const bytes = readFileSync(await saved.path());
  writeFileSync(join(dir, clicksName(name)), bytes);
  return bytes.toString();
}

// The one-sample clicks are listed, and nothing further than two samples
// from a placed click.
function assertListed(listed) {
  for (const [at, width] of CLICKS) if (width === 1) assert.ok(listed.includes(at), `the click at ${at} is listed`);
  for (const p of listed)
    assert.ok(
      CLICKS.some(([at, width]) => p >= at - 2 && p < at + width + 2),
      `${p} is near a click`,
    );
}

const positionsOf = (text) =>
  text
    .split("\n")
    .filter((l) => l !== "")
    .map(Number);

test("the download with the clicks mended is what the lines shown write with plim and plim-splice", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const stereo = new Uint8Array(2 * clicked.length);
  clicked.forEach((v, i) => {
    stereo[2 * i] = v;
    stereo[2 * i + 1] = clicked[(i + 7000) % clicked.length];
  });
  for (const [name, bytes, header] of [
    ["my clicks.u8", clicked, 0],
    ["a voice.wav", wav({ samples: clicked }), 44],
    ["-both sides.wav", wav({ channels: 2, samples: stereo }), 44],
  ]) {
    const dir = mkdtempSync(join(scratch, "declick-"));
    writeFileSync(join(dir, name), bytes);
    await h.load(page, join(dir, name));
    for (const [factor, limit, blockEnds, passes] of [
      ["0.5", "255", false, 1],
      ["1", "30", true, 12],
    ]) {
      await h.setAnswers(page, factor, limit);
      await page.setChecked("#mend", blockEnds);
      await setMend(page, true, passes);
      const got = await h.download(page);
      const text = await savePositions(page, dir, name);
      if (header === 0) assertListed(positionsOf(text));
      const lines = await page.locator("#command").textContent();
      assert.match(lines, /plim-splice/);
      bash(lines, dir);
      const written = readFileSync(join(dir, filteredName(name)));
      assert.ok(written.equals(got), `${name}, ${factor}/${limit}, ${passes} passes: the lines shown write the download`);
    }
  }
  assert.deepEqual(problems, []);
});

test("the mend takes only the samples listed, mends a click on a block's last byte, and settles", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const dir = mkdtempSync(join(scratch, "declick-"));
  writeFileSync(join(dir, "tone.u8"), clicked);
  await h.load(page, join(dir, "tone.u8"));
  await h.setAnswers(page, "1", "255");
  await setMend(page, false);
  const plain = await h.download(page);
  assert.ok(plain.equals(clicked), "at limit 255 the runs copy the file");
  const byPasses = [];
  for (const passes of [1, 2, 4, 8, 16, 32]) {
    await setMend(page, true, passes);
    byPasses.push(await h.download(page));
  }
  const listed = new Set(positionsOf(await savePositions(page, dir, "tone.u8")));
  const changed = [];
  byPasses[0].forEach((v, i) => v !== plain[i] && changed.push(i));
  assert.ok(changed.length > 0);
  for (const i of changed) assert.ok(listed.has(i), `sample ${i} changed but is not listed`);
  // The click on the first block's last byte, which no run takes, is now
  // the average of its neighbours.
  assert.equal(byPasses[0][19999], 128 + Math.trunc((clicked[19998] + clicked[20000] - 256) / 2));
  assert.ok(Math.abs(byPasses[0][19999] - clean[19999]) < 10, "the click on the block's last byte is mended");
  // Pass after pass the change falls, and a wide click ends near the line
  // its sound follows.
  const change = (a, b) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0);
  // The passes between each two downloads: 1, 2, 4, 8, 16.
  const changes = byPasses.slice(1).map((b, k) => change(b, byPasses[k]) / 2 ** k);
  for (let k = 1; k < changes.length; k++) assert.ok(changes[k] <= changes[k - 1], `the change per pass falls: ${changes.join(", ")}`);
  assert.deepEqual(problems, []);
});

// The best true SNR of plim's settings without the mend of clicks: one run
// at factor 1 or 0.5 at limits from 0 to 255, each with and without the
// blocks' last bytes mended.
function bestWithout(sound) {
  let best = -Infinity;
  for (const factor of ["1", "0.5"])
    for (const limit of [0, 5, 10, 15, 20, 30, 40, 60, 80, 127, 255])
      for (const mend of [false, true]) best = Math.max(best, trueSnr([sound.clean], [nativeOutput(sound.clicked, { runs: [[factor, String(limit)]], mend })]));
  return best;
}

test("on sounds with one-sample clicks the mend's true SNR is at least 3 dB above the best setting without it", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const sound of cleanSounds()) {
    const dir = mkdtempSync(join(scratch, "declick-"));
    // Named apart: two sounds of one length under one name read alike.
    const path = join(dir, `${sound.name}.u8`);
    writeFileSync(path, sound.clicked);
    await h.load(page, path);
    await h.setAnswers(page, "1", "255");
    await setMend(page, true, 1);
    const mended = trueSnr([sound.clean], [await h.download(page)]);
    const without = bestWithout(sound);
    assert.ok(mended >= without + 3, `${sound.name}: ${mended.toFixed(1)} dB mended against ${without.toFixed(1)} dB without`);
  }
  assert.deepEqual(problems, []);
});

test("the note at a click says the clicks were mended", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const dir = mkdtempSync(join(scratch, "declick-"));
  writeFileSync(join(dir, "tone.u8"), clicked);
  await h.load(page, join(dir, "tone.u8"));
  await h.setAnswers(page, "1", "255");
  await setMend(page, true, 1);
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  await page.fill("#go-to", "1200");
  await page.press("#go-to", "Enter");
  await h.statusReads(
    page,
    "#click-status",
    /sample 1200 \([^)]*\): not left at this setting\. "Mend clicks" took its samples from a run at factor 1 and limit 0 over the output\.$/,
  );
  assert.deepEqual(problems, []);
});

// The table's rows once every limit is worked out after `since`.
async function tableRows(page, since) {
  await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? -1) > t && document.getElementById("every-limit-status").textContent === "", since);
  return page.$$eval("#every-limit-rows tr", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

async function shownFigures(page) {
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return page.evaluate(
    (keys) => keys.map((key) => document.getElementById(`figure-${key}`).textContent),
    COLUMNS.map((c) => c.key),
  );
}

test("with the clicks mended, each row of every limit is the figures shown at that limit", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", clicked));
  await h.setAnswers(page, "0.7", "40");
  await page.setChecked("#mend", true);
  const since = await page.evaluate(() => window.plim.lastEveryLimit()?.at ?? -1);
  await setMend(page, true, 12);
  const rows = await tableRows(page, since);
  for (const limit of ["40", "255", "3"]) {
    await page.fill("#limit", limit);
    assert.deepEqual(rows[Number(limit)].slice(1), await shownFigures(page), `limit ${limit}`);
  }
  assert.match(rows[255][COLUMNS.findIndex((c) => c.key === "left") + 1], /^0 of 7$/, "at limit 255 the mend leaves none of the seven clicks");
  assert.deepEqual(problems, []);
});
