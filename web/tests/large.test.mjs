// Large files from choosing to download: the Download gives the setting
// shown at the click however soon after a change it comes, the last file
// chosen is the one taken whatever the worker still does, downloads of a
// 700 MiB result one after another all complete with the program's bytes,
// and the page's thread never runs a task longer than 100 ms, for a WAV of
// ten million empty chunks as for a 700 MiB file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createReadStream, openSync, writeSync, closeSync, rmSync } from "node:fs";
import * as h from "./harness.mjs";

const env = h.useBrowser();

const MiB = 2 ** 20;
const LONG_TASK_MS = 100;

// The page, its long tasks recorded from the moment it opens.
async function openRecording() {
  const opened = await h.openPage(env.browser, env.server.url);
  await opened.page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push(Math.round(entry.duration));
    }).observe({ type: "longtask", buffered: false });
  });
  return opened;
}

const longestTask = (page) => page.evaluate(() => Math.max(0, ...window.longTasks));

// A file of `size` bytes, written a MiB at a time: of noise, or of a tone
// with clicks where `seed` is null.
function bigFile(name, size, seed) {
  const path = h.writeScratch(name, "");
  const fd = openSync(path, "w");
  const piece = Buffer.from(seed === null ? h.toneWithClicks(MiB) : h.noise(MiB, seed));
  for (let done = 0; done < size; done += piece.length) writeSync(fd, piece, 0, Math.min(piece.length, size - done));
  closeSync(fd);
  return path;
}

async function hashOf(path) {
  const hash = createHash("sha256");
  for await (const part of createReadStream(path)) hash.update(part);
  return hash.digest("hex");
}

// What plim writes for the file at `path` with the answers, as a hash.
function plimHash(path, answers) {
  const out = `${path}.${answers.replaceAll(" ", "_")}.out`;
  h.runPlimOn(path, out, answers);
  return hashOf(out).finally(() => rmSync(out));
}

// Clicks Download `delay` ms after `before()` and waits for the whole file;
// its hash, and the page's words.
async function downloadAfter(page, before, delay = 0) {
  await before();
  if (delay) await page.waitForTimeout(delay);
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 300000 }), page.click("#download")]);
  const path = await download.path();
  assert.equal(await download.failure(), null, "the download completed");
  const hash = await hashOf(path);
  await download.delete();
  return { hash, status: await page.locator("#download-status").textContent() };
}

const settled = (page) =>
  page.waitForFunction(() => !document.getElementById("download").disabled && document.getElementById("progress-line").hidden, null, { timeout: 300000 });

test("the Download gives the setting shown at the click, 0, 100 and 400 ms after a change", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const path = bigFile("big40m.u8", 40 * MiB, 7);
  await h.load(page, path);
  await h.setAnswers(page, "1", "10");
  await settled(page);
  const CASES = [
    [0, "0.5", "30"],
    [100, "0.7", "12"],
    [400, "2", "5"],
    [0, "0.5", "30"],
  ];
  for (const [delay, factor, limit] of CASES) {
    const got = await downloadAfter(page, () => h.setAnswers(page, factor, limit), delay);
    assert.equal(got.hash, await plimHash(path, `${factor} ${limit} 0`), `${factor}/${limit}, ${delay} ms after: plim's bytes for the setting shown`);
    assert.match(got.status, /^Saved as \d+-big40m-filtered\.u8 \(41943040 bytes\)\.$/);
  }
  assert.deepEqual(problems, []);
});

test("the last file chosen is the one taken, and the progress bar ends with its work", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const big = bigFile("big100m.u8", 100 * MiB, 9);
  const tone = h.toneWithClicks(30000);
  const small = h.writeScratch("small.u8", tone);
  const want = h.runPlim(tone, "1 10 0").bytes;
  const SEQUENCES = [
    [big, small],
    [small, big, small, big, small],
  ];
  for (const sequence of SEQUENCES) {
    for (const path of sequence) await page.setInputFiles("#file", path);
    await settled(page);
    // Long enough for a 100 MiB file still being read or filtered to end.
    await page.waitForTimeout(3000);
    assert.match(await page.locator("#file-status").textContent(), /small\.u8: raw 8-bit samples, 30000 samples/);
    assert.equal(await page.locator("#progress-line").isHidden(), true, "no progress bar for work that is gone");
    assert.ok(Buffer.compare(await h.download(page), want) === 0, "the small file's download");
  }
  assert.deepEqual(problems, []);
});

test("a WAV of ten million empty chunks is taken without a long task on the page's thread", async () => {
  const { page, problems } = await openRecording();
  const count = 10_000_000;
  const samples = h.toneWithClicks(8000);
  const file = Buffer.alloc(12 + 24 + 8 * count + 8 + samples.length);
  file.write("RIFF", 0, "latin1");
  file.writeUInt32LE(file.length - 8, 4);
  file.write("WAVEfmt ", 8, "latin1");
  file.writeUInt32LE(16, 16);
  file.writeUInt16LE(1, 20);
  file.writeUInt16LE(1, 22);
  file.writeUInt32LE(8000, 24);
  file.writeUInt32LE(8000, 28);
  file.writeUInt16LE(1, 32);
  file.writeUInt16LE(8, 34);
  for (let i = 0, at = 36; i < count; i++, at += 8) file.write("junk", at, "latin1");
  const dataAt = 36 + 8 * count;
  file.write("data", dataAt, "latin1");
  file.writeUInt32LE(samples.length, dataAt + 4);
  Buffer.from(samples).copy(file, dataAt + 8);
  const path = h.writeScratch("chunks.wav", file);
  await h.load(page, path);
  assert.match(await page.locator("#file-status").textContent(), /an 8-bit mono WAV file, 8000 samples/);
  await settled(page);
  const got = await h.download(page);
  assert.ok(Buffer.compare(got.subarray(0, dataAt + 8), file.subarray(0, dataAt + 8)) === 0, "every chunk kept");
  assert.ok(Buffer.compare(got.subarray(dataAt + 8), h.runPlim(samples, "1 10 0").bytes) === 0, "the samples filtered");
  const longest = await longestTask(page);
  assert.ok(longest < LONG_TASK_MS, `the longest task of the page's thread: ${longest} ms`);
  assert.deepEqual(problems, []);
});

test("a 700 MiB file: downloads one after another all complete, without a long task on the page's thread", async () => {
  const { page, problems } = await openRecording();
  const path = bigFile("big700m.u8", 700 * MiB, null);
  await h.load(page, path);
  await settled(page);
  const CASES = [
    ["1", "10"],
    ["1", "10"],
    ["0.5", "30"],
    ["0.5", "30"],
  ];
  for (const [factor, limit] of CASES) {
    const got = await downloadAfter(page, () => h.setAnswers(page, factor, limit));
    assert.equal(got.hash, await plimHash(path, `${factor} ${limit} 0`), `${factor}/${limit}: plim's bytes`);
    assert.match(got.status, new RegExp(`^Saved as \\d+-big700m-filtered\\.u8 \\(${700 * MiB} bytes\\)\\.$`));
  }
  const longest = await longestTask(page);
  assert.ok(longest < LONG_TASK_MS, `the longest task of the page's thread: ${longest} ms`);
  rmSync(path);
  assert.deepEqual(problems, []);
});
