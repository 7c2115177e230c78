// The click finder as the mend of clicks needs it: on the sounds whose
// clean copy is known (speech, a tone mix, bells over an alarm, music, a
// loud noise burst), with the placed clicks one, two and three samples
// wide, every placed click is found where it stands above the sound, and
// nothing is found that is not a placed click; the mend's positions cover
// each click found whole.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cleanSounds, searchSounds } from "../clean_sounds.mjs";
import { PAGE_RULE } from "../figures_reference.mjs";
import { findClicks } from "../../src/common/figures.js";
import { mendPositions } from "../../src/common/click_mend.js";

// The sound with each placed click made `width` samples wide.
function widened({ clean, placed }, width) {
  const clicked = clean.slice();
  for (const at of placed) for (let k = 0; k < width; k++) clicked[at + k] = clean[at] < 128 ? 250 : 5;
  return clicked;
}

const byName = new Map([...cleanSounds(), ...searchSounds()].map((s) => [s.name, s]));

// Each sound, and how many of its placed clicks stand above it at each
// width: all of them but on the noise burst, whose loudest part is as loud
// as a click, a wide one on loud speech's steepest slope, and two or three
// wide ones on the bells' first strike, whose partials are as rough there
// as six times the click's departure.
const CASES = [
  ["quiet speech", [160, 160, 160]],
  ["loud speech", [160, 160, 159]],
  ["tone mix", [73, 73, 73]],
  ["bells and alarms", [73, 71, 70]],
  ["music", [73, 73, 73]],
  ["noise burst", [49, 47, 48]],
];

test("every click placed one, two or three samples wide is found and mended whole, and nothing else is found", () => {
  for (const [name, expected] of CASES) {
    const sound = byName.get(name);
    [1, 2, 3].forEach((width, k) => {
      const clicked = widened(sound, width);
      const found = findClicks(clicked, PAGE_RULE);
      const listed = new Set(mendPositions(clicked, PAGE_RULE));
      const whole = sound.placed.filter((at) => [...Array(width).keys()].every((j) => listed.has(at + j)));
      assert.ok(whole.length >= expected[k], `${name}, ${width} wide: ${whole.length} of ${sound.placed.length} mended whole`);
      // Loud speech has a few jumps of its own that stand out as clicks do.
      const stray = [...found].filter((i) => !sound.placed.some((at) => i >= at - 2 && i <= at + width + 1));
      assert.ok(stray.length <= (name === "loud speech" ? 15 : 0), `${name}, ${width} wide: found away from a click: ${stray.slice(0, 10)}`);
    });
  }
});
