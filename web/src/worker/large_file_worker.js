// Holds a large file away from the page's own thread, so that the page
// answers its user while it works: the file is read here a piece at a time
// into one module's memory, and each setting filtered through a second
// module a window at a time (filtered_windows.js), so that no whole
// filtered copy is held beside the input; the page asks for what it shows
// (the columns of a view, the samples of a stretch, a slice for the
// pool's workers, the file to download) rather than holding whole copies
// of its own. Calls are answered one at a time, in order; the figures of a
// setting are worked out between them, a step at a time, so that a
// download asked meanwhile goes first. Each reply names the call it
// answers.
import { instantiate } from "../common/engine.js";
import { prepareInSteps } from "../common/slice_figures.js";
import { interleave, framesOf } from "../common/channels.js";
import { fileType, blobOf } from "../common/filtered_file.js";
import { storeFile, readable } from "../common/store.js";
import { LARGE_FILE } from "../common/worker_messages.js";
import { ruleKey, givenRule } from "../common/click_rule.js";
import { readSoundInPieces } from "../common/wav_pieces.js";
import { filterPass, outputFrames, outputPiece, outputPieces, outputColumns, settingFigures, windowPositions } from "./filtered_windows.js";

// The bytes read from the file at a time.
const READ_BYTES = 16 << 20;

// The module that holds the input, and the one each window is filtered in.
let engine = null;
let work = null;
let sound = null;
// The request whose setting was filtered last, and that setting: its runs,
// its mend and the envelope of its output.
let filteredId = null;
let setting = null;
let prepared = null;
// The column views last asked for, newest last, each with its input's
// columns: a change of setting draws them again, so that the next filter
// pass keeps what their output needs, and their input's are given again.
let recentViews = [];
const RECENT_VIEWS = 8;
// The input's bytes before and after its samples.
let frameBytes = null;
// The file last stored for a download, and its request: a second
// download of the same setting saves the same file.
let stored = null;
// The page's name for the files it stores.
let storeOwner = null;

/** @type {(call: number, message: import("../common/worker_messages.js").CallAnswer, transfer?: Transferable[]) => void} */
const reply = (call, message, transfer = []) => self.postMessage({ call, ...message }, transfer);

// Takes the samples into the module a piece at a time, split into their
// channels there; false where there is no room. The room made for a
// filtered copy beside them is never touched, so never taken.
async function takeSamples(file, read) {
  if (!engine.holdFrames(read.dataSize / read.channels, read.channels)) return false;
  const piece = READ_BYTES - (READ_BYTES % read.channels);
  for (let done = 0; done < read.dataSize; done += piece) {
    const end = Math.min(read.dataSize, done + piece);
    const data = new Uint8Array(await file.slice(read.dataAt + done, read.dataAt + end).arrayBuffer());
    if (!engine.takeFrames(data, done / read.channels)) return false;
  }
  return true;
}

/**
 * @param {import("../common/worker_messages.js").OpenCall} call
 * @returns {Promise<import("../common/worker_messages.js").Opened>}
 */
async function open({ module, file, rawRate, owner }) {
  storeOwner = owner;
  engine = await instantiate(module);
  work = await instantiate(module);
  const { sound: read, refused, head, tail } = await readSoundInPieces(file, rawRate);
  if (refused !== undefined) return { refused };
  if (!(await takeSamples(file, read))) return { room: false };
  sound = { ...read, bytes: null };
  frameBytes = { head, tail };
  return { room: true, sound };
}

// The next turn of the worker's loop: the calls that came meanwhile are
// taken first.
const nextTurn = () => new Promise((done) => setTimeout(done, 0));

