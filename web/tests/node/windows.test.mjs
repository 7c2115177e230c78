// The windows a large sound is filtered through: their cores cut a stretch
// at whole blocks with nothing left out or taken twice, each held with a
// whole block more either side where the sound goes on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { BLOCK_SIZE } from "../../src/common/blocks.js";
import { windowAround, windowsOver } from "../../src/common/windows.js";

test("the windows' cores cut a stretch at whole blocks, each held with a block either side", () => {
  const B = BLOCK_SIZE;
  const cases = [
    // frames, from, to, blocks a window
    [10 * B, 0, 10 * B, 4],
    [10 * B + 7, 0, 10 * B + 7, 4],
    [10 * B + 7, 3 * B, 10 * B + 7, 64],
    [5, 0, 5, 64],
    [100 * B, 17 * B, 33 * B, 8],
    [100 * B, 12345, 4 * B + 99, 1],
  ];
  for (const [frames, from, to, blocks] of cases) {
    const windows = windowsOver(frames, from, to, blocks);
    const label = `${frames} frames [${from}, ${to}) by ${blocks}`;
    assert.equal(windows[0].from, from, label);
    assert.equal(windows.at(-1).to, to, label);
    windows.forEach((w, k) => {
      if (k > 0) assert.equal(w.from, windows[k - 1].to, label);
      if (k + 1 < windows.length) assert.equal(w.to % (blocks * B), 0, label);
      assert.ok(w.to - w.from <= blocks * B, label);
      assert.equal(w.at % B, 0, label);
      assert.ok(w.at === 0 || w.at <= w.from - B, `${label}: a block before ${w.from}`);
      assert.ok(w.end === frames || w.end >= w.to + B, `${label}: a block after ${w.to}`);
      assert.ok(w.end - w.at <= (blocks + 3) * B, label);
    });
  }
});

test("a window about a stretch within one block reaches the blocks either side", () => {
  assert.deepEqual(windowAround(10 * BLOCK_SIZE, 3 * BLOCK_SIZE + 5, 3 * BLOCK_SIZE + 9), {
    from: 3 * BLOCK_SIZE + 5,
    to: 3 * BLOCK_SIZE + 9,
    at: 2 * BLOCK_SIZE,
    end: 5 * BLOCK_SIZE,
  });
});
