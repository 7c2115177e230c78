// Large files from choosing to download: the Download gives the setting
// shown at the click however soon after a change it comes, the last file
// chosen is the one taken whatever the worker still does, a page opened
// beside another leaves the files it saves from, a worker that fails is
// told, the page's thread is never held up by a WAV of ten million empty
// chunks, a file of 100 MiB is filtered in the background with progress and
// its figures, and a file beyond the machine's memory is refused before it
// is read.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { openSync, ftruncateSync, closeSync, rmSync } from "node:fs";
import { writeScratch, runPlim } from "../builds.mjs";
import { noise, toneWithClicks } from "../sounds.mjs";
import { referenceFigures, PAGE_RULE } from "../figures_reference.mjs";
import { MiB, LONG_TASK_MS, openRecording, longestTask, bigFile, plimHash, downloadAfter, MOMENTS, downloadReady, largeFileWorker, figuresShown } from "./large_files.mjs";

const env = h.useBrowser();

test("the Download gives the setting shown at the click, at once after a change, while it is filtered and once it is", async () => {
  const { page, context, problems } = await h.openPage(env.browser, env.server.url);
  const path = bigFile("big40m.u8", 40 * MiB, 7);
  await h.load(page, path);
  await h.setAnswers(page, "1", "10");
  await downloadReady(page);
  const CASES = [
    ["atOnce", "0.5", "30"],
    ["filtering", "0.7", "12"],
    ["filtered", "2", "5"],
    ["atOnce", "0.5", "30"],
  ];
  for (const [moment, factor, limit] of CASES) {
    const got = await downloadAfter(page, () => h.setAnswers(page, factor, limit), MOMENTS[moment]);
    assert.equal(got.hash, await plimHash(path, `${factor} ${limit} 0`), `${factor}/${limit}, clicked ${moment}: plim's bytes for the setting shown`);
    assert.match(got.status, /^Saved as \d+-big40m-filtered\.u8 \(41943040 bytes\)\.$/);
  }
  assert.deepEqual(problems, []);
  // Its files kept for downloads go with it.
  await context.close();
});

// The names of the files this origin keeps for downloads.
const storedFiles = (page) =>
  page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names.sort();
  });

// Waits until the page's clearing of the store has looked at the locks,
// and removed the files of `cleared` pages that were open then and have
// closed since.
const storeCleared = (page, cleared = 0) =>
  page.waitForFunction((n) => window.plim.storeClearing().looked && window.plim.storeClearing().cleared >= n, cleared, { timeout: 120000 });

test("a page opened beside another leaves the files it saves from, and clears those of pages closed", async () => {
  const { page, context, problems } = await h.openPage(env.browser, env.server.url);
  const path = bigFile("big40m-beside.u8", 40 * MiB, 11);
  const want = await plimHash(path, "0.5 30 0");
  await h.load(page, path);
  const first = await downloadAfter(page, () => h.setAnswers(page, "0.5", "30"));
  assert.equal(first.hash, want);
  const kept = await storedFiles(page);
  assert.equal(kept.length, 1, "one file kept for the download");

  const open = async () => {
    const other = await context.newPage();
    await other.goto(env.server.url);
    await other.waitForSelector("body[data-ready=true]");
    return other;
  };
  const beside = await open();
  await storeCleared(beside);
  assert.equal(await beside.evaluate(() => window.plim.storeClearing().open), 1, "the page beside waits on the first");
  assert.deepEqual(await storedFiles(beside), kept, "a page opened beside keeps the first page's file");
  const again = await downloadAfter(page, () => {});
  assert.equal(again.hash, want, "the same setting saved again, from the file kept");

  // The browser lets go of a closed page's lock a while after the page has
  // gone, later still on a loaded machine: the page beside, which looked
  // at the locks before then, clears the files once it is let go.
  await page.close();
  await storeCleared(beside, 1);
  assert.deepEqual(await storedFiles(beside), [], "the files of a page closed are cleared by the page beside");

  // A file left by a page of an earlier visit, which holds no lock, is
  // cleared by a page opened after it.
  await beside.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    await root.getFileHandle("plim-download-0earlier-1-a", { create: true });
  });
  const after = await open();
  await storeCleared(after);
  assert.deepEqual(await storedFiles(after), [], "the files of a page of an earlier visit are cleared");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a worker that fails is told, with its reason, and nothing goes on waiting for it", async () => {
  const { page, context } = await h.openPage(env.browser, env.server.url);
  const path = bigFile("big40m-lost.u8", 40 * MiB, 13);
  const FAULTS = [
    // An error thrown in the worker while nothing is asked of it.
    [
      "at rest",
      () => {},
      () =>
        setTimeout(() => {
          throw new Error("a fault made by the test");
        }),
    ],
    // One thrown while the file to download is being made, which then never is.
    [
      "while the download is made",
      () => page.click("#download"),
      () => {
        FileSystemFileHandle.prototype.createSyncAccessHandle = () =>
          new Promise(() =>
            setTimeout(() => {
              throw new Error("a fault made by the test");
            }),
          );
      },
    ],
  ];
  for (const [when, after, fault] of FAULTS) {
    await h.load(page, path);
    await downloadReady(page);
    await (await largeFileWorker(page)).evaluate(fault);
    await after();
    await page.waitForFunction(() => /stopped working on this file/.test(document.getElementById("file-status").textContent), null, { timeout: 30000 });
    const status = await page.locator("#file-status").textContent();
    assert.match(status, /^\d+-big40m-lost\.u8: the page stopped working on this file \(.*a fault made by the test\); nothing was saved\./, when);
    assert.equal(await page.locator("#download").isDisabled(), true, `${when}: no Download for a file gone`);
    assert.equal(await page.locator("#progress-line").isHidden(), true, `${when}: no progress bar`);
    if (when !== "at rest") {
      assert.match(await page.locator("#download-status").textContent(), /^The page stopped working on this file \(.*\): nothing was saved\.$/);
    }
  }
  await context.close();
});