// The figures of request `id` under the click rule `rule` told the page,
// worked out a step at a time, given up where another setting is filtered
// meanwhile.
async function tellFigures(id, rule) {
  await nextTurn();
  if (filteredId !== id) return;
  // The input's clicks and sums stay for the next setting under this rule,
  // even where this one is gone meanwhile.
  if (ruleKey(prepared?.rule) !== ruleKey(rule)) prepared = await prepareInSteps(engine.inputs(), rule, nextTurn);
  if (filteredId !== id) return;
  const figures = await settingFigures(work, engine.inputs(), setting, prepared, nextTurn, () => filteredId === id);
  if (!figures) return;
  // Handed over, not copied on the page's thread: a noisy file has
  // millions of clicks. The prepared clicks stay here for the next setting.
  figures.clicks = figures.clicks.map((clicks) => clicks.slice());
  const transfer = [...figures.clicks, ...figures.leftFlags].map((a) => a.buffer);
  self.postMessage(/** @satisfies {import("../common/worker_messages.js").FiguresMessage} */ ({ type: LARGE_FILE.figures, id, figures }), transfer);
}

// Filters through the runs (and the mends, where asked), window by window,
// then works out the figures under the click rule (none where it is null)
// between the calls that come after. A call without a rule is an error.
/**
 * @param {import("../common/worker_messages.js").FilterCall} call
 * @returns {import("../common/worker_messages.js").Filtered}
 */
function filter({ id, runs, rule, mend, clickMend }) {
  if (rule !== null) givenRule(rule);
  filteredId = null;
  setting = null;
  let last = 0;
  const channels = engine.inputs().length;
  const told = (done, total) => {
    const now = performance.now();
    if (now - last > 50) {
      last = now;
      self.postMessage(
        /** @satisfies {import("../common/worker_messages.js").ProgressMessage} */ ({ type: LARGE_FILE.progress, id, done: done * channels, total: total * channels }),
      );
    }
  };
  const passed = filterPass(work, engine.inputs(), runs, mend, told, { views: recentViews, clickMend });
  if (passed.message) return { id, message: passed.message };
  filteredId = id;
  setting = passed.setting;
  if (rule !== null) figures = figures.then(() => tellFigures(id, rule));
  return { id };
}

// A view of channel `channel`, frames [from, to): the samples themselves
// (with a neighbour on each side, for the window the plot draws about
// each sample) where `detailed`, else `count` columns; the output's only
// where it is the filtered copy of `id`.
/**
 * @param {import("../common/worker_messages.js").ViewCall} call
 * @returns {import("../common/worker_messages.js").SamplesView | import("../common/worker_messages.js").ColumnsView}
 */
function view({ id, channel, from, to, count, detailed }) {
  const withOutput = filteredId === id;
  const inputs = engine.inputs();
  if (detailed) {
    const at = Math.max(0, from - 1);
    const end = Math.min(inputs[channel].length, to + 1);
    return {
      at,
      length: inputs[channel].length,
      input: inputs[channel].slice(at, end),
      output: withOutput ? outputFrames(work, inputs, setting, [channel], at, end)[0] : null,
    };
  }
  const same = (v) => v.channel === channel && v.from === from && v.to === to && v.count === count;
  const input = recentViews.find(same)?.input ?? engine.columns(false, channel, from, to, count);
  recentViews = [...recentViews.filter((v) => !same(v)), { channel, from, to, count, input }].slice(-RECENT_VIEWS);
  return {
    input,
    output: withOutput ? outputColumns(work, inputs, setting, channel, from, to, count) : null,
  };
}

// Frames [from, to) of every channel, to play.
/**
 * @param {import("../common/worker_messages.js").StretchCall} call
 * @returns {import("../common/worker_messages.js").Stretch}
 */
function stretch({ id, from, to }) {
  const all = engine.inputs();
  const inputs = all.map((s) => s.slice(from, to));
  const outputs =
    filteredId === id
      ? outputFrames(
          work,
          all,
          setting,
          all.map((_, c) => c),
          from,
          to,
        )
      : null;
  return { inputs, outputs };
}

// Frames [from, to) of every channel's input, for one of the pool's workers, in the
// buffers of `spare` where it comes with them.
/** @type {(call: import("../common/worker_messages.js").SliceCall) => import("../common/worker_messages.js").Slice} */
const slice = ({ from, to, spare }) => ({ inputs: framesOf(engine.inputs(), from, to, spare) });

