// The page's speed, printed: how long a moved slider takes to re-filter and
// redraw ten minutes and an hour of 8 kHz sound, how long the figures at
// every limit take to be worked out for them, how long "Find a setting"
// takes on them (the quicker search and "Search every setting"), how long every limit takes for files of 100 and 700 MiB
// held by the large file's worker, how long the page takes to take a
// WAV of 90 million empty chunks (720 MB, its worker walking them all; the
// same walk of its bytes held whole beside it, in Node.js), and the page's
// filter throughput (SIMD and without) beside the native
// filter's (SSE2 and AVX2) on the same 64 MiB at the same settings, medians
// of several runs, each setting on both in turn, round after round. Needs
// build-web/plim.html and build/plim_bench; run with
//   node bench/page_speed.mjs [--filter-only | --page-only | --held-only | --large-only | --chunks-only | --search-only] [MiB ...]
// (on two cores: taskset -c 0,1 node bench/page_speed.mjs --large-only)
import { execFileSync } from "node:child_process";
import { rmSync, openSync, writeSync, closeSync, readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import * as h from "../web/tests/browser/harness.mjs";
import { root, writeScratch } from "../web/tests/builds.mjs";
import { toneWithClicks } from "../web/tests/sounds.mjs";
import { MiB, bigFile, openRecording, longestTask } from "../web/tests/browser/large_files.mjs";
import { readSound } from "../web/src/common/wav.js";

const RUNS = 3;
const ROUNDS = 7;
const EVERY_LIMIT_REPEATS = 5;
const SEARCHES = 3;
// With --filter-only, the filter's throughput alone; with --page-only, all
// but that; with --large-only, every limit of the large files alone; with
// --chunks-only, the WAV of many chunks alone; with --search-only, "Find a
// setting" alone; with --held-only, the slider, every limit and "Find a
// setting" on the sounds the page holds itself.
const FILTER_ONLY = process.argv.includes("--filter-only");
const PAGE_ONLY = process.argv.includes("--page-only");
const LARGE_ONLY = process.argv.includes("--large-only");
const CHUNKS_ONLY = process.argv.includes("--chunks-only");
const SEARCH_ONLY = process.argv.includes("--search-only");
const HELD_ONLY = process.argv.includes("--held-only");
const ONLY = FILTER_ONLY || PAGE_ONLY || LARGE_ONLY || CHUNKS_ONLY || SEARCH_ONLY || HELD_ONLY;
// The large files' sizes in MiB (those given on the command line, else
// 100 and 700), and every limit timed on each.
const ASKED_MIB = process.argv.slice(2).filter((a) => /^\d+$/.test(a)).map(Number);
const LARGE_MIB = ASKED_MIB.length ? ASKED_MIB : [100, 700];
const LARGE_EVERY_LIMIT_REPEATS = 3;
// The empty chunks before the data of the WAV the page walks, and the
// times it is taken.
const EMPTY_CHUNKS = 90_000_000;
const CHUNK_LOADS = 3;
const SETTINGS = ["0.7/10", "1/255", "300/-3", "1.7/3", "2/255", "1000/10"];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The native units' times at one setting: the medians of RUNS repetitions
// of plim_bench's stream loop on each, in one process.
function nativeTimes(setting) {
  const json = execFileSync(join(root, "build/plim_bench"), [
    `--benchmark_filter=^BM_FilterStream/(sse2|avx2)/${setting}$`, `--benchmark_repetitions=${RUNS}`,
    "--benchmark_min_time=0.1", "--benchmark_report_aggregates_only=true", "--benchmark_format=json",
  ], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  const times = {};
  for (const b of JSON.parse(json).benchmarks) {
    const m = b.name.match(/^BM_FilterStream\/(\w+)\/.+_median$/);
    if (m && !b.error_occurred) times[m[1]] = b.real_time;
  }
  return times;
}

// A moved slider, timed from its input event to the end of the work it
// sets off: the filtering, the drawing and the microtasks that commit it.
async function sliderTimes(page, steps) {
  return page.evaluate(async (n) => {
    const slider = document.getElementById("limit-slider");
    const settle = () => new Promise((done) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = done;
      channel.port2.postMessage(0);
    });
    const times = [];
    for (let i = 0; i < n; i++) {
      slider.value = String(5 + (i % 40));
      const t0 = performance.now();
      slider.dispatchEvent(new Event("input", { bubbles: true }));
      await settle();
      times.push(performance.now() - t0);
    }
    return times;
  }, steps);
}

const browser = await h.launch();
const server = await h.serve();
try {
  if (!ONLY || PAGE_ONLY || HELD_ONLY) await pageTimes();
  if (SEARCH_ONLY) await searchTimes();
  if (!ONLY || PAGE_ONLY || LARGE_ONLY) await largeEveryLimitTimes();
  if (!ONLY || PAGE_ONLY || CHUNKS_ONLY) await manyChunksTimes();
  if (!ONLY || FILTER_ONLY) await filterTimes();
} finally {
  await browser.close();
  await server.close();
}

// The slider's and the every-limit figures' times.
async function pageTimes() {
  console.log("Slider to redraw (ms, median and slowest of 21 moves), raw 8 kHz tone:");
  console.log("| sound | bytes | median | slowest |\n| --- | --- | --- | --- |");
  for (const [name, seconds] of [["ten minutes", 600], ["one hour", 3600]]) {
    const { page } = await h.openPage(browser, server.url);
    await page.setViewportSize({ width: 1280, height: 900 });
    await h.load(page, writeScratch(`${seconds}.u8`, toneWithClicks(seconds * 8000)));
    // The figures at every limit are worked out first, so that their workers
    // do not share the machine with the moves timed; moving the limit alone
    // keeps them.
    await page.waitForFunction(() => window.plim.lastEveryLimit() !== null, null, { timeout: 120000 });
    await sliderTimes(page, 3);
    const times = await sliderTimes(page, 21);
    console.log(`| ${name} | ${seconds * 8000} | ${median(times).toFixed(1)} | ${Math.max(...times).toFixed(1)} |`);
    await page.close();
  }

  // Every limit: the figures at each limit 0-255 worked out in the
  // background for a new factor, timed from the start of every limit to its last
  // row, and from the factor typed (the figures and every limit each wait for
  // the settings to rest first).
  console.log(`\nEvery limit (ms, median of ${EVERY_LIMIT_REPEATS} new factors), raw 8 kHz tone with clicks:`);
  console.log("| sound | bytes | workers | start to last row | factor typed to last row |\n| --- | --- | --- | --- | --- |");
  for (const [name, seconds] of [["ten minutes", 600], ["one hour", 3600]]) {
    const { page } = await h.openPage(browser, server.url);
    await h.load(page, writeScratch(`${seconds}.u8`, toneWithClicks(seconds * 8000)));
    const times = [];
    for (let k = 0; k <= EVERY_LIMIT_REPEATS; k++) {
      const since = await page.evaluate(() => window.plim.lastEveryLimit()?.at ?? -1);
      const typed = await page.evaluate((f) => {
        const field = document.getElementById("factor");
        field.value = f;
        field.dispatchEvent(new Event("input", { bubbles: true }));
        return performance.now();
      }, String(0.3 + k / 20));
      await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? -1) > t, since, { timeout: 120000 });
      const latest = await page.evaluate(() => window.plim.lastEveryLimit());
      // The first time after a load also waits for the workers to take the sound.
      if (k > 0) times.push({ ms: latest.ms, typed: latest.at - typed });
    }
    const workers = await page.evaluate(() => window.plim.poolWorkers());
    console.log(`| ${name} | ${seconds * 8000} | ${workers} | ${median(times.map((x) => x.ms)).toFixed(0)} | ${median(times.map((x) => x.typed)).toFixed(0)} |`);
    await page.close();
  }
  await searchTimes();
}