test("the last file chosen is the one taken, and the progress bar ends with its work", async () => {
  const { page, context, problems } = await h.openPage(env.browser, env.server.url);
  const big = bigFile("big100m.u8", 100 * MiB, 9);
  const tone = toneWithClicks(30000);
  const small = writeScratch("small.u8", tone);
  const want = runPlim(tone, "1 10 0").bytes;
  const SEQUENCES = [
    [big, small],
    [small, big, small, big, small],
  ];
  for (const sequence of SEQUENCES) {
    for (const path of sequence) await page.setInputFiles("#file", path);
    await downloadReady(page);
    // Every file chosen opened, and those before the last let go: nothing
    // of them can come to the page after this.
    await page.waitForFunction(() => window.plim.filesOpening() === 0, null, { timeout: 120000 });
    assert.equal(await page.evaluate(() => window.plim.largeFileWorkers()), 0, "no worker holds a file let go");
    assert.match(await page.locator("#file-status").textContent(), /small\.u8: raw 8-bit samples, 30000 samples/);
    assert.equal(await page.locator("#progress-line").isHidden(), true, "no progress bar for work that is gone");
    assert.ok(Buffer.compare(await h.download(page), want) === 0, "the small file's download");
  }
  assert.deepEqual(problems, []);
  // Its files kept for downloads go with it.
  await context.close();
});

test("a WAV of ten million empty chunks is taken without a long task on the page's thread", async () => {
  const { page, context, problems } = await openRecording(env);
  const count = 10_000_000;
  const samples = toneWithClicks(8000);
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
  const path = writeScratch("chunks.wav", file);
  await h.load(page, path);
  assert.match(await page.locator("#file-status").textContent(), /an 8-bit mono WAV file, 8000 samples/);
  await downloadReady(page);
  const got = await h.download(page);
  assert.ok(Buffer.compare(got.subarray(0, dataAt + 8), file.subarray(0, dataAt + 8)) === 0, "every chunk kept");
  assert.ok(Buffer.compare(got.subarray(dataAt + 8), runPlim(samples, "1 10 0").bytes) === 0, "the samples filtered");
  const longest = await longestTask(page);
  assert.ok(longest < LONG_TASK_MS, `the longest task of the page's thread: ${longest} ms`);
  assert.deepEqual(problems, []);
  // Its files kept for downloads go with it.
  await context.close();
});

test("a file of 100 MiB is filtered in the background, with progress and its figures, the page answering", async () => {
  const big = noise(100 * 2 ** 20, 11);
  const path = writeScratch("big.u8", big);
  const want = runPlim(big, "0.5 10 0").bytes;
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, path);
  await h.setAnswers(page, "2", "255");
  await page.waitForFunction(() => document.getElementById("progress-line").hidden);
  // Every value the bar is given is recorded as it is set, and a timer of
  // the page's own thread notes each time it runs while the bar shows, from
  // before the change on: the filtering may take only tens of milliseconds.
  await page.evaluate(() => {
    const bar = document.getElementById("progress");
    const line = document.getElementById("progress-line");
    window.progressSeen = { values: [], ticks: 0 };
    new MutationObserver((records) => {
      for (const record of records) window.progressSeen.values.push(Number(record.target.getAttribute("value")) / bar.max);
    }).observe(bar, { attributes: true, attributeFilter: ["value"] });
    const tick = () => {
      if (!line.hidden) window.progressSeen.ticks++;
      setTimeout(tick, 2);
    };
    tick();
  });
  await page.fill("#factor", "0.5");
  await page.fill("#limit", "10");
  await page.waitForFunction(() => document.getElementById("progress-line").hidden && !document.getElementById("download").disabled);
  const seen = await page.evaluate(() => window.progressSeen);
  assert.ok(
    seen.values.some((v) => v > 0 && v < 1),
    `the progress bar moved: ${seen.values.slice(0, 20)}`,
  );
  assert.ok(seen.ticks > 0, "the page's thread ran while the filter worked");
  await page.waitForFunction(() => !document.getElementById("download").disabled);
  assert.ok(Buffer.compare(await h.download(page), want) === 0);
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  const figures = referenceFigures([big], [want], PAGE_RULE);
  await figuresShown(page, figures);
  assert.deepEqual(problems, []);
});

