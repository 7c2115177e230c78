// A setting filtered a window at a time, as the large file's worker holds
// it, against the same sound filtered whole in one module: the samples of
// any stretch, the columns of any view (edges mid-bucket, columns narrower
// than a bucket and wider than a window), the file's pieces and the
// figures with their left flags are the same, for one run, two runs, a
// mend and a mend of clicks of several passes (whose clicks are found in
// each window's own input), on a stereo sound of several windows with clicks about their
// edges; a setting plim stops on stops with the same words.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pagePath } from "../builds.mjs";
import { noise, toneWithClicks } from "../sounds.mjs";
import { instantiate } from "../../src/common/engine.js";
import { filterRuns } from "../../src/common/filter_runs.js";
import { prepareInSteps } from "../../src/common/slice_figures.js";
import { measurePrepared, DEFAULT_ROUGHNESS } from "../../src/common/figures.js";
import { interleave } from "../../src/common/channels.js";
import { BLOCK_SIZE } from "../../src/common/blocks.js";
import { WINDOW_BLOCKS } from "../../src/common/windows.js";
import { filterPass, outputFrames, outputColumns, outputPieces, settingFigures, windowPositions, BUCKET } from "../../src/worker/filtered_windows.js";
import { mendPositions } from "../../src/common/click_mend.js";

const module = WebAssembly.compile(readFileSync(join(dirname(pagePath), "plim_web_simd.wasm")));
const WINDOW = WINDOW_BLOCKS * BLOCK_SIZE;
// Three windows and a part, in frames: clicks on a tone in one channel, noise
// in the other.
const FRAMES = 3 * WINDOW + 7 * BLOCK_SIZE + 12345;
const INPUTS = [toneWithClicks(FRAMES), noise(FRAMES, 9)];
// Clicks about the windows' edges too, whose neighbourhoods reach across.
for (const at of [WINDOW - 2, WINDOW + 1, 2 * WINDOW - 1, 2 * WINDOW + 3, 3 * WINDOW]) INPUTS[0][at] = 255;

const RULE = { height: 64, roughness: DEFAULT_ROUGHNESS };
const SETTINGS = [
  ["one run", ["0.9 10 0"], null, null],
  ["two runs", ["1.2 255 0", "1 6 0"], null, null],
  ["a mended run", ["1 3 0"], "1 3 0", null],
  ["a run with its clicks mended", ["0.8 255 0"], "1 255 0", { passes: 5, rule: RULE }],
];

// Views as [from, to, count]; those of channel 1 are kept by the filter
// pass, those of channel 0 filtered when asked.
const VIEWS = [
  [0, FRAMES, 1000],
  [0, FRAMES, 997],
  [1, FRAMES - 1, 16384],
  [BUCKET + 17, 3 * WINDOW + 31, 640],
  [WINDOW - 100, WINDOW + 100, 50],
  [5 * BUCKET, 9 * BUCKET, 4],
  [12345, 12355, 40],
  [FRAMES - 1000, FRAMES, 333],
];

async function held(runs, mend, clickMend) {
  const whole = await instantiate(await module);
  assert.ok(whole.load(INPUTS));
  assert.equal(filterRuns(whole, runs, null, mend, clickMend), null);
  const inputEngine = await instantiate(await module);
  assert.ok(inputEngine.load(INPUTS));
  const work = await instantiate(await module);
  const views = VIEWS.map(([from, to, count]) => ({ channel: 1, from, to, count }));
  const { setting, message } = filterPass(work, inputEngine.inputs(), runs, mend, null, { views, clickMend });
  assert.equal(message, undefined);
  return { whole, work, inputs: inputEngine.inputs(), setting };
}

for (const [name, runs, mend, clickMend] of SETTINGS) {
  test(`${name}: samples, columns, pieces and figures a window at a time are the whole copy's`, async () => {
    const { whole, work, inputs, setting } = await held(runs, mend, clickMend);
    const expected = whole.filtered();
    const stretches = [
      [0, 10],
      [WINDOW - 3, WINDOW + 3],
      [BLOCK_SIZE - 2, BLOCK_SIZE + 2],
      [2 * WINDOW - 5000, 3 * WINDOW + 5000],
      [FRAMES - 9, FRAMES],
      [0, FRAMES],
    ];
    for (const [from, to] of stretches) {
      const got = outputFrames(work, inputs, setting, [0, 1], from, to);
      got.forEach((g, c) => assert.deepEqual(g, expected[c].subarray(from, to), `channel ${c} [${from}, ${to})`));
    }
    for (const [from, to, count] of VIEWS) {
      for (const c of [0, 1]) {
        const got = outputColumns(work, inputs, setting, c, from, to, count);
        assert.deepEqual(got, whole.columns(true, c, from, to, count), `channel ${c} [${from}, ${to}) in ${count}`);
      }
    }
    const pieces = [...outputPieces(work, inputs, setting, Uint8Array.of(1, 2), Uint8Array.of(3), interleave)];
    const file = Buffer.concat(pieces);
    assert.deepEqual(new Uint8Array(file), new Uint8Array(Buffer.concat([Uint8Array.of(1, 2), interleave(expected, 0, FRAMES), Uint8Array.of(3)])));
    const prepared = await prepareInSteps(inputs, RULE, async () => {});
    assert.ok(prepared.channels[0].clicks.length > 1000, "the tone has clicks");
    const want = measurePrepared(prepared, inputs, whole.filtered());
    const got = await settingFigures(
      work,
      inputs,
      setting,
      prepared,
      async () => {},
      () => true,
    );
    assert.deepEqual(got, want);
    if (clickMend) {
      assert.equal(want.left, 0, "the clicks mended are none of them left");
      assert.deepEqual(
        windowPositions(inputs, RULE),
        inputs.map((x) => mendPositions(x, RULE)),
        "the positions file's samples, a window at a time, are the whole sound's",
      );
    } else assert.ok(want.left > 0 && want.left < want.found, `some clicks left, not all: ${want.left} of ${want.found}`);
  });
}

test("a setting plim stops on stops a window at a time with the same words", async () => {
  const runs = ["1e30 10 0"];
  const whole = await instantiate(await module);
  assert.ok(whole.load(INPUTS));
  const words = filterRuns(whole, runs, null, null);
  assert.match(words, /Floating point error/);
  const work = await instantiate(await module);
  assert.deepEqual(filterPass(work, INPUTS, runs, null, null), { message: words });
});

test("views past the exact buckets kept let go of the older ones and still give the whole copy's columns", async () => {
  const whole = await instantiate(await module);
  assert.ok(whole.load(INPUTS));
  assert.equal(filterRuns(whole, ["1 10 0"], null, null), null);
  const work = await instantiate(await module);
  const views = [{ channel: 0, from: 0, to: FRAMES, count: 300 }];
  const { setting } = filterPass(work, INPUTS, ["1 10 0"], null, null, { views, kept: 1000 });
  for (const [from, to, count] of [
    [0, FRAMES, 300],
    [7, FRAMES - 7, 900],
    [0, FRAMES, 300],
    [BUCKET * 3 + 1, FRAMES, 999],
  ]) {
    const got = outputColumns(work, INPUTS, setting, 0, from, to, count);
    assert.deepEqual(got, whole.columns(true, 0, from, to, count), `[${from}, ${to}) in ${count}`);
    assert.ok(setting.exact.size <= 1000);
  }
});
