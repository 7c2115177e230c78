// The runs a setting makes: one, or two where the second run goes over the
// first one's output, as the README's recipe for quieter and fewer clicks
// does with a file in between; and after the last, where asked, the
// README's mend of the blocks' last bytes. Each run's answers are read as
// plim reads them; the engine filters the sound it holds with each in turn.
import { BLOCK_SIZE } from "./blocks.js";
import { answersText } from "./commands.js";
import { mendClicks } from "./click_mend.js";

// The answers of the runs as a list: the first, then the second if on.
export const runAnswers = (first, second) => (second === null ? [first] : [first, second]);

// Filters the sound the engine holds through every run: the first over the
// input, the next over the first one's output, in place; then the mend of
// the blocks' last bytes (`mend`, its answers) and the mend of clicks
// (`clickMend`, click_mend.js), where asked. `progress(done, total)` counts
// both runs' bytes. Returns null, or the program's words where a run would
// stop.
/**
 * @param {((done: number, total: number) => void) | null} [progress]
 * @param {string | null} [mend]
 * @param {import("./click_mend.js").ClickMend | null} [clickMend]
 */
export function filterRuns(engine, runs, progress = null, mend = null, clickMend = null) {
  const count = runs.length + (mend ? 1 : 0);
  const tell = (k) => progress && ((done, total) => progress(k * total + done, count * total));
  for (let k = 0; k < runs.length; k++) {
    const read = engine.readAnswers(runs[k]);
    if (!read.ok) return read.message;
    const message = k === 0 ? engine.filterLoaded(tell(0)) : filterAgain(engine, tell(k));
    if (message) return message;
  }
  const message = mend ? mendBlockEnds(engine, mend, tell(runs.length)) : null;
  if (!message && clickMend) mendClicks(engine, clickMend);
  return message;
}

// The answers of the mend after a last run read as `lastRead`: factor 1 at
// that run's limit.
export const mendAnswers = (lastRead) => answersText(1, lastRead.limit);

// The bytes from one block end to the next in the stream the mend runs
// over: a multiple of 4 apart, so that no block end's byte lands on a
// block's last byte (19999 is not one).
const ENDS_APART = 4;

// The README's recipe for the blocks' last bytes, over the output held: a
// run with `answers` over each stream with one byte (128) put in front,
// from which only the bytes at the blocks' ends (19999, 39999, …, not a
// stream's last byte) are taken, written in place. Shifted, each of those
// bytes is the first of a block, whose output depends on itself and its two
// neighbours alone; so the run goes over each with its two neighbours only
// (ENDS_APART bytes to each, so that none falls on a block's last byte,
// which is its own reference), rather than over the whole stream. Returns
// null, or the program's words where the run would stop.
export function mendBlockEnds(engine, answers, progress) {
  const read = engine.readAnswers(answers);
  if (!read.ok) return read.message;
  const total = engine.filtered().reduce((sum, s) => sum + s.length, 0);
  let done = 0;
  for (let c = 0; c < engine.filtered().length; c++) {
    const ends = blockEnds(engine.filtered()[c]);
    const message = engine.filterStream(ends.around, ends.around);
    if (message) return message;
    // Taken afresh: the run may have grown the module's memory.
    const out = engine.filtered()[c];
    ends.at.forEach((at, k) => (out[at] = ends.around[ENDS_APART * k + 1]));
    done += out.length;
    if (progress) progress(done, total);
  }
  return null;
}

// The blocks' ends of `stream` that the mend takes (not its last byte),
// and each with the bytes either side of it, ENDS_APART bytes apart.
function blockEnds(stream) {
  const at = [];
  for (let k = BLOCK_SIZE - 1; k <= stream.length - 2; k += BLOCK_SIZE) at.push(k);
  const around = new Uint8Array(ENDS_APART * at.length);
  at.forEach((k, n) => around.set(stream.subarray(k - 1, k + 2), ENDS_APART * n));
  return { at, around };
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
