// The page's speed with many files, printed: a folder of 500 8-bit WAV
// files of 0.5–4 s at 8000–22050 samples a second, with clicks, taken by
// the folder button, timed until every file is listed with its clicks
// found; then "Find a setting for every file", timed until its last row.
// Needs build-web/plim.html; run with
//   node bench/page_files.mjs            (every core)
//   taskset -c 0,1 node bench/page_files.mjs
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir, availableParallelism } from "node:os";
import { join } from "node:path";
import * as h from "../web/tests/browser/harness.mjs";
import { toneWithClicks, wav } from "../web/tests/sounds.mjs";

const FILES = 500;
const RATES = [8000, 11025, 16000, 22050];

// The folder: file k's length and rate spread over their ranges.
function makeFolder() {
  const dir = mkdtempSync(join(tmpdir(), "plim-page-files-"));
  for (let k = 0; k < FILES; k++) {
    const rate = RATES[k % RATES.length];
    const seconds = 0.5 + (3.5 * ((k * 37) % FILES)) / FILES;
    writeFileSync(
      join(dir, `take ${String(k).padStart(3, "0")}.wav`),
      wav({
        rate,
        samples: toneWithClicks(
          Math.round(seconds * rate),
          rate,
          200 + (k % 50) * 10,
        ),
      }),
    );
  }
  return dir;
}

const dir = makeFolder();
const browser = await h.launch();
const server = await h.serve();
try {
  const { page } = await h.openPage(browser, server.url);
  // The page's clock, from the choice of the folder to each status.
  const statusAt = (pattern) =>
    page.evaluate(
      (source) =>
        new Promise((done) => {
          const line = document.getElementById("files-status");
          const seen = () =>
            new RegExp(source).test(line.textContent) &&
            (done(performance.now()), true);
          if (!seen())
            new MutationObserver(
              (_, observer) => seen() && observer.disconnect(),
            ).observe(line, {
              childList: true,
              characterData: true,
              subtree: true,
            });
        }),
      pattern.source,
    );
  const listedAt = statusAt(/^\d+ files listed/);
  const startAt = page.evaluate(
    () =>
      new Promise((done) =>
        document
          .getElementById("folder")
          .addEventListener("change", () => done(performance.now()), {
            once: true,
          }),
      ),
  );
  await page.setInputFiles("#folder", dir);
  const listed = (await listedAt) - (await startAt);
  const searchedAt = statusAt(/^A setting was searched for in/);
  const clickedAt = await page.evaluate(() => {
    document.getElementById("find-every-file").click();
    return performance.now();
  });
  const searched = (await searchedAt) - clickedAt;
  console.log(
    `${FILES} files, ${availableParallelism()} cores (${await page.evaluate(() => window.plim.poolWorkers())} pool workers):`,
  );
  console.log(
    `  listed with their clicks found: ${(listed / 1000).toFixed(2)} s (target 1 s)`,
  );
  console.log(
    `  Find a setting for every file:  ${(searched / 1000).toFixed(2)} s (target 5 s on 15 cores)`,
  );
} finally {
  await browser.close();
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