// Every limit of a file the large file's worker holds, raw noise, for a new
// factor at limit 10: timed from the start of every limit to its last row, with
// the pool's workers (each a slice of the sound) and the longest task of
// the page's thread meanwhile.
async function largeEveryLimitTimes() {
  console.log(`\nEvery limit of a large file (s, median of ${LARGE_EVERY_LIMIT_REPEATS} new factors at limit 10), raw noise, ${availableParallelism()} cores:`);
  console.log("| file | workers | start to last row | longest task of the page's thread |\n| --- | --- | --- | --- |");
  for (const mib of LARGE_MIB) {
    const path = bigFile(`speed${mib}m.u8`, mib * MiB, 5);
    const { page, context } = await openRecording({ browser, server });
    await h.load(page, path);
    await h.setAnswers(page, "1", "10");
    const times = [];
    for (let k = 0; k <= LARGE_EVERY_LIMIT_REPEATS; k++) {
      const since = await page.evaluate(() => window.plim.lastEveryLimit()?.at ?? -1);
      await page.fill("#factor", String(0.5 + k / 10));
      await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? -1) > t, since, { timeout: 900000 });
      // The first time after a load also waits for the workers to take the sound.
      if (k > 0) times.push((await page.evaluate(() => window.plim.lastEveryLimit())).ms);
    }
    const workers = await page.evaluate(() => window.plim.poolWorkers());
    console.log(`| ${mib} MiB | ${workers} | ${(median(times) / 1000).toFixed(1)} | ${await longestTask(page)} ms |`);
    await context.close();
    rmSync(path);
  }
}

