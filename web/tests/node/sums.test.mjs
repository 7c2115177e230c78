// The filter's module sums a filtered stream as the figures do: the sums of
// its squares about 128, of its squared steps and of its products with the
// input, over a table of streams,
// equal figures.js's own (the reference wherever there is no module), on
// both builds of the module, and the figures made with them are the same.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pagePath } from "../builds.mjs";
import { noise } from "../sounds.mjs";
import { instantiate } from "../../src/common/engine.js";
import { prepare, measurePrepared, wholeSums, crossSum } from "../../src/common/figures.js";

const filled = (n, value) => new Uint8Array(n).fill(value);
// Every step the greatest there is, so that a stretch's 32-bit sums come
// closest to overflowing.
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
      // From a copy of the input, the sound held being another.
      assert.ok(engine.setReference([Uint8Array.of(4, 5, 6), stream]), name);
      assert.equal(engine.filteredCross(true)[1], crossSum(stream, stream), `${name}, from the copy`);
    }
  });

  test(`the ${unit} module's sums give the same figures over filtered output`, () => {
    const inputs = [noise(300001, 6), alternating(65537)];
    assert.ok(engine.load(inputs));
    const prepared = prepare(inputs, 64);
    for (const answers of ["1 0 0", "0.7 10 0", "3 200 0", "1000 -3 0"]) {
      assert.ok(engine.readAnswers(answers).ok, answers);
      assert.equal(engine.filterLoaded(), null, answers);
      const outputs = engine.filtered();
      const sums = engine.filteredSums();
      assert.deepEqual(sums, outputs.map(wholeSums), answers);
      const cross = engine.filteredCross();
      assert.deepEqual(cross, outputs.map((y, c) => crossSum(inputs[c], y)), answers);
      assert.deepEqual(measurePrepared(prepared, inputs, outputs, sums, cross), measurePrepared(prepared, inputs, outputs), answers);
    }
  });
}
