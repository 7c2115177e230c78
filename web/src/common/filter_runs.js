// The runs a setting makes: one, or two where the second run goes over the
// first one's output, as the README's recipe for quieter and fewer clicks
// does with a file in between; and after the last, where asked, the
// README's mend of the blocks' last bytes. Each run's answers are read as
// plim reads them; the engine filters the sound it holds with each in turn.
import { BLOCK_SIZE } from "./blocks.js";
import { answersText } from "./commands.js";

// The answers of the runs as a list: the first, then the second if on.
export const runAnswers = (first, second) => (second === null ? [first] : [first, second]);

// Filters the sound the engine holds through every run: the first over the
// input, the next over the first one's output, in place. `progress(done,
// total)` counts both runs' bytes. Returns null, or the program's words
// where a run would stop.
/** @param {any} engine @param {string[]} runs @param {any} [progress] @param {string | null} [mend] */
export function filterRuns(engine, runs, progress, mend = null) {
  const count = runs.length + (mend ? 1 : 0);
  const tell = (k) => progress && ((done, total) => progress(k * total + done, count * total));
  for (let k = 0; k < runs.length; k++) {
    const read = engine.readAnswers(runs[k]);
    if (!read.ok) return read.message;
    const message = k === 0 ? engine.filterLoaded(tell(0)) : filterAgain(engine, tell(k));
    if (message) return message;
  }
  return mend ? mendBlockEnds(engine, mend, tell(runs.length)) : null;
}

// The answers of the mend after a last run read as `lastRead`: factor 1 at
// that run's limit.
export const mendAnswers = (lastRead) => answersText(1, lastRead.limit);

// The README's recipe for the blocks' last bytes, over the output held: a
// run with `answers` over each stream with one byte (128) put in front,
// from which only the bytes at the blocks' ends (19999, 39999, …, not a
// stream's last byte) are taken, written in place. Returns null, or the
// program's words where the run would stop.
export function mendBlockEnds(engine, answers, progress) {
  const read = engine.readAnswers(answers);
  if (!read.ok) return read.message;
  const total = engine.filtered().reduce((sum, s) => sum + s.length, 0);
  let done = 0;
  for (let c = 0; c < engine.filtered().length; c++) {
    const shifted = shiftedCopy(engine.filtered()[c]);
    const message = engine.filterStream(shifted, shifted);
    if (message) return message;
    // Taken afresh: the run may have grown the module's memory.
    const out = engine.filtered()[c];
    for (let at = BLOCK_SIZE - 1; at <= out.length - 2; at += BLOCK_SIZE) out[at] = shifted[at + 1];
    done += out.length;
    if (progress) progress(done, total);
  }
  return null;
}

// The room for a window's shifted copy, kept from mend to mend: a worker
// mends a window at every setting it tries, and a copy made anew each time
// would leave tens of MiB behind it before the collector came. A longer
// stream (a whole sound held on the page) gets a copy of its own.
const KEPT_SHIFTED = 4 << 20;
let shiftedRoom = new Uint8Array(0);

// `stream` with one byte (128) put in front.
function shiftedCopy(stream) {
  const length = stream.length + 1;
  if (length > KEPT_SHIFTED) return withFront(new Uint8Array(length), stream);
  if (shiftedRoom.length < length) shiftedRoom = new Uint8Array(length);
  return withFront(shiftedRoom.subarray(0, length), stream);
}

function withFront(shifted, stream) {
  shifted[0] = 128;
  shifted.set(stream, 1);
  return shifted;
}

// The run over the output held, each stream from a run's start, as a file
// given to plim again.
function filterAgain(engine, progress) {
  const streams = engine.filtered();
  const total = streams.reduce((sum, s) => sum + s.length, 0);
  let done = 0;
  for (let c = 0; c < streams.length; c++) {
    const stream = engine.filtered()[c];
    const message = engine.filterStream(stream, stream);
    if (message) return message;
    done += stream.length;
    if (progress) progress(done, total);
  }
  return null;
}

// The README's recipe for the setting F/L: F at limit 255, then 1 at L.
export const splitRun = (factor, limit) => ({ first: { factor, limit: "255" }, second: { factor: "1", limit } });