// A mono WAV file whose "fmt " chunk is followed by `count` empty "junk"
// chunks, then a second of samples, written a MiB at a time.
function manyChunksFile(count) {
  const samples = toneWithClicks(8000);
  const head = Buffer.alloc(36);
  head.write("RIFFxxxxWAVEfmt ", 0, "latin1");
  head.writeUInt32LE(4 + 24 + 8 * count + 8 + samples.length, 4);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(8000, 28);
  head.writeUInt16LE(1, 32);
  head.writeUInt16LE(8, 34);
  const path = writeScratch("chunks.wav", head);
  const fd = openSync(path, "a");
  const perPiece = MiB / 8;
  const piece = Buffer.alloc(MiB);
  for (let at = 0; at < MiB; at += 8) piece.write("junk", at, "latin1");
  for (let done = 0; done < count; done += perPiece) writeSync(fd, piece, 0, 8 * Math.min(perPiece, count - done));
  const data = Buffer.alloc(8);
  data.write("data", 0, "latin1");
  data.writeUInt32LE(samples.length, 4);
  writeSync(fd, Buffer.concat([data, Buffer.from(samples)]));
  closeSync(fd);
  return path;
}

// The WAV of many empty chunks taken by the page, timed on the page from
// the file chosen to the sentence that describes it, and its bytes read
// whole.
async function manyChunksTimes() {
  const path = manyChunksFile(EMPTY_CHUNKS);
  const times = [];
  for (let k = 0; k < CHUNK_LOADS; k++) {
    const { page, context } = await openRecording({ browser, server });
    await page.evaluate(() => {
      const status = document.getElementById("file-status");
      window.chunkTimes = {};
      document.getElementById("file").addEventListener("change", () => (window.chunkTimes.chosen = performance.now()), { capture: true });
      new MutationObserver(() => {
        if (!status.textContent.startsWith("Reading ")) window.chunkTimes.taken ??= performance.now();
      }).observe(status, { childList: true, characterData: true, subtree: true });
    });
    await h.load(page, path);
    const status = await page.locator("#file-status").textContent();
    if (!/an 8-bit mono WAV file, 8000 samples/.test(status)) throw new Error(`the WAV of many chunks not taken: ${status}`);
    const { chosen, taken } = await page.evaluate(() => window.chunkTimes);
    times.push({ ms: taken - chosen, longest: await longestTask(page) });
    await context.close();
  }
  // The same walk of the same bytes held whole, as the page's thread
  // walks a file of 32 MiB or less.
  const bytes = new Uint8Array(readFileSync(path));
  rmSync(path);
  const whole = [];
  for (let k = 0; k < CHUNK_LOADS; k++) {
    const t0 = performance.now();
    readSound(bytes, "chunks.wav", 8000);
    whole.push(performance.now() - t0);
  }
  console.log(`\nA WAV of ${EMPTY_CHUNKS / 1e6} million empty chunks (${((36 + 8 * EMPTY_CHUNKS + 8 + 8000) / 1e6).toFixed(0)} MB), from chosen to taken (s, median and slowest of ${CHUNK_LOADS} loads), ${availableParallelism()} cores:`);
  console.log("| median | slowest | longest task of the page's thread |\n| --- | --- | --- |");
  const ms = times.map((t) => t.ms);
  console.log(`| ${(median(ms) / 1000).toFixed(2)} | ${(Math.max(...ms) / 1000).toFixed(2)} | ${Math.max(...times.map((t) => t.longest))} ms |`);
  console.log(`Its bytes held whole, walked in Node.js: ${(median(whole) / 1000).toFixed(2)} s (median of ${CHUNK_LOADS}).`);
}

