// The lanes of the search of every file: as many as the cores for small
// files, fewer for large ones, never none, and never more cores taken
// than the machine has.
import { test } from "node:test";
import assert from "node:assert/strict";
import { lanesFor } from "../../src/page/every_file_search.js";

const KiB = 1024;
const MiB = 1024 * KiB;

test("the lanes follow the largest file: a lane for each core where files are small, one with every core for the largest", () => {
  const cases = [
    // cores, largest file, lanes, cores of each
    [15, 100 * KiB, 15, 1],
    [15, 0, 15, 1],
    [2, 100 * KiB, 2, 1],
    [15, 30 * MiB, 1, 15],
    [15, 200 * MiB, 1, 15],
    [1, 30 * MiB, 1, 1],
  ];
  for (const [cores, largest, lanes, each] of cases) assert.deepEqual(lanesFor(cores, largest), { lanes, cores: each }, `${cores} cores, ${largest} bytes`);
});

test("the lanes never take more cores than the machine has, and fewer lanes come with larger files", () => {
  for (const cores of [1, 2, 4, 7, 15, 16]) {
    let before = Infinity;
    for (let largest = 0; largest <= 64 * MiB; largest += 256 * KiB) {
      const { lanes, cores: each } = lanesFor(cores, largest);
      assert.ok(lanes >= 1 && each >= 1 && lanes * each <= cores, `${cores} cores, ${largest} bytes: ${lanes} × ${each}`);
      assert.ok(lanes <= before, `${cores} cores, ${largest} bytes`);
      before = lanes;
    }
  }
});
