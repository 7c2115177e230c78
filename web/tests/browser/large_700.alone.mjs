// A 700 MiB file, in a browser of its own: downloads of its result one
// after another all complete with the program's bytes, the same setting
// again and new settings past the room a private window's store has for
// such files, and the page's thread is never held up meanwhile. Run alone,
// after the other browser tests, for the memory it takes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import * as h from "./harness.mjs";
import { MiB, LONG_TASK_MS, openRecording, longestTask, bigFile, plimHash, downloadAfter, settled } from "./large_files.mjs";

const env = h.useBrowser();

test("a 700 MiB file: downloads one after another all complete, without a long task on the page's thread", async () => {
  const { page, context, problems } = await openRecording(env);
  const path = bigFile("big700m.u8", 700 * MiB, null);
  await h.load(page, path);
  await settled(page);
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
