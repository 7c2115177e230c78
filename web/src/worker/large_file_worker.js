// Holds and filters a large file away from the page's own thread, so that
// the page answers its user while it works: the file is read here a piece
// at a time into the module's memory, beside room for its filtered copy,
// and the page asks for what it shows (the columns of a view, the samples
// of a stretch, a slice for the sweep's workers, the file to download)
// rather than holding whole copies of its own. Calls are answered one at a
// time, in order; the figures of a setting are worked out between them, a
// step at a time, so that a download asked meanwhile goes first. Each reply
// names the call it answers.
import { instantiate } from "../common/engine.js";
import { measurePrepared } from "../common/figures.js";
import { prepareInSteps } from "../common/slice_figures.js";
import { filterRuns } from "../common/filter_runs.js";
import { takeSound } from "../common/wav.js";
import { fileType, soundBlob, soundPieces } from "../common/filtered_file.js";
import { storeFile, readable } from "../common/store.js";
import { BACKGROUND } from "../common/worker_messages.js";

// The bytes read from the file at a time.
const READ_BYTES = 16 << 20;

let engine = null;
let sound = null;
// The request whose filtered copy the module holds, or null.
let filteredId = null;
let prepared = null;
// The input's bytes before and after its samples.
let frameBytes = null;
// The file last stored for a download, and its request: a second
// download of the same setting saves the same file.
let stored = null;
// The page's name for the files it stores.
let storeOwner = null;

const reply = (call, message, transfer = []) => self.postMessage({ call, ...message }, transfer);

// The sound of `file` as takeSound reads it, from its first bytes alone
// where it is raw (no header to walk), else from the whole file, whose
// samples are then taken from the bytes read rather than read again.
async function readHeader(file, rawRate) {
  const first = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  if (new TextDecoder().decode(first) === "RIFF") {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return { ...takeSound(bytes, file.name, rawRate), bytes };
  }
  const { sound: head, refused } = takeSound(first, file.name, rawRate);
  return refused ? { refused } : { sound: { ...head, bytes: null, dataSize: file.size }, bytes: null };
}

// Takes the samples into the module a piece at a time, split into their
// channels there; false where there is no room.
async function takeSamples(file, read, bytes) {
  if (!engine.holdFrames(read.dataSize / read.channels, read.channels)) return false;
  const piece = READ_BYTES - (READ_BYTES % read.channels);
  for (let done = 0; done < read.dataSize; done += piece) {
    const end = Math.min(read.dataSize, done + piece);
    const data = bytes
      ? bytes.subarray(read.dataAt + done, read.dataAt + end)
      : new Uint8Array(await file.slice(read.dataAt + done, read.dataAt + end).arrayBuffer());
    if (!engine.takeFrames(data, done / read.channels)) return false;
  }
  return true;
}

async function open({ module, file, rawRate, owner }) {
  storeOwner = owner;
  engine = await instantiate(module);
  const { sound: read, refused, bytes } = await readHeader(file, rawRate);
  if (refused) return { refused };
  if (!(await takeSamples(file, read, bytes))) return { room: false };
  // Only the bytes around the samples are kept, for the download.
  const head = bytes ? bytes.slice(0, read.dataAt) : new Uint8Array(0);
  const tail = bytes ? bytes.slice(read.dataAt + read.dataSize) : new Uint8Array(0);
  sound = { ...read, bytes: null };
  frameBytes = { head, tail };
  return { room: true, sound };
}

// The next turn of the worker's loop: the calls that came meanwhile are
// taken first.
const nextTurn = () => new Promise((done) => setTimeout(done, 0));

