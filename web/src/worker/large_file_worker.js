// Holds and filters a large file away from the page's own thread, so that
// the page answers its user while it works: the file is read and its chunks
// walked here, its samples taken once into the module's memory beside their
// filtered copy, and the page asks for what it shows (the columns of a view,
// the samples of a stretch, the file to download) rather than holding whole
// copies of its own. Each reply names the call it answers.
import { instantiate } from "../common/engine.js";
import { prepare, measurePrepared } from "../common/figures.js";
import { filterRuns } from "../common/filter_runs.js";
import { takeSound } from "../common/wav.js";
import { fileType, soundBlob, soundPieces } from "../common/filtered_file.js";
import { storeFile, readable } from "../common/store.js";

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

async function open({ module, file, rawRate, owner }) {
  storeOwner = owner;
  engine = await instantiate(module);
  let bytes = new Uint8Array(await file.arrayBuffer());
  const { sound: read, refused } = takeSound(bytes, file.name, rawRate);
  if (refused) return { refused };
  const data = bytes.subarray(read.dataAt, read.dataAt + read.dataSize);
  if (!engine.loadFrames(data, read.channels)) return { room: false };
  // Only the bytes around the samples are kept, for the download.
  const head = bytes.slice(0, read.dataAt);
  const tail = bytes.slice(read.dataAt + read.dataSize);
  bytes = null;
  sound = { ...read, bytes: null };
  frameBytes = { head, tail };
  return { room: true, sound };
}

// Filters through the runs (and the mend, where asked), then works out the
// figures for the click height (none where it is null).
function filter({ id, runs, height, mend, call }) {
  filteredId = null;
  let last = 0;
  const message = filterRuns(engine, runs, (done, total) => {
    const now = performance.now();
    if (now - last > 50) {
      last = now;
      self.postMessage({ type: "progress", id, done, total });
    }
  }, mend);
  if (message) return { id, message };
  filteredId = id;
  reply(call, { id });
  if (height === null) return null;
  if (prepared?.height !== height) prepared = prepare(engine.inputs(), height);
  const figures = measurePrepared(prepared, engine.inputs(), engine.filtered(), engine.filteredSums(), engine.filteredCross());
  // Handed over, not copied on the page's thread: a noisy file has
  // millions of clicks. The prepared clicks stay here for the next setting.
  figures.clicks = figures.clicks.map((clicks) => clicks.slice());
  const transfer = [...figures.clicks, ...figures.leftFlags].map((a) => a.buffer);
  self.postMessage({ type: "figures", id, figures }, transfer);
  return null;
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

const CALLS = { open, filter, view, stretch, file };

// One call at a time, in the order they came: reading a file waits for its
// bytes, and what comes after it waits for the file.
let queue = Promise.resolve();

async function answer(data) {
  let answered;
  try {
    answered = await CALLS[data.type](data);
  } catch (error) {
    answered = { error: error.message };
  }
  if (!answered) return;
  const transfer = [];
  for (const part of [answered.input, answered.output, ...(answered.inputs ?? []), ...(answered.outputs ?? [])]) {
    if (part instanceof Uint8Array) transfer.push(part.buffer);
  }
  reply(data.call, answered, transfer);
}

self.onmessage = ({ data }) => {
  queue = queue.then(() => answer(data));
};
