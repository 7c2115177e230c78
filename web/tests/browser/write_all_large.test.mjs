// Files too large for the page's thread written from the list: the limit
// lowered through the page's address (`?main-thread=`) so that files of a
// few MiB count as large, a folder of them (raw and stereo WAV, one with
// its clicks mended, one a few windows of the large file's worker long)
// and a small one taken; "Download all" and "Write into a folder" give
// build/plim's bytes for each at its own setting, filter-all.sh writes the
// same, and the workers that filtered them are let go.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as h from "./harness.mjs";
import { scratch } from "../builds.mjs";
import { noise, toneWithClicks, wav } from "../sounds.mjs";
import { nativeOutput } from "../clean_sounds.mjs";
import { outputPath } from "../../src/common/filter_all_script.js";
import { pickedFile, privatePickers, scriptOutputs, unzipped } from "./write_all_fixture.mjs";

const env = h.useBrowser();
const MAIN_THREAD = 200000;

// Over two of the large file's windows (64 blocks of 20000 frames) a channel.
const FRAMES = 2 * 64 * 20000 + 12345;
const left = toneWithClicks(FRAMES, 11025, 300);
const right = noise(FRAMES, 7);
const stereo = wav({ rate: 11025, channels: 2, samples: Uint8Array.from({ length: 2 * FRAMES }, (_, i) => (i % 2 ? right : left)[i >> 1]) });
const raw = toneWithClicks(600001, 8000, 500);

// [path, bytes, factor, limit, block ends mended, passes of the mend of
// clicks (0 for none), whether it is large]
const FILES = [
  ["big/clicks large.u8", raw, "1", "8", false, 3, true],
  ["big/raw large.u8", raw, "0.8", "20", false, 0, true],
  ["big/small.u8", toneWithClicks(30001), "1", "10", false, 0, false],
  ["big/stereo large.wav", stereo, "0.9", "15", true, 0, true],
];

// build/plim's bytes for a file at its setting: each channel through it,
// the frames put together again behind the header.
function plimBytes(bytes, factor, limit, mend, clickPasses) {
  const dataAt = bytes[0] === 0x52 ? 44 : 0;
  const channels = dataAt ? bytes.readUInt16LE(22) : 1;
  const samples = bytes.subarray(dataAt);
  const setting = { runs: [[factor, limit]], mend, clickPasses };
  const filtered = Array.from({ length: channels }, (_, c) => nativeOutput(Buffer.from(samples.filter((_, i) => i % channels === c)), setting));
  const data = Buffer.from(Uint8Array.from({ length: samples.length }, (_, i) => filtered[i % channels][Math.floor(i / channels)]));
  return Buffer.concat([bytes.subarray(0, dataAt), data]);
}

function makeFolder() {
  const folder = join(mkdtempSync(join(scratch, "large-")), "big");
  mkdirSync(folder);
  for (const [path, bytes] of FILES) writeFileSync(join(folder, path.split("/")[1]), bytes);
  return folder;
}

// The rows as the page shows them: each column's text by its head.
async function rows(page) {
  return page.evaluate(() => {
    const heads = Array.from(document.querySelectorAll("#files-head th"), (th) => th.textContent);
    return Array.from(document.querySelectorAll("#files-rows tr"), (tr) => Object.fromEntries(Array.from(tr.cells, (td, k) => [heads[k], td.textContent])));
  });
}

// Selects the row of `path`, puts its setting in the fields, and waits
// until the page shows it filtered.
async function setFile(page, [path, , factor, limit, mend, passes]) {
  await page.locator("#files-rows tr", { has: page.locator("td.file-path", { hasText: path }) }).click();
  await page.waitForFunction((name) => document.getElementById("file-status").textContent.startsWith(`${name}:`), path.split("/")[1]);
  await h.setAnswers(page, factor, limit);
  await page.setChecked("#mend", mend);
  if (passes) await page.fill("#mend-passes", String(passes));
  await page.setChecked("#mend-clicks", passes > 0);
  await page.waitForFunction(
    () => document.getElementById("figures-status").textContent === "" && !document.getElementById("download").disabled && window.plim.figures() !== null,
  );
}

test("files too large for the page's thread are written from the list, each build/plim's bytes at its own setting", { timeout: 180000 }, async () => {
  const folder = makeFolder();
  const { page, problems } = await h.openPage(env.browser, `${env.server.url}?main-thread=${MAIN_THREAD}`, privatePickers);
  await page.setInputFiles("#folder", folder);
  await h.statusReads(page, "#files-status", `${FILES.length} files listed, 0 of them refused.`);
  const listed = new Map((await rows(page)).map((r) => [r.File, r]));
  // The first file is selected as soon as it is listed, so a large one
  // may already say it was read once selected.
  assert.deepEqual(
    FILES.map(([path, , , , , , large]) => [path, /^Large: (its figures once selected|read once selected)$/.test(listed.get(path).Status)]),
    FILES.map(([path, , , , , , large]) => [path, large]),
  );
  assert.equal(listed.get("big/stereo large.wav").Channels, "stereo");
  assert.equal(listed.get("big/raw large.u8").Length, "1:15.000");
  for (const file of FILES) await setFile(page, file);
  await page.waitForFunction(() => window.plim.fileEntries().every((e) => !e.clicks || e.clicks.positions !== null));
  // The file shown keeps its own worker; those of the writing come and go.
  const shownWorkers = await page.evaluate(() => window.plim.largeFileWorkers());
  const expected = new Map(FILES.map(([path, bytes, factor, limit, mend, passes]) => [outputPath(path), plimBytes(bytes, factor, limit, mend, passes)]));

  await page.click("#download-all");
  const saved = await h.statusReads(page, "#write-all-status", /^Saved plim-filtered\.zip: 4 files, \d+ bytes\.$/);
  const zip = await pickedFile(page, "plim-filtered.zip");
  assert.equal(saved, `Saved plim-filtered.zip: 4 files, ${zip.length} bytes.`);
  const zipped = unzipped(zip);
  for (const [name, bytes] of expected) assert.ok(zipped.get(name)?.equals(bytes), `${name}: the zip's is build/plim's`);
  const written = scriptOutputs(zipped.get("filter-all.sh"), folder, [...expected.keys()]);
  for (const [name, bytes] of expected) assert.ok(written.get(name).equals(bytes), `${name}: filter-all.sh writes other bytes`);
  assert.equal(await page.evaluate(() => window.plim.largeFileWorkers()), shownWorkers, "the zip's workers let go");

  await page.click("#write-folder");
  await h.statusReads(page, "#write-all-status", /^Wrote 4 files and filter-all\.sh into picked: \d+ bytes\.$/);
  for (const [name, bytes] of expected) assert.ok((await pickedFile(page, name)).equals(bytes), `${name}: the folder's is build/plim's`);
  assert.equal(await page.evaluate(() => window.plim.largeFileWorkers()), shownWorkers, "the folder's workers let go");
  assert.deepEqual(problems, []);
});
