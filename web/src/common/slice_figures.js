// The figures of a setting (figures.js) worked out in parts, one part for
// each slice of whole blocks of the sound, and the parts added into the
// figures of the whole: the pool's workers each hold a slice, not the
// sound. A slice is held with a margin either side (a block, or up to the
// stream's end), so that the clicks near its edges, and the output about
// them, are those of the whole file; each sample, pair of samples and click
// counts in the one slice whose core [from, to) holds it (a pair (i − 1, i)
// where i is). Every sum is of whole numbers but the clicks' leftovers, so
// that the figures are those of the whole file to the last digit shown.
import { findClicks, addInputPart, addOutputPart, addLevelPart, LEVEL_REACH } from "./figures.js";
import { emptyPart, addPart, addedParts, figuresFrom, levelFrom } from "./figure_table.js";

// The reach of a click's neighbourhood into the slice next to it.
export const NEAR = LEVEL_REACH + 1;

// What the figures need of a slice's input `inputs` (each channel's stream
// with its margins), its core frames [from, to), under the click rule `rule`:
// the clicks that reach the core and those in it, and the input's part of
// the core.
export function prepareSlice(inputs, rule, from, to) {
  const channels = inputs.map((x) => {
    const near = findClicks(x, rule).filter((i) => i >= from - NEAR && i < to + NEAR);
    return { near, own: near.filter((i) => i >= from && i < to) };
  });
  const part = addInputPart(Object.assign(emptyPart(), { rule }), inputs, channels, from, to);
  return { rule, from, to, channels, part };
}

// How far before and after a stretch the click finder looks (its roughness
// reach and each sample's neighbours), with the reach of the clicks near it.
const FINDER_REACH = 64;

function concatenated(pieces) {
  const whole = new Int32Array(pieces.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    whole.set(p, at);
    at += p.length;
  }
  return whole;
}

// figures.js's prepare(inputs, rule), a stretch of `frames` at a time,
// awaiting `between()` after each, so that other work goes ahead of it.
export async function prepareInSteps(inputs, rule, between, frames = 1 << 22) {
  const n = inputs.length > 0 ? inputs[0].length : 0;
  const found = inputs.map(() => []);
  const part = emptyPart();
  for (let from = 0; from < n; from += frames) {
    const to = Math.min(n, from + frames);
    const at = Math.max(0, from - FINDER_REACH);
    const end = Math.min(n, to + FINDER_REACH);
    const slice = prepareSlice(
      inputs.map((x) => x.subarray(at, end)),
      rule,
      from - at,
      to - at,
    );
    addPart(part, slice.part);
    slice.channels.forEach(({ own }, c) => found[c].push(own.map((i) => i + at)));
    await between();
  }
  return { rule, channels: found.map((pieces) => ({ clicks: concatenated(pieces) })), part };
}

// The module's sums over filtered stream `c`'s core, as figures.js's
// addOutputPart takes them: { squares, steps } with the step into the
// core's first sample, and the cross sum with its input.
export function coreSums(engine, c, from, to) {
  const [squares, steps] = engine.rangeSums(c, Math.max(0, from - 1), to);
  const before = from > 0 ? engine.filtered()[c][from - 1] - 128 : 0;
  return { squares: squares - before * before, steps, cross: engine.rangeCross(c, from, to) };
}

// The sums of output c's core: those given, or the module's.
const coreOf = (prepared, engine, sums) => (c) => sums?.[c] ?? coreSums(engine, c, prepared.from, prepared.to);

// The part of the level alone of the slice held by `engine`, filtered, for
// the search of a factor. `sums`, where given, are the core's sums
// engine.filterSummed gave.
export function levelPart(prepared, engine, sums = null) {
  const { from, to, channels } = prepared;
  return addLevelPart(addPart(emptyPart(), prepared.part), engine.filtered(), channels, from, to, coreOf(prepared, engine, sums));
}

// The part of the figures of the slice held by `engine`, filtered, against
// its input `inputs` (the module's sound). `sums`, where given, are the
// core's sums engine.filterSummed gave.
export function slicePart(prepared, engine, inputs, sums = null) {
  const { from, to, channels } = prepared;
  const part = addPart(Object.assign(emptyPart(), { rule: prepared.rule }), prepared.part);
  return addOutputPart(part, engine.filtered(), inputs, channels, from, to, coreOf(prepared, engine, sums));
}

// The level kept of the whole from its slices' levelPart, or null.
export const levelOf = (parts) => levelFrom(addedParts(parts, null));

// The figures of the whole from its slices' slicePart, as figures.js's
// measurePrepared gives them (without the clicks themselves).
export const figuresOf = (parts) => figuresFrom(addedParts(parts, parts[0].rule), parts[0].rule);
