// The page's speed with many files, printed: a folder taken by the folder
// button, timed until every file is listed with its clicks found; then
// "Find a setting for every file", timed until its last row; then
// "Download all" (a browser without a save picker, so the zip is a Blob
// saved by a link), timed from its click until the status says "Saved",
// and "Write into a folder" (the browser's private folder handed over as
// the folder picked, as the tests do), until it says "Wrote", each the
// median of RUNS. The folder
// of the targets holds 500 8-bit WAV files of 0.5–4 s at 8000–22050
// samples a second, with clicks; with --memory, also 2000 files of
// 100 KiB and 20 of 30 MiB, which the page takes without holding them all.
// Needs build-web/plim.html; run with
//   node bench/page_files.mjs [--memory]            (every core)
//   taskset -c 0,1 node bench/page_files.mjs
import { rmSync } from "node:fs";
import { availableParallelism } from "node:os";
import * as h from "../web/tests/browser/harness.mjs";
import { SHORT_FILES, SMALL_FILES, LARGE_FILES, makeFolder } from "./folders.mjs";

const RUNS = 3;

const FOLDERS = [SHORT_FILES, ...(process.argv.includes("--memory") ? [SMALL_FILES, LARGE_FILES] : [])];

// The page's clock when the status `id` first matches `pattern`.
const statusAt = (page, pattern, id = "files-status") =>
  page.evaluate(
    ([source, id]) =>
      new Promise((done) => {
        const line = document.getElementById(id);
        const seen = () => new RegExp(source).test(line.textContent) && (done(performance.now()), true);
        if (!seen()) new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(line, { childList: true, characterData: true, subtree: true });
      }),
    [pattern.source, id],
  );

// No save picker, so that the zip is a Blob saved by a link; a folder
// picker that hands over a new folder of the browser's private one each
// time, so that each run writes every file anew.
function pickers() {
  delete (/** @type {any} */ (window).showSaveFilePicker);
  let made = 0;
  Object.assign(window, {
    showDirectoryPicker: async () => (await navigator.storage.getDirectory()).getDirectoryHandle(`picked-${++made}`, { create: true }),
  });
}

// The seconds from a click on `button` until the writing's status matches
// `pattern` (the status emptied first, so that the last run's words do
// not count), the median of RUNS; and the status last said.
async function timeWriting(page, button, pattern) {
  const seconds = [];
  for (let run = 0; run < RUNS; run++) {
    const took = await page.evaluate(
      ([id, source]) =>
        new Promise((done) => {
          const line = document.getElementById("write-all-status");
          line.textContent = "";
          const clickedAt = performance.now();
          new MutationObserver((_, observer) => {
            if (!new RegExp(source).test(line.textContent)) return;
            observer.disconnect();
            done(performance.now() - clickedAt);
          }).observe(line, { childList: true, characterData: true, subtree: true });
          document.getElementById(id).click();
        }),
      [button, pattern.source],
    );
    seconds.push(took / 1000);
    await page.waitForFunction(() => !(/** @type {HTMLButtonElement} */ (document.getElementById("download-all")).disabled));
  }
  const status = await page.locator("#write-all-status").textContent();
  return { seconds: seconds.sort((a, b) => a - b)[Math.floor(RUNS / 2)], status };
}

// The seconds from the choice of the folder until every file is listed,
// and from the click on "Find a setting for every file" to its end.
async function timeFolder(browser, url, dir) {
  const { page, context } = await h.openPage(browser, url, pickers);
  const listedAt = statusAt(page, /^\d+ files listed/);
  const chosenAt = page.evaluate(() => new Promise((done) => document.getElementById("folder").addEventListener("change", () => done(performance.now()), { once: true })));
  await page.setInputFiles("#folder", dir);
  const listed = (await listedAt) - (await chosenAt);
  const searchedAt = statusAt(page, /^A setting was searched for in/);
  const clickedAt = await page.evaluate(() => {
    document.getElementById("find-every-file").click();
    return performance.now();
  });
  const searched = (await searchedAt) - clickedAt;
  const status = await page.locator("#files-status").textContent();
  // The positions of the clicks mended, worked out once the settings are found.
  await page.waitForFunction(() => window.plim.fileEntries().every((e) => !e.clicks || e.clicks.positions !== null));
  const zipped = await timeWriting(page, "download-all", /^Saved |^Nothing|^Cancelled/);
  const written = await timeWriting(page, "write-folder", /^Wrote |^Stopped|^Nothing|^Cancelled/);
  await context.close();
  return { listed: listed / 1000, searched: searched / 1000, status, zipped, written };
}

const browser = await h.launch();
const server = await h.serve();
try {
  console.log(`${availableParallelism()} cores:`);
  for (const folder of FOLDERS) {
    const dir = makeFolder(folder);
    try {
      const { listed, searched, status, zipped, written } = await timeFolder(browser, server.url, dir);
      console.log(`  ${folder.name}: listed with their clicks found ${listed.toFixed(2)} s, Find a setting for every file ${searched.toFixed(2)} s (${status})`);
      console.log(`    Download all ${zipped.seconds.toFixed(2)} s (${zipped.status}); Write into a folder ${written.seconds.toFixed(2)} s (${written.status}); medians of ${RUNS}`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  console.log("  targets for 500 files: listed within 1 s, every file's setting within 5 s, Download all within 2 s on 15 cores");
} finally {
  await browser.close();
  await server.close();
}