test("a file held in the background says so after every setting and rate, and its line is written only when what it says changes", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const path = bigFile("held34m.u8", 34 * MiB, 5);
  await h.load(page, path);
  await downloadReady(page);
  const status = page.locator("#file-status");
  const described = /^\d+-held34m\.u8: raw 8-bit samples, 35651584 samples at (\d+) per second \([^)]*\); filtered with [^,]*, in the background\.$/;
  assert.match(await status.textContent(), described);
  // Every write of the status line, recorded from here on: it is a live
  // region, and a line written again is heard again.
  await page.evaluate(() => {
    window.fileStatusWrites = 0;
    new MutationObserver(() => window.fileStatusWrites++).observe(document.getElementById("file-status"), {
      childList: true,
      characterData: true,
      subtree: true,
      attributes: true,
    });
  });
  for (const [factor, limit] of [
    ["0.5", "30"],
    ["2", "5"],
    ["0.7", "12"],
    ["1", "10"],
  ]) {
    await h.setAnswers(page, factor, limit);
    await downloadReady(page);
    assert.match(await status.textContent(), described, `after ${factor}/${limit}`);
  }
  assert.equal(await page.evaluate(() => window.fileStatusWrites), 0, "the line is not written again for a new setting");
  await page.fill("#rate", "11025");
  await page.waitForFunction(() => / at 11025 per second /.test(document.getElementById("file-status").textContent));
  assert.match(await status.textContent(), described, "a new rate keeps the background's ending");
  assert.deepEqual(problems, []);
  rmSync(path);
});

test("a file beyond what this machine's memory holds is refused before a byte is read, with plim's own command lines", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  // A machine of half a GiB, as the browser tells it: the page takes a
  // sixth of it.
  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, "deviceMemory", { get: () => 0.5 }));
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  const path = writeScratch("roomy.u8", "");
  const fd = openSync(path, "r+");
  ftruncateSync(fd, 200 * MiB);
  closeSync(fd);
  await h.load(page, path);
  const said = await page.locator("#file-status").textContent();
  assert.match(said, /^\d+-roomy\.u8 is 200 MiB, more than this page can hold in the browser's memory on this machine with its filtered copy \(up to 85 MiB\)/);
  assert.ok(said.includes("printf '1 10 0' | plim "), said);
  assert.equal(await page.evaluate(() => window.plim.poolWorkers()), 0, "no worker took the file");
  // A file within that room is taken.
  const fits = bigFile("fits.u8", 40 * MiB, 3);
  await h.load(page, fits);
  assert.match(await page.locator("#file-status").textContent(), /in the background/);
  assert.deepEqual(problems, []);
  rmSync(path);
  rmSync(fits);
});

test("a file too large for the list's reading is listed with its length and channels, and its clicks found once selected and opened", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const big = bigFile("listed-big.u8", 33 * MiB, 5);
  await page.setInputFiles("#file", [writeScratch("listed-small.u8", toneWithClicks(20000)), big]);
  await h.statusReads(page, "#files-status", /^2 files listed/, undefined, 60000);
  const seconds = (33 * MiB) / Number(await page.inputValue("#rate"));
  const length = `${Math.floor(seconds / 60)}:${(seconds % 60).toFixed(3).padStart(6, "0")}`;
  const row = () =>
    page.evaluate(() => {
      const heads = Array.from(document.querySelectorAll("#files-head th"), (th) => th.textContent);
      const tr = Array.from(document.querySelectorAll("#files-rows tr")).find((r) => /listed-big\.u8$/.test(r.cells[0].textContent ?? ""));
      return Object.fromEntries(Array.from(tr?.cells ?? [], (td, k) => [heads[k], td.textContent]));
    });
  // Listed from its header alone: its length and channels, not yet its
  // clicks.
  const listed = await row();
  assert.deepEqual([listed.Status, listed.Length, listed.Channels, listed["Clicks found"]], ["Large: its figures once selected", length, "mono", "—"]);
  await page.locator("#files-rows tr", { hasText: "listed-big.u8" }).click();
  await page.waitForFunction(() => /listed-big\.u8: .*in the background/.test(document.getElementById("file-status").textContent ?? ""));
  await page.waitForFunction(() => window.plim.figures() !== null, undefined, { timeout: 120000 });
  const found = await page.evaluate(() => window.plim.figures().found);
  const shown = await row();
  assert.deepEqual([shown.Status, shown.Length, shown.Channels, shown["Clicks found"]], ["Large: read once selected", length, "mono", String(found)]);
  assert.deepEqual(problems, []);
  rmSync(big);
});
