// The browser's peak memory while the page takes a large file of noise,
// filters it at 1/10, works out every limit, downloads the result and then
// finds a setting, in a normal window (a profile on disk, where the file
// kept for the download is on disk too) and in a private one (where the
// browser keeps that file in its memory): headless Chromium, the page
// served from 127.0.0.1, and the proportional set size (PSS, shared pages
// split between the processes sharing them) of Chromium's processes
// summed, sampled every 50 ms from the file's choosing to the download's
// end and on to the search's end; and the longest task of the page's
// thread meanwhile. With --download-all, for files the page holds itself
// (30 and 1 MiB, or those given), the peak above the browser's memory with
// the page open before any file through every limit and "Find a setting",
// and on while "Download all" writes its zip as a download, and the time
// from its click to the download. With --folders, the same for a folder
// of 2000 files of 100 KiB and one of 20 files of 30 MiB taken by the
// folder button: the peak above the page open through their listing and
// "Find a setting for every file", and on through "Download all". Each
// peak is printed with its aim (three times the largest file and 200 MiB)
// and with where it was: the PSS of Chromium's browser process, its
// renderers (the page's thread and its workers) and the rest. The folders
// are measured twice, one run after the other: without the save picker
// ("blob": the zip one Blob, saved by a link) and with one that hands over
// a file of the browser's private folder, on disk in the window's profile
// ("picker": the zip streamed into it); name one to measure only it.
//   node bench/page_memory.mjs [MiB ...]        (default: 100 700)
//   node bench/page_memory.mjs --download-all [MiB ...]   (default: 30 1)
//   node bench/page_memory.mjs --folders [blob|picker]
// PLIM_PAGE is the page (default build-web/plim.html).
import { readFileSync, readdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "../web/node_modules/playwright-core/index.mjs";
import * as h from "../web/tests/browser/harness.mjs";
import { MiB, bigFile, longestTask } from "../web/tests/browser/large_files.mjs";
import { SMALL_FILES, LARGE_FILES, makeFolder } from "./folders.mjs";
import { noSavePicker, privatePickers } from "../web/tests/browser/write_all_fixture.mjs";

const ARGS = [
  "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync",
];

// The processes under this one, Chromium's among them.
function descendants() {
  const parent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  const under = (pid) => {
    for (const [child, p] of parent) {
      if (p === pid) {
        found.push(child);
        under(child);
      }
    }
  };
  under(process.pid);
  return found;
}

function pss(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(text.match(/^Pss:\s+(\d+) kB/m)[1]) * 1024;
  } catch {
    return 0;
  }
}

const browserMemory = () => descendants().reduce((sum, pid) => sum + pss(pid), 0);

// The kind of Chromium's process `pid`: "browser", "renderer" or the rest.
function kindOf(pid) {
  try {
    const type = readFileSync(`/proc/${pid}/cmdline`, "utf8").match(/--type=([a-z-]+)/)?.[1];
    return type === undefined ? "browser" : type === "renderer" ? "renderer" : "other";
  } catch {
    return "other";
  }
}

// The browser's memory by the kind of process, and in all.
function memoryByKind() {
  const kinds = { browser: 0, renderer: 0, other: 0 };
  for (const pid of descendants()) kinds[kindOf(pid)] += pss(pid);
  return { ...kinds, total: kinds.browser + kinds.renderer + kinds.other };
}

// A sampler of the browser's memory every 50 ms: its peak (by kind, at the
// peak's sample) since it started or since `mark()`, which gives the peak
// until then.
function sampler() {
  let peak = memoryByKind();
  const sample = () => {
    const now = memoryByKind();
    if (now.total > peak.total) peak = now;
  };
  const timer = setInterval(sample, 50);
  return {
    mark() {
      sample();
      return peak;
    },
    stop() {
      clearInterval(timer);
      sample();
      return peak;
    },
  };
}

// A window of each kind with the page open, its long tasks recorded, and
// how to close it.
// `init`, where given, runs in the page before its scripts.
async function openWindow(url, normal, init = undefined) {
  let context;
  let close;
  if (normal) {
    const profile = mkdtempSync(join(tmpdir(), "plim-profile-"));
    context = await chromium.launchPersistentContext(profile, { executablePath: h.chromiumPath(), args: ARGS, acceptDownloads: true });
    close = async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    };
  } else {
    const browser = await chromium.launch({ executablePath: h.chromiumPath(), args: ARGS });
    context = await browser.newContext({ acceptDownloads: true });
    close = () => browser.close();
  }
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push(Math.round(entry.duration));
    }).observe({ type: "longtask", buffered: false });
  });
  return { page, close };
}

