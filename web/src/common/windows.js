// Windows of whole blocks over a sound: the filter's output at a frame
// depends only on its own block of the input and the byte before it (a
// mend's on a byte or two about a block's end), so that a stretch of
// frames filtered with a whole block more on either side (where the sound
// goes on) comes out as the whole sound's does over the stretch itself.
// The workers filter a large sound a window at a time through a module of
// a few MiB, rather than beside a whole filtered copy of it.
import { BLOCK_SIZE } from "./blocks.js";

// The blocks of a window's core: its filtered copy, with the margins, a
// little over 1.3 MB.
export const WINDOW_BLOCKS = 64;

// The window about frames [from, to) of a sound of `frames` frames: its
// core, and the stretch to filter [at, end), from the start of the block
// before the core's first to the end of the block after its last.
export function windowAround(frames, from, to) {
  const at = Math.max(0, (Math.floor(from / BLOCK_SIZE) - 1) * BLOCK_SIZE);
  const end = Math.min(frames, (Math.ceil(to / BLOCK_SIZE) + 1) * BLOCK_SIZE);
  return { from, to, at, end };
}

// The windows whose cores cut frames [from, to) at whole blocks, each of
// `blocks` blocks or fewer, in order.
export function windowsOver(frames, from, to, blocks = WINDOW_BLOCKS) {
  const windows = [];
  const step = blocks * BLOCK_SIZE;
  for (let start = from; start < to;) {
    const next = Math.min(to, (Math.floor(start / step) + 1) * step);
    windows.push(windowAround(frames, start, next));
    start = next;
  }
  return windows;
}

// The number of windows of `blocks` blocks over a whole sound of `frames`
// frames, at least one.
export const windowCount = (frames, blocks) => Math.max(1, Math.ceil(frames / (blocks * BLOCK_SIZE)));

// Frames [at, end) of every channel of `inputs`, as views of them.
export const windowOf = (inputs, { at, end }) => inputs.map((s) => s.subarray(at, end));
