// The clicks in view, counted from the page's index of a channel (found in
// slices, kept as counts per bucket), against the figures' findClicks on the
// whole channel, for views across slice and bucket ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createClickIndex } from "../../src/page/summary.js";
import { findClicks } from "../../src/common/figures.js";
import { noise, toneWithClicks } from "../sounds.mjs";

const indexOf = (samples, rule) =>
  new Promise((done) => {
    const index = createClickIndex(
      () => samples,
      rule,
      () => done(index),
    );
  });

// Click heights low and high, and roughness below and above the page's 6.
const RULES = [
  { height: 1, roughness: 6 },
  { height: 64, roughness: 6 },
  { height: 200, roughness: 6 },
  { height: 1, roughness: 2.5 },
  { height: 30, roughness: 15 },
];

const SOUNDS = [
  ["noise", noise((1 << 20) + 5000, 7)],
  ["a tone with clicks", toneWithClicks((1 << 20) + 3)],
  ["three samples", Uint8Array.of(128, 255, 128)],
  ["two samples", Uint8Array.of(0, 255)],
];

test("the clicks in view are the clicks findClicks finds in the whole channel", async () => {
  for (const [what, samples] of SOUNDS) {
    for (const rule of RULES) {
      const all = findClicks(samples, rule);
      const index = await indexOf(samples, rule);
      const n = samples.length;
      const views = [
        [0, n],
        [0, 1],
        [1, 2],
        [4095, 4097],
        [4096, 8192],
        [4000, 20000],
        [(1 << 20) - 3, (1 << 20) + 3],
        [n - 5, n],
        [12345, n - 17],
      ];
      for (const [from, to] of views.filter(([a, b]) => a >= 0 && b <= n && a < b)) {
        const want = all.filter((i) => i >= from && i < to).length;
        assert.equal(index.count(from, to), want, `${what}, height ${rule.height}, roughness ${rule.roughness}, ${from}–${to}`);
      }
    }
  }
});

// A rule with a part missing would find no clicks at all without a word:
// it is refused instead, wherever clicks are looked for.
test("clicks are never found without a whole click rule", () => {
  const samples = toneWithClicks(5000);
  for (const rule of [undefined, null, 64, { height: 64 }, { roughness: 6 }, { height: 64, roughness: 0 }]) {
    assert.throws(() => findClicks(samples, rule), /no click rule/, JSON.stringify(rule));
  }
});
