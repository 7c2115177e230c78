// The filter's module sums a filtered stream as the figures do: the sums of
// its squares about 128, of its squared steps and of its products with the
// input, over a table of streams and over stretches of one, equal
// figures.js's own (the reference wherever there is no module), on both
// builds of the module, and the figures made with them are the same; the
// figures added from slices of whole blocks, as the pool's workers make
// them, are the whole sound's; the module splits stereo a chunk at a time.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pagePath } from "../builds.mjs";
import { noise } from "../sounds.mjs";
import { instantiate } from "../../src/common/engine.js";
import { prepare, measurePrepared, wholeSums, crossSum, DEFAULT_ROUGHNESS } from "../../src/common/figures.js";
import { prepareSlice, prepareInSteps, slicePart, figuresOf } from "../../src/common/slice_figures.js";
import { FIGURES, addedParts } from "../../src/common/figure_table.js";
import { filterRuns, mendBlockEnds } from "../../src/common/filter_runs.js";
import { windowsOver, windowOf } from "../../src/common/windows.js";
import { sliceOf } from "../../src/page/worker_pool.js";

// Every figure, the estimated SNR to nine places, so that the clicks'
// leftovers, added in another order, may differ below them.
const figuresOnly = (f) => Object.fromEntries(FIGURES.map(({ key }) => [key, key === "snr" ? f.snr.toFixed(9) : f[key]]));

const filled = (n, value) => new Uint8Array(n).fill(value);
// Every step the greatest there is, so that a stretch's 32-bit sums come
// closest to overflowing.
// The click finder's rules the figures are worked out under.
const AT_40 = { height: 40, roughness: DEFAULT_ROUGHNESS };
const AT_64 = { height: 64, roughness: DEFAULT_ROUGHNESS };
const alternating = (n) => Uint8Array.from({ length: n }, (_, i) => (i % 2 ? 255 : 0));

const STREAMS = [
  ["empty", new Uint8Array(0)],
  ["1 byte", Uint8Array.of(7)],
  ["2 bytes", Uint8Array.of(0, 255)],
  ["3 bytes, odd", Uint8Array.of(128, 3, 250)],
  ["101 bytes, odd", noise(101, 1)],
  ["65535 bytes", noise(65535, 2)],
  ["65536 bytes", noise(65536, 3)],
  ["65537 bytes", noise(65537, 4)],
  ["all 0", filled(200003, 0)],
  ["all 255", filled(200003, 255)],
  ["all 128", filled(70000, 128)],
  ["alternating 0 and 255", alternating(3 * 65536 + 5)],
  ["random, 1 MB and odd", noise(1000003, 5)],
];

