// The page's speed with many files, printed: a folder taken by the folder
// button, timed until every file is listed with its clicks found; then
// "Find a setting for every file", timed until its last row. The folder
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

const FOLDERS = [SHORT_FILES, ...(process.argv.includes("--memory") ? [SMALL_FILES, LARGE_FILES] : [])];

// The page's clock when the files' status first matches `pattern`.
const statusAt = (page, pattern) =>
  page.evaluate(
    (source) =>
      new Promise((done) => {
        const line = document.getElementById("files-status");
        const seen = () => new RegExp(source).test(line.textContent) && (done(performance.now()), true);
        if (!seen()) new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(line, { childList: true, characterData: true, subtree: true });
      }),
    pattern.source,
  );

// The seconds from the choice of the folder until every file is listed,
// and from the click on "Find a setting for every file" to its end.
async function timeFolder(browser, url, dir) {
  const { page, context } = await h.openPage(browser, url);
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
  await context.close();
  return { listed: listed / 1000, searched: searched / 1000, status };
}

const browser = await h.launch();
const server = await h.serve();
try {
  console.log(`${availableParallelism()} cores:`);
  for (const folder of FOLDERS) {
    const dir = makeFolder(folder);
    try {
      const { listed, searched, status } = await timeFolder(browser, server.url, dir);
      console.log(`  ${folder.name}: listed with their clicks found ${listed.toFixed(2)} s, Find a setting for every file ${searched.toFixed(2)} s (${status})`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  console.log("  targets for 500 files: listed within 1 s, every file's setting within 5 s on 15 cores");
} finally {
  await browser.close();
  await server.close();
}
