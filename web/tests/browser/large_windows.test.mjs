// What the large file's worker answers of a file above 32 MiB, which it
// filters a window at a time, against the same sound filtered whole by the
// page's module in Node.js: a whole-file view's columns, a view whose edges
// fall inside the envelope's buckets, single samples and a stretch about a
// window's edge, the file to download and the figures with each click's
// left flag, for one run, two runs, a mended run and one with its clicks
// mended, and the samples the mend of clicks takes. The calls are made to
// the worker as the page makes them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import * as h from "./harness.mjs";
import { pagePath } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";
import { mendPositions } from "../../src/common/click_mend.js";
import { instantiate } from "../../src/common/engine.js";
import { filterRuns } from "../../src/common/filter_runs.js";
import { prepare, measurePrepared } from "../../src/common/figures.js";
import { FIGURES } from "../../src/common/figure_table.js";
import { BLOCK_SIZE } from "../../src/common/blocks.js";
import { WINDOW_BLOCKS } from "../../src/common/windows.js";
import { MiB, bigFile, downloadReady, largeFileWorker } from "./large_files.mjs";
import { PAGE_RULE } from "../figures_reference.mjs";

const env = h.useBrowser();
const WINDOW = WINDOW_BLOCKS * BLOCK_SIZE;

// Answers `message` as the worker answers the page's call, and the figures
// it sends for a filter call with a click rule; typed arrays come back as
// plain ones, a file as its size and hash.
function ask(worker, message) {
  return worker.evaluate(
    (message) =>
      new Promise((done) => {
        const post = self.postMessage.bind(self);
        const call = 2 ** 30 + Math.floor(Math.random() * 2 ** 20);
        const plain = (value) => (ArrayBuffer.isView(value) ? Array.from(value) : value);
        const columns = (c) => c && { xs: plain(c.xs), lo: plain(c.lo), hi: plain(c.hi) };
        let answer = null;
        let figures = message.rule === null || message.type !== "filter";
        const finish = () => {
          if (answer === null || !figures) return;
          self.postMessage = post;
          done({ ...answer, figures: figures === true ? null : figures });
        };
        self.postMessage = async (data, transfer) => {
          if (data.call === call) {
            const got = { ...data };
            if (data.input?.xs) {
              got.input = columns(data.input);
              got.output = columns(data.output);
            } else if (data.input) {
              got.input = plain(data.input);
              got.output = plain(data.output);
            }
            if (data.outputs) got.outputs = data.outputs.map(plain);
            if (data.positions) got.positions = data.positions.map(plain);
            delete got.inputs;
            if (data.blob) {
              const bytes = await data.blob.arrayBuffer();
              const hash = Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)), (b) => b.toString(16).padStart(2, "0")).join("");
              got.blob = { size: bytes.byteLength, hash };
            }
            answer = got;
          } else if (data.type === "figures" && data.id === message.id) {
            const { clicks, leftFlags, ...rest } = data.figures;
            figures = { ...rest, clicks: clicks.map((c) => c.length), flags: leftFlags.map(plain) };
          } else return post(data, transfer);
          finish();
        };
        self.onmessage({ data: { ...message, call } });
      }),
    message,
  );
}

const SETTINGS = [
  ["one run", ["1 10 0"], null, null],
  ["two runs", ["1.2 255 0", "1 6 0"], null, null],
  ["a mended run", ["1 3 0"], "1 3 0", null],
  ["a run with its clicks mended", ["0.9 40 0"], "1 40 0", { passes: 3, rule: PAGE_RULE }],
];

test("the large file's worker's views, stretches, file and figures, a window at a time, are those of the whole output", async () => {
  const path = bigFile("windows34m.u8", 34 * MiB, null, toneWithClicks(MiB));
  const input = new Uint8Array(readFileSync(path));
  const frames = input.length;
  const module = await WebAssembly.compile(readFileSync(join(dirname(pagePath), "plim_web_simd.wasm")));
  const whole = await instantiate(module);
  assert.ok(whole.load([input]));
  const prepared = prepare([input], PAGE_RULE);
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, path);
  await h.setAnswers(page, "1", "10");
  await downloadReady(page);
  const worker = await largeFileWorker(page);
  const views = [
    [0, frames, 1000],
    [WINDOW - 1000 + 17, 3 * WINDOW + 5, 777],
    [2 * WINDOW - 300, 2 * WINDOW + 300, 600],
  ];
  let id = 10 ** 6;
  for (const [name, runs, mend, clickMend] of SETTINGS) {
    id++;
    assert.equal(filterRuns(whole, runs, null, mend, clickMend), null);
    const output = whole.filtered()[0];
    const filtered = await ask(worker, { type: "filter", id, runs, rule: PAGE_RULE, mend, clickMend });
    assert.equal(filtered.message, undefined, name);
    const want = measurePrepared(prepared, [input], [output]);
    assert.ok((clickMend || want.left > 0) && want.left < want.found, `${name}: not every click left`);
    const { clicks, flags, ...figures } = filtered.figures;
    assert.deepEqual(figures, Object.fromEntries(FIGURES.map(({ key }) => [key, want[key]])), name);
    assert.deepEqual(clicks, [want.clicks[0].length], name);
    assert.deepEqual(flags, [Array.from(want.leftFlags[0])], `${name}: each click's left flag`);
    for (const [from, to, count] of views) {
      const got = await ask(worker, { type: "view", id, channel: 0, from, to, count, detailed: false });
      const expected = whole.columns(true, 0, from, to, count);
      assert.deepEqual(got.output, { xs: Array.from(expected.xs), lo: Array.from(expected.lo), hi: Array.from(expected.hi) }, `${name}: [${from}, ${to}) in ${count}`);
    }
    const samples = await ask(worker, { type: "view", id, channel: 0, from: WINDOW - 3, to: WINDOW + 3, detailed: true });
    assert.deepEqual(samples.output, Array.from(output.subarray(WINDOW - 4, WINDOW + 4)), `${name}: samples about a window's edge`);
    const stretch = await ask(worker, { type: "stretch", id, from: WINDOW - 30000, to: 2 * WINDOW + 30000 });
    assert.ok(Buffer.compare(Buffer.from(stretch.outputs[0]), Buffer.from(output.subarray(WINDOW - 30000, 2 * WINDOW + 30000))) === 0, `${name}: a stretch across windows`);
    const file = await ask(worker, { type: "file", id });
    assert.deepEqual(file.blob, { size: frames, hash: createHash("sha256").update(output).digest("hex") }, `${name}: the file`);
  }
  const { positions } = await ask(worker, { type: "positions", rule: PAGE_RULE });
  assert.deepEqual(positions, [Array.from(mendPositions(input, PAGE_RULE))], "the positions file's samples, a window at a time, are the whole file's");
  assert.deepEqual(problems, []);
});