async function measure(url, path, normal) {
  const { page, close } = await openWindow(url, normal);
  const idle = browserMemory();
  let peak = idle;
  const sampler = setInterval(() => {
    peak = Math.max(peak, browserMemory());
  }, 50);
  const t0 = performance.now();
  await h.load(page, path);
  await h.setAnswers(page, "1", "10");
  await page.waitForFunction(() => !document.getElementById("download").disabled && document.getElementById("progress-line").hidden, null, { timeout: 900000 });
  await page.waitForFunction(() => window.plim.lastEveryLimit() !== null && document.getElementById("every-limit-status").textContent === "", null, { timeout: 900000 });
  const download = await h.clickDownload(page, 900000);
  await download.path();
  const seconds = (performance.now() - t0) / 1000;
  peak = Math.max(peak, browserMemory());
  const downloaded = peak;
  // Then "Find a setting", whose two-run settings have each of the pool's
  // workers keep its slice's input beside the first run's output.
  const before = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
  await page.click("#find");
  await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 1800000 });
  clearInterval(sampler);
  peak = Math.max(peak, browserMemory());
  const longest = await longestTask(page);
  await download.delete();
  await close();
  return { idle, downloaded, peak, seconds, longest };
}

// The file at `path`, one the page holds itself, filtered at 1/10, in a
// normal window whose browser has no save picker, so that the zip of
// "Download all" is a Blob downloaded: the memory with the page open before
// the file, its peak from the file's choosing through every limit and
// "Find a setting" (`without`), and on through "Download all" (`peak`);
// the pool's workers, and the seconds from the click of "Download all" to
// its download.
async function measureHeld(url, path) {
  const { page, close } = await openWindow(url, true, () => {
    delete (/** @type {any} */ (window).showSaveFilePicker);
  });
  const idle = memoryByKind();
  const memory = sampler();
  await h.load(page, path);
  await h.setAnswers(page, "1", "10");
  await page.waitForFunction(() => !document.getElementById("download").disabled && document.getElementById("progress-line").hidden, null, { timeout: 900000 });
  await page.waitForFunction(() => window.plim.lastEveryLimit() !== null && document.getElementById("every-limit-status").textContent === "", null, { timeout: 900000 });
  const searched = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
  await page.click("#find");
  await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, searched, { timeout: 900000 });
  const without = memory.mark();
  const workers = await page.evaluate(() => window.plim.poolWorkers());
  const t0 = performance.now();
  const downloading = page.waitForEvent("download", { timeout: 900000 });
  await page.click("#download-all");
  const offered = await Promise.race([downloading.then(() => false), page.locator("#write-all-ready-1").waitFor({ timeout: 900000 }).then(() => true, () => false)]);
  if (offered) await page.click("#write-all-ready-1");
  const download = await downloading;
  await download.path();
  const seconds = (performance.now() - t0) / 1000;
  const peak = memory.stop();
  await download.delete();
  await close();
  return { idle, without, peak, workers, seconds };
}

// "Download all" clicked, and again while the positions of the files'
// mends of clicks are still being worked out, until its status says the
// zip is saved or offers its link: what the status says.
async function downloadAll(page) {
  for (let tries = 1; ; tries++) {
    await page.click("#download-all");
    await page.waitForFunction(() => !document.getElementById("download-all").disabled, null, { timeout: 1800000 });
    const status = await page.locator("#write-all-status").textContent();
    if (/^Saved /.test(status) || (await page.locator("#write-all-ready-1").count())) return status;
    if (!/press again in a moment/.test(status) || tries === 120) throw new Error(`Download all: ${status}`);
    await new Promise((again) => setTimeout(again, 1000));
  }
}

// The zip of "Download all" as a Blob downloaded: its bytes.
async function blobZip(page) {
  const downloading = page.waitForEvent("download", { timeout: 1800000 });
  downloading.catch(() => {});
  await downloadAll(page);
  if (await page.locator("#write-all-ready-1").count()) await page.click("#write-all-ready-1");
  const download = await downloading;
  const { size } = statSync(await download.path());
  await download.delete();
  return size;
}

// The zip of "Download all" streamed into the file picked: its bytes.
async function pickedZip(page) {
  const status = await downloadAll(page);
  if (!/^Saved /.test(status)) throw new Error(`Download all into the file picked: ${status}`);
  return Number(status.match(/(\d+) bytes/)[1]);
}

