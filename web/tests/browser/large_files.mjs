// What the tests of large files share: files of many MiB written a piece at
// a time, plim's output as a hash, a download clicked at a moment of the
// page's work on a change and waited for to its end, the page's long tasks
// recorded, the figures shown.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createReadStream, openSync, writeSync, closeSync, rmSync } from "node:fs";
import * as h from "./harness.mjs";
import { LARGE_FILE_WORKER } from "../../src/common/worker_messages.js";
import { writeScratch, runPlimOn } from "../builds.mjs";
import { noise } from "../sounds.mjs";
import { shownAs } from "../figures_reference.mjs";
import { FIGURES } from "../../src/common/figure_table.js";

export const MiB = 2 ** 20;
// The page's thread is meant to hold no task past 100 ms (what
// bench/page_memory.mjs reports); the tests stop a task at a second, which
// a loaded two-core machine stays within and the seconds-long walks and
// hand-overs of a page that did this work on its thread do not.
export const LONG_TASK_MS = 1000;

// The page, its long tasks recorded from the moment it opens.
export async function openRecording(env) {
  const opened = await h.openPage(env.browser, env.server.url);
  await opened.page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push(Math.round(entry.duration));
    }).observe({ type: "longtask", buffered: false });
  });
  return opened;
}

export const longestTask = (page) => page.evaluate(() => Math.max(0, ...window.longTasks));

// A file of `size` bytes, written a MiB at a time: of noise, or of a tone
// without clicks where `seed` is null, or of `bytes` over and over.
export function bigFile(name, size, seed, bytes = null) {
  const path = writeScratch(name, "");
  const fd = openSync(path, "w");
  const piece = Buffer.from(bytes ?? (seed === null ? tone(MiB) : noise(MiB, seed)));
  for (let done = 0; done < size; done += piece.length) writeSync(fd, piece, 0, Math.min(piece.length, size - done));
  closeSync(fd);
  return path;
}

function tone(length) {
  return Uint8Array.from({ length }, (_, i) => Math.round(128 + 90 * Math.sin((2 * Math.PI * 440 * i) / 8000)));
}

async function hashOf(path) {
  const hash = createHash("sha256");
  for await (const part of createReadStream(path)) hash.update(part);
  return hash.digest("hex");
}

// What plim writes for the file at `path` with the answers, as a hash.
export function plimHash(path, answers) {
  const out = `${path}.${answers.replaceAll(" ", "_")}.out`;
  runPlimOn(path, out, answers);
  return hashOf(out).finally(() => rmSync(out));
}

// Clicks Download after `before()`, once `reached` (a moment of the page's
// work on what `before()` changed, of MOMENTS) has come, and waits for the
// whole file; its hash, and the page's words.
export async function downloadAfter(page, before, reached = MOMENTS.atOnce) {
  const armed = await reached(page);
  await before();
  await armed();
  const download = await h.clickDownload(page, 600000);
  const path = await download.path();
  assert.equal(await download.failure(), null, "the download completed");
  const hash = await hashOf(path);
  await download.delete();
  return { hash, status: await page.locator("#download-status").textContent() };
}

// Moments of the page's work on a change of setting, for the click that
// follows it: each is armed before the change, so that one the page has
// passed already is not waited for in vain, and gives the wait for it.
export const MOMENTS = {
  atOnce: async () => async () => {},
  // The bar of the large file's filtering shown.
  filtering: async (page) => {
    await page.evaluate(() => {
      const line = document.getElementById("progress-line");
      window.progressShown = new Promise((shown) => {
        new MutationObserver((_, observer) => {
          if (line.hidden) return;
          observer.disconnect();
          shown();
        }).observe(line, { attributes: true, attributeFilter: ["hidden"] });
      });
    });
    return () => page.evaluate(() => window.progressShown);
  },
  // The change filtered, the Download ready for it.
  filtered: async (page) => () => downloadReady(page),
};

export const downloadReady = (page) =>
  page.waitForFunction(() => !document.getElementById("download").disabled && document.getElementById("progress-line").hidden, null, { timeout: 300000 });

// The worker that holds the page's large file, the newest of that name.
export async function largeFileWorker(page) {
  for (const worker of page.workers().reverse()) {
    const name = await worker.evaluate(() => self.name).catch(() => null);
    if (name === LARGE_FILE_WORKER) return worker;
  }
  throw new Error("no worker holds a large file");
}

// The figures the page shows: those of `figures` (figures_reference.mjs),
// as the page words them.
export async function figuresShown(page, figures) {
  for (const f of FIGURES) assert.equal(await page.locator(`#figure-${f.key}`).textContent(), shownAs(f, figures), f.label);
}