// The figures of request `id` at click height `height`, a step at a time,
// given up where another setting is filtered meanwhile.
async function figuresOf(id, height) {
  await nextTurn();
  if (filteredId !== id) return;
  // The input's clicks and sums stay for the next setting at this height,
  // even where this one is gone meanwhile.
  if (prepared?.height !== height) prepared = await prepareInSteps(engine.inputs(), height, nextTurn);
  if (filteredId !== id) return;
  const figures = measurePrepared(prepared, engine.inputs(), engine.filtered(), engine.filteredSums(), engine.filteredCross());
  // Handed over, not copied on the page's thread: a noisy file has
  // millions of clicks. The prepared clicks stay here for the next setting.
  figures.clicks = figures.clicks.map((clicks) => clicks.slice());
  const transfer = [...figures.clicks, ...figures.leftFlags].map((a) => a.buffer);
  self.postMessage({ type: BACKGROUND.figures, id, figures }, transfer);
}

// Filters through the runs (and the mend, where asked), then works out the
// figures for the click height (none where it is null) between the calls
// that come after.
function filter({ id, runs, height, mend }) {
  filteredId = null;
  let last = 0;
  const message = filterRuns(engine, runs, (done, total) => {
    const now = performance.now();
    if (now - last > 50) {
      last = now;
      self.postMessage({ type: BACKGROUND.progress, id, done, total });
    }
  }, mend);
  if (message) return { id, message };
  filteredId = id;
  if (height !== null) figures = figures.then(() => figuresOf(id, height));
  return { id };
}

// A view of channel `channel`, frames [from, to): the samples themselves
// (with a neighbour on each side, for the windows) where `detailed`, else
// `count` columns; the output's only where it is the filtered copy of `id`.
function view({ id, channel, from, to, count, detailed }) {
  const withOutput = filteredId === id;
  if (detailed) {
    const at = Math.max(0, from - 1);
    const end = Math.min(engine.inputs()[channel].length, to + 1);
    return {
      at,
      length: engine.inputs()[channel].length,
      input: engine.inputs()[channel].slice(at, end),
      output: withOutput ? engine.filtered()[channel].slice(at, end) : null,
    };
  }
  return {
    input: engine.columns(false, channel, from, to, count),
    output: withOutput ? engine.columns(true, channel, from, to, count) : null,
  };
}

// Frames [from, to) of every channel, to play.
function stretch({ id, from, to }) {
  const inputs = engine.inputs().map((s) => s.slice(from, to));
  const outputs = filteredId === id ? engine.filtered().map((s) => s.slice(from, to)) : null;
  return { inputs, outputs };
}

// Frames [from, to) of every channel's input, for a sweep's worker.
const slice = ({ from, to }) => ({ inputs: engine.inputs().map((s) => s.slice(from, to)) });

// The file to download for request `id`: on the browser's disk where it
// lets the page keep files there, else a Blob in its memory; none where
// the module holds another setting's copy, or the browser has no room.
async function file({ id }) {
  if (filteredId !== id) return { blob: null };
  if (stored?.id === id) return { blob: stored.file };
  const pieces = () => soundPieces(frameBytes.head, engine.filtered(), frameBytes.tail);
  const size = frameBytes.head.length + sound.dataSize + frameBytes.tail.length;
  const kept = await storeFile(storeOwner, pieces, size, stored?.file.name ?? null);
  if (kept) {
    stored = { id, file: kept };
    return { blob: kept };
  }
  const blob = soundBlob(frameBytes.head, engine.filtered(), frameBytes.tail, fileType(sound));
  return (await readable(blob)) ? { blob } : { blob: null, room: false };
}

const CALLS = { open, filter, view, stretch, slice, file };

// One call at a time, in the order they came: reading a file waits for its
// bytes, and what comes after it waits for the file. The figures wait for
// nothing but each other.
let queue = Promise.resolve();
let figures = Promise.resolve();

async function answer(data) {
  let answered;
  try {
    answered = await CALLS[data.type](data);
  } catch (error) {
    answered = { error: error.message };
  }
  const transfer = [];
  for (const part of [answered.input, answered.output, ...(answered.inputs ?? []), ...(answered.outputs ?? [])]) {
    if (part instanceof Uint8Array) transfer.push(part.buffer);
  }
  reply(data.call, answered, transfer);
}

self.onmessage = ({ data }) => {
  queue = queue.then(() => answer(data));
};