// "Find a setting" at 50%, the quicker search and "Search every setting",
// timed from the click to the setting found, and by the search itself from
// its first task to its last answer.
async function searchTimes() {
  console.log(`
Find a setting (ms, median of ${SEARCHES} searches at 50%), raw 8 kHz tone with clicks:`);
  console.log("| sound | bytes | workers | search | settings tried | search | click to setting found |\n| --- | --- | --- | --- | --- | --- | --- |");
  for (const [name, seconds] of [["ten minutes", 600], ["one hour", 3600]]) {
    const { page } = await h.openPage(browser, server.url);
    await h.load(page, writeScratch(`${seconds}.u8`, toneWithClicks(seconds * 8000)));
    await page.waitForFunction(() => window.plim.lastEveryLimit() !== null, null, { timeout: 120000 });
    for (const every of [false, true]) await searchRow(page, name, seconds, every);
    await page.close();
  }
}

// One row of searchTimes: the search of every setting where `every`.
async function searchRow(page, name, seconds, every) {
  await page.setChecked("#search-every", every);
  const times = [];
  let count = 0;
  for (let k = 0; k < SEARCHES; k++) {
    const since = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
    const clicked = await page.evaluate(() => {
      document.getElementById("find").click();
      return performance.now();
    });
    await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, since, { timeout: 600000 });
    const found = await page.evaluate(() => ({ ...window.plim.lastSearch(), now: performance.now() }));
    count = found.count;
    times.push({ ms: found.ms, clicked: found.now - clicked });
  }
  const workers = await page.evaluate(() => window.plim.poolWorkers());
  const search = every ? "every setting" : "quicker";
  console.log(`| ${name} | ${seconds * 8000} | ${workers} | ${search} | ${count} | ${median(times.map((x) => x.ms)).toFixed(0)} | ${median(times.map((x) => x.clicked)).toFixed(0)} |`);
}

// The filter's throughput on the page and on the native units.
async function filterTimes() {
  // Each setting on the page, then at once on the native units, round after
  // round, so that a swing of the machine's load falls on both alike: a
  // ratio is the median of the rounds' own ratios, each of a round's
  // medians, and the spread of those ratios says how far to trust it.
  const pages = {};
  for (const unit of ["simd128", "scalar"]) pages[unit] = (await h.openPage(browser, `${server.url}?unit=${unit}`)).page;
  const rounds = Object.fromEntries(SETTINGS.map((s) => [s, []]));
  const scalar = {};
  for (let r = 0; r < ROUNDS; r++) {
    for (const s of SETTINGS) {
      const answers = `${s.replace("/", " ")} 0`;
      const simd = median(await pages.simd128.evaluate(([a, n]) => window.plim.bench(a, 64 << 20, n), [answers, RUNS]));
      if (r === 0) scalar[s] = median(await pages.scalar.evaluate((a) => window.plim.bench(a, 64 << 20, 3), answers));
      rounds[s].push({ simd, ...nativeTimes(s) });
    }
  }
  console.log(`\nFilter throughput on 64 MiB (ms, medians of ${ROUNDS} rounds, each the median of ${RUNS} runs on the page and of ${RUNS} on each native unit; without SIMD 3 runs once; a ratio is the page's speed over the native unit's, the median of the rounds' ratios, their least and greatest in brackets):`);
  console.log("| factor/limit | page SIMD | page scalar | native SSE2 | native AVX2 | SIMD / SSE2 | SIMD / AVX2 |");
  console.log("| --- | --- | --- | --- | --- | --- | --- |");
  const ms = (n) => (n ? n.toFixed(1) : "—");
  for (const s of SETTINGS) {
    const rs = rounds[s];
    const ratio = (unit) => {
      const xs = rs.filter((x) => x[unit]).map((x) => x[unit] / x.simd);
      if (xs.length === 0) return "—";
      return `${median(xs).toFixed(2)}× (${Math.min(...xs).toFixed(2)}–${Math.max(...xs).toFixed(2)})`;
    };
    const times = (unit) => median(rs.map((x) => x[unit] ?? 0));
    console.log(`| ${s} | ${ms(times("simd"))} | ${ms(scalar[s])} | ${ms(times("sse2"))} | ${ms(times("avx2"))} | ${ratio("sse2")} | ${ratio("avx2")} |`);
  }
}