// How the folders' zip is saved: the page's init script and the zip.
const SAVES = {
  blob: { init: noSavePicker, zip: blobZip, words: "a Blob saved by a link" },
  picker: { init: privatePickers, zip: pickedZip, words: "streamed into the file picked" },
};

// The folder `dir` taken by the folder button, in a normal window saving
// the zip as `save` does: the memory with the page open, the peak through
// its listing and "Find a setting for every file" (`searched`), and on
// through "Download all" (`written`), and the zip's bytes.
async function measureFolder(url, dir, save) {
  const { page, close } = await openWindow(url, true, save.init);
  const idle = memoryByKind();
  const memory = sampler();
  await page.setInputFiles("#folder", dir);
  await h.statusReads(page, "#files-status", /^\d+ files listed/, undefined, 900000);
  await page.click("#find-every-file");
  await h.statusReads(page, "#files-status", /^A setting was searched for in \d+ of \d+ files\.$/, undefined, 1800000);
  const searched = memory.mark();
  const size = await save.zip(page);
  const written = memory.stop();
  await close();
  return { idle, searched, written, size };
}

const mibOf = (b) => (b / MiB).toFixed(0);
// A peak above `idle`, with where it was.
const above = (peak, idle) =>
  `${mibOf(peak.total - idle.total)} MiB (browser process ${mibOf(peak.browser - idle.browser)}, renderer ${mibOf(peak.renderer - idle.renderer)}, the rest ${mibOf(peak.other - idle.other)})`;

const server = await h.serve();
if (process.argv[2] === "--folders") {
  const saves = process.argv[3] ? [process.argv[3]] : Object.keys(SAVES);
  for (const folder of [SMALL_FILES, LARGE_FILES]) {
    const dir = makeFolder(folder);
    try {
      const aim = (3 * folder.largest) / MiB + 200;
      for (const name of saves) {
        const save = SAVES[name];
        const { idle, searched, written, size } = await measureFolder(server.url, dir, save);
        const met = (peak) => (peak.total - idle.total <= aim * MiB ? "within" : "above");
        console.log(`${folder.name}, the zip ${save.words}: the browser's peak above the page open before any file ${above(searched, idle)} through their listing and Find a setting for every file (${met(searched)} the aim), ${above(written, idle)} with Download all after them (a zip of ${mibOf(size)} MiB; ${met(written)} the aim); the aim ${aim.toFixed(0)} MiB (three times the largest file and 200 MiB)`);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  await server.close();
  process.exit(0);
}
if (process.argv[2] === "--download-all") {
  const asked = process.argv.slice(3).map(Number);
  for (const mib of asked.length ? asked : [30, 1]) {
    const path = bigFile(`bench${mib}m.u8`, mib * MiB, 5);
    const { idle, without, peak, workers, seconds } = await measureHeld(server.url, path);
    const met = peak.total - idle.total <= (3 * mib + 200) * MiB ? "within" : "above";
    console.log(`${mib} MiB: the browser's peak above the page open before any file ${above(without, idle)} through every limit and Find a setting, ${above(peak, idle)} with Download all after them; the aim ${3 * mib + 200} MiB (three times the file and 200 MiB): ${met}; ${workers} workers in the pool; ${seconds.toFixed(2)} s from the click of Download all to the download`);
    rmSync(path);
  }
  await server.close();
  process.exit(0);
}
const sizes = process.argv.slice(2).map(Number);
for (const mib of sizes.length ? sizes : [100, 700]) {
  const path = bigFile(`bench${mib}m.u8`, mib * MiB, 5);
  for (const normal of [true, false]) {
    const { idle, downloaded, peak, seconds, longest } = await measure(server.url, path, normal);
    const gib = (b) => (b / 2 ** 30).toFixed(2);
    const times = (b) => (b / (mib * MiB)).toFixed(1);
    console.log(`${mib} MiB, ${normal ? "a normal" : "a private"} window: the browser's peak ${gib(downloaded)} GiB to the download's end (${times(downloaded)} times the file; ${gib(idle)} GiB with the page open before the file), ${gib(peak)} GiB (${times(peak)} times) with Find a setting after it; choosing to every limit and the download in ${seconds.toFixed(1)} s; the longest task of the page's thread ${longest} ms (the aim: 100 ms)`);
  }
  rmSync(path);
}
await server.close();