const build = dirname(pagePath);
for (const unit of ["simd", "scalar"]) {
  const engine = await instantiate(await WebAssembly.compile(readFileSync(join(build, `plim_web_${unit}.wasm`))));

  test(`the ${unit} module's sums of a stream are figures.js's`, () => {
    for (const [name, stream] of STREAMS) {
      // Loaded beside another stream, so that a stream's place is kept.
      assert.ok(engine.load([Uint8Array.of(1, 2, 3), new Uint8Array(stream.length)]), name);
      engine.filtered()[1].set(stream);
      const [, sums] = engine.filteredSums();
      assert.deepEqual(sums, wholeSums(stream), name);
    }
  });

  test(`the ${unit} module's cross sums of a stream with the input are figures.js's`, () => {
    for (const [name, stream] of STREAMS) {
      const input = noise(stream.length, 9);
      assert.ok(engine.load([Uint8Array.of(1, 2, 3), input]), name);
      engine.filtered()[1].set(stream);
      assert.equal(engine.filteredCross()[1], crossSum(input, stream), name);
    }
  });

  test(`the ${unit} module's sums over a stretch of a stream are figures.js's over that stretch`, () => {
    const stream = noise(200003, 8);
    const input = noise(200003, 10);
    assert.ok(engine.load([Uint8Array.of(1, 2, 3), input]));
    engine.filtered()[1].set(stream);
    for (const [from, to] of [
      [0, 1],
      [0, 65537],
      [1, 2],
      [19999, 40001],
      [65535, 200003],
      [200002, 200003],
    ]) {
      assert.deepEqual(engine.rangeSums(1, from, to), wholeSums(stream.subarray(from, to)), `[${from}, ${to})`);
      assert.equal(engine.rangeCross(1, from, to), crossSum(input.subarray(from, to), stream.subarray(from, to)), `[${from}, ${to})`);
    }
  });

  test(`the ${unit} module's stereo, taken a chunk at a time, is split into its channels`, () => {
    const frames = 1500007;
    const data = noise(2 * frames, 12);
    assert.ok(engine.holdFrames(frames, 2));
    assert.ok(engine.takeFrames(data.subarray(0, 2 * 700001), 0));
    assert.ok(engine.takeFrames(data.subarray(2 * 700001), 700001));
    const channels = [0, 1].map((c) => Uint8Array.from({ length: frames }, (_, i) => data[2 * i + c]));
    assert.deepEqual(engine.inputs(), channels);
  });

  test(`the ${unit} module's figures from the input prepared a stretch at a time are those prepared at once`, async () => {
    const inputs = [noise(100003, 15).map((v) => 100 + (v >> 3)), noise(100003, 16)];
    for (const at of [4095, 4096, 4097, 8190, 12288 + 33, 16384 - 34]) inputs[0][at] = 250;
    assert.ok(engine.load(inputs));
    engine.readAnswers("0.7 10 0");
    assert.equal(engine.filterLoaded(), null);
    const once = prepare(inputs, AT_40);
    for (const frames of [4096, 100003, 1 << 22]) {
      let turns = 0;
      const stepped = await prepareInSteps(inputs, AT_40, async () => turns++, frames);
      assert.equal(turns, Math.ceil(100003 / frames), `${frames} at a time`);
      assert.deepEqual(stepped, once, `${frames} at a time`);
      assert.deepEqual(measurePrepared(stepped, inputs, engine.filtered()), measurePrepared(once, inputs, engine.filtered()), `${frames} at a time`);
    }
  });

  test(`the ${unit} module's slices of whole blocks add up to the figures of the whole`, () => {
    const n = 9 * 20000 + 777;
    const inputs = [noise(n, 13).map((v) => 100 + (v >> 3)), noise(n, 14)];
    // A click on or about each block's edge, where the slices meet, its
    // neighbourhood reaching across it; and a pair of them across one.
    [-3, -2, -1, 0, 1, 2, 3, -4].forEach((off, k) => (inputs[0][20000 * (k + 1) + off] = 250));
    inputs[1][160000 - 1] = inputs[1][160000] = 255;
    for (const count of [1, 2, 4, 9]) {
      for (const [answers, mend] of [
        ["0.7 10 0", false],
        ["2 40 0", true],
        ["1000 -3 0", false],
      ]) {
        assert.ok(engine.load(inputs));
        engine.readAnswers(answers);
        assert.equal(engine.filterLoaded(), null);
        if (mend) mendBlockEnds(engine, "1 40 0");
        const want = measurePrepared(prepare(inputs, AT_40), inputs, engine.filtered());
        const parts = Array.from({ length: count }, (_, k) => {
          const { from, to, at, end } = sliceOf(n, count, k);
          assert.ok(engine.load(inputs.map((x) => x.slice(at, end))));
          const prepared = prepareSlice(engine.inputs(), AT_40, from - at, to - at);
          engine.readAnswers(answers);
          assert.equal(engine.filterLoaded(), null);
          if (mend) mendBlockEnds(engine, "1 40 0");
          const part = slicePart(prepared, engine, engine.inputs());
          if (!mend) {
            // The same sums worked out block by block as it is filtered.
            const summed = engine.filterSummed(from - at, to - at);
            assert.deepEqual(slicePart(prepared, engine, engine.inputs(), summed.sums), part, `slice ${k}, summed as filtered`);
          }
          return part;
        });
        const got = figuresOf(parts);
        const label = `${count} slices, ${answers}${mend ? ", mended" : ""}`;
        assert.deepEqual(figuresOnly(got), figuresOnly(want), label);
      }
    }
  });

  test(`the ${unit} module's windows of a sound, filtered one at a time, add up to the figures of the whole`, () => {
    const n = 9 * 20000 + 777;
    const inputs = [noise(n, 17).map((v) => 100 + (v >> 3)), noise(n, 18).map((v) => 90 + (v >> 2))];
    [-3, -2, -1, 0, 1, 2, 3, -4].forEach((off, k) => (inputs[0][20000 * (k + 1) + off] = 250));
    inputs[1][40000 - 1] = inputs[1][40000] = 4;
    const ways = [
      [["0.7 10 0"], null],
      [["0.7 10 0"], "1 10 0"],
      [["0.5 255 0", "1 7 0"], null],
      [["0.5 255 0", "1 7 0"], "1 7 0"],
    ];
    for (const [runs, mend] of ways) {
      assert.ok(engine.load(inputs));
      assert.equal(filterRuns(engine, runs, null, mend), null);
      const wanted = measurePrepared(prepare(inputs, AT_40), inputs, engine.filtered());
      const want = figuresOnly(wanted);
      for (const blocks of [1, 2, 4, 64]) {
        const parts = windowsOver(n, 0, n, blocks).map((w) => {
          assert.ok(engine.load(windowOf(inputs, w)));
          const prepared = prepareSlice(engine.inputs(), AT_40, w.from - w.at, w.to - w.at);
          assert.equal(filterRuns(engine, runs, null, mend), null);
          return slicePart(prepared, engine, engine.inputs());
        });
        const got = figuresOf([addedParts(parts, AT_40)]);
        assert.deepEqual(figuresOnly(got), want, `${runs.join(", then ")}${mend ? ", mended" : ""}, windows of ${blocks} blocks`);
      }
    }
  });

  test(`the ${unit} module's sums give the same figures over filtered output`, () => {
    const inputs = [noise(300001, 6), alternating(65537)];
    assert.ok(engine.load(inputs));
    const prepared = prepare(inputs, AT_64);
    for (const answers of ["1 0 0", "0.7 10 0", "3 200 0", "1000 -3 0"]) {
      assert.ok(engine.readAnswers(answers).ok, answers);
      assert.equal(engine.filterLoaded(), null, answers);
      const outputs = engine.filtered();
      const sums = engine.filteredSums();
      assert.deepEqual(sums, outputs.map(wholeSums), answers);
      const cross = engine.filteredCross();
      assert.deepEqual(
        cross,
        outputs.map((y, c) => crossSum(inputs[c], y)),
        answers,
      );
      assert.deepEqual(measurePrepared(prepared, inputs, outputs, sums, cross), measurePrepared(prepared, inputs, outputs), answers);
    }
  });
}
