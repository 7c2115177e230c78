// A 700 MiB file, in a browser of its own: downloads of its result one
// after another all complete with the program's bytes, and the page's
// thread is never held up meanwhile. Run by hand, alone
// (`node --test web/tests/large_700.alone.mjs`): now and then its download
// does not come within ten minutes, beside the other tests or alone, for a
// reason not yet found, so CI does not run it.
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
  // Its files kept for downloads go with it.
  await context.close();
});