// The file to download for request `id`: on the browser's disk where it
// lets the page keep files there, else a Blob in its memory; none where
// another setting was filtered since, or the browser has no room. Either
// way its samples are filtered again, a window at a time.
/**
 * @param {import("../common/worker_messages.js").FileCall} call
 * @returns {Promise<import("../common/worker_messages.js").FileAnswer>}
 */
async function file({ id }) {
  if (filteredId !== id) return { blob: null };
  if (stored?.id === id) return { blob: stored.file };
  const pieces = () => outputPieces(work, engine.inputs(), setting, frameBytes.head, frameBytes.tail, interleave);
  const size = frameBytes.head.length + sound.dataSize + frameBytes.tail.length;
  const kept = await storeFile(storeOwner, pieces, size, stored?.file.name ?? null);
  if (kept) {
    stored = { id, file: kept };
    return { blob: kept };
  }
  const blob = blobOf(pieces(), fileType(sound));
  return (await readable(blob)) ? { blob } : { blob: null, room: false };
}

// Piece `at` of the file to download for request `id`, filtered as it is
// asked for and copied out of the module's memory, so that it can be
// handed over; none where another setting was filtered since.
/**
 * @param {import("../common/worker_messages.js").PieceCall} call
 * @returns {import("../common/worker_messages.js").Piece}
 */
function piece({ id, at }) {
  if (filteredId !== id) return { piece: null };
  const made = outputPiece(work, engine.inputs(), setting, frameBytes.head, frameBytes.tail, interleave, at);
  return { piece: made.piece.slice(), last: made.last };
}

// The samples the mend of clicks takes under the call's rule, each
// channel's found a window at a time.
/** @type {(call: import("../common/worker_messages.js").PositionsCall) => import("../common/worker_messages.js").Positions} */
const positions = ({ rule }) => ({ positions: windowPositions(engine.inputs(), givenRule(rule)) });

/**
 * Each call's answer, from the call of its type.
 * @type {{ [T in import("../common/worker_messages.js").ToLargeFileWorker["type"]]: (call: Extract<import("../common/worker_messages.js").ToLargeFileWorker, { type: T }>) => import("../common/worker_messages.js").Answers[T] | Promise<import("../common/worker_messages.js").Answers[T]> }}
 */
const CALLS = { open, filter, view, stretch, slice, file, piece, positions };

// One call at a time, in the order they came: reading a file waits for its
// bytes, and what comes after it waits for the file. The figures wait for
// nothing but each other.
let queue = Promise.resolve();
let figures = Promise.resolve();

/** @param {import("../common/worker_messages.js").ToLargeFileWorker} data */
async function answer(data) {
  /** @type {import("../common/worker_messages.js").CallAnswer} */
  let answered;
  try {
    // CALLS holds each type's own call, so that `data` is the one it takes.
    answered = await /** @type {(call: import("../common/worker_messages.js").ToLargeFileWorker) => import("../common/worker_messages.js").CallAnswer} */ (CALLS[data.type])(
      data,
    );
  } catch (error) {
    answered = { error: /** @type {Error} */ (error).message };
  }
  const transfer = [];
  // Whichever of a view's and a stretch's streams, or a piece, the answer holds.
  const streams = /** @type {{ input?: unknown, output?: unknown, piece?: unknown, inputs?: unknown[], outputs?: unknown[] | null }} */ (answered);
  for (const part of [streams.input, streams.output, streams.piece, ...(streams.inputs ?? []), ...(streams.outputs ?? [])]) {
    if (part instanceof Uint8Array) transfer.push(part.buffer);
  }
  reply(data.call, answered, transfer);
}

/** @param {MessageEvent<import("../common/worker_messages.js").ToLargeFileWorker>} event */
self.onmessage = ({ data }) => {
  queue = queue.then(() => answer(data));
};
