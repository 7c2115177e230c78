// A 700 MiB file, in a browser of its own: downloads of its result one
// after another all complete with the program's bytes, the same setting
// again and new settings past the room a private window's store has for
// such files, and the page's thread is never held up meanwhile; every
// limit is worked out for it, and a download asked while its figures are
// still being worked out is plim's bytes and comes before them. Run alone,
// after the other browser tests, for the memory it takes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import * as h from "./harness.mjs";
import { MiB, LONG_TASK_MS, openRecording, longestTask, bigFile, plimHash, downloadAfter, downloadReady } from "./large_files.mjs";
import { COLUMNS } from "../../src/common/figure_table.js";

const env = h.useBrowser();

test("a 700 MiB file: downloads one after another all complete, without a long task on the page's thread", async () => {
  const { page, context, problems } = await openRecording(env);
  const path = bigFile("big700m.u8", 700 * MiB, null);
  await h.load(page, path);
  await downloadReady(page);
  // Four files to store in all: the browser holds about two of this size
  // in a private window's store, though it tells of gigabytes free.
  const CASES = [
    ["1", "10"],
    ["1", "10"],
    ["0.5", "30"],
    ["0.5", "30"],
    ["0.7", "20"],
    ["1", "10"],
  ];
  const hashes = new Map();
  for (const [factor, limit] of CASES) {
    const answers = `${factor} ${limit} 0`;
    if (!hashes.has(answers)) hashes.set(answers, await plimHash(path, answers));
    const got = await downloadAfter(page, () => h.setAnswers(page, factor, limit));
    assert.equal(got.hash, hashes.get(answers), `${factor}/${limit}: plim's bytes`);
    assert.match(got.status, new RegExp(`^Saved as \\d+-big700m-filtered\\.u8 \\(${700 * MiB} bytes\\)\\.$`));
  }
  const longest = await longestTask(page);
  assert.ok(longest < LONG_TASK_MS, `the longest task of the page's thread: ${longest} ms`);
  rmSync(path);
  assert.deepEqual(problems, []);
  // Its files kept for downloads go with it.
  await context.close();
});

test("a 700 MiB file: every limit, and a download asked before the figures that comes before them", async () => {
  const { page, context, problems } = await openRecording(env);
  const path = bigFile("noise700m.u8", 700 * MiB, 21);
  await h.load(page, path);
  await downloadReady(page);
  const want = await plimHash(path, "0.5 30 0");
  // When the figures are shown, on the page's clock.
  await page.evaluate(() => {
    const status = document.getElementById("figures-status");
    new MutationObserver(() => {
      if (status.textContent === "") window.figuresShownAt = performance.now();
    }).observe(status, { childList: true, characterData: true, subtree: true });
  });
  // A new click height: the figures find the clicks again, a stretch at a
  // time, while the download is made.
  const since = await page.evaluate(() => window.plim.lastEveryLimit()?.at ?? -1);
  await page.fill("#click-height", "50");
  await h.setAnswers(page, "0.5", "30");
  await downloadReady(page);
  await page.evaluate(() => (window.figuresShownAt = null));
  const got = await downloadAfter(page, async () => {});
  const shownAt = await page.evaluate(() => window.figuresShownAt);
  assert.equal(got.hash, want, "plim's bytes");
  assert.equal(shownAt, null, "the download came before the figures");
  await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? -1) > t && document.getElementById("every-limit-status").textContent === "", since, {
    timeout: 900000,
  });
  const rows = await page.$$eval("#every-limit-rows tr", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.equal(rows.length, 256);
  const shown = await page.evaluate(
    (keys) => keys.map((key) => document.getElementById(`figure-${key}`).textContent),
    COLUMNS.map((c) => c.key),
  );
  assert.deepEqual(rows[30].slice(1), shown, "the row of the limit set is the figures shown");
  const longest = await longestTask(page);
  assert.ok(longest < LONG_TASK_MS, `the longest task of the page's thread: ${longest} ms`);
  rmSync(path);
  assert.deepEqual(problems, []);
  await context.close();
});
