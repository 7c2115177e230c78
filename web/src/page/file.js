// Taking a chosen file: one the page holds itself, read and its chunks
// walked here, or a large one handed whole to a worker
// (large_file_client.js), which reads it there; either way the sound, or the sentence that refuses
// it; and the sentence that describes a sound taken. A file may be chosen
// while an earlier one is still being read: the caller keeps the last one
// chosen and ends the others.
import { takeSound } from "../common/wav.js";
import { readSoundInPieces } from "../common/wav_pieces.js";
import { resampleLine, trimLine, commandLines } from "../common/commands.js";
import { MIN_RATE, MAX_RATE } from "./rate_field.js";
import { formatTime } from "./time.js";

// Up to this many bytes are filtered on the page's own thread, at once as
// a setting moves; a larger file goes to a worker. The page's address may
// lower it (`?main-thread=BYTES`), so that small files can be seen taken
// as large ones.
export const MAIN_THREAD_BYTES = mainThreadBytesFrom(location.search);

function mainThreadBytesFrom(search) {
  const asked = Number(new URLSearchParams(search).get("main-thread"));
  return Number.isInteger(asked) && asked > 0 ? Math.min(asked, 32 << 20) : 32 << 20;
}
const MAX_FILE_BYTES = 768 << 20;
// The browser's memory at its peak while the page works on a large file
// (its input in the large file's worker, again in slices in the pool's
// workers, each setting filtered a window at a time, a download, and Find
// a setting), as a multiple of the file, with room to spare:
// bench/page_memory.mjs measures about 4 in a normal window and 5 in a
// private one for 700 MiB.
const MEMORY_TIMES = 6;

// The largest file the page takes on this machine: as much as the module
// holds with its filtered copy, and no more than the machine's memory (as
// the browser tells it, navigator.deviceMemory in GiB) holds MEMORY_TIMES
// over.
function roomOnMachine() {
  // Chromium's alone, and so not among the DOM's types; undefined
  // elsewhere, which the test below takes as not known.
  const gib = /** @type {Navigator & { deviceMemory: number }} */ (navigator).deviceMemory;
  if (!(gib > 0)) return MAX_FILE_BYTES;
  return Math.min(MAX_FILE_BYTES, Math.floor((gib * 2 ** 30) / MEMORY_TIMES / 2 ** 20) * 2 ** 20);
}

// plim's own command lines for the file, spikes alone as the README has
// them: a WAV file's samples taken out and put back by SoX.
function plimLines(name) {
  const sound = /\.wav$/i.test(name) ? { kind: "wav", name, channels: 1, soxReads: true } : { kind: "raw", name };
  return commandLines(sound, "1 10 0").join("; ");
}

export const tooLarge = (name, size, room = MAX_FILE_BYTES) =>
  `${name} is ${Math.ceil(size / 2 ** 20)} MiB, more than this page can hold in the browser's memory on this machine with its filtered copy (up to ${room / 2 ** 20} MiB): filter it with plim itself (${plimLines(name)}; for a stereo WAV file, the README's lines for each channel), or a part of it cut with: ${trimLine(name, 600)}`;

// The sound taken, and `unit` the filter's unit that filters it.
export function describeSound(sound, unit) {
  const frames = sound.dataSize / sound.channels;
  const seconds = frames / sound.rate;
  const what = sound.kind === "raw" ? "raw 8-bit samples" : `an 8-bit ${sound.channels === 1 ? "mono" : "stereo"} WAV file`;
  return `${sound.name}: ${what}, ${frames} samples${sound.channels === 2 ? " per channel" : ""} at ${sound.rate} per second (${formatTime(seconds)}); filtered with ${unit === "simd128" ? "WebAssembly SIMD" : "one byte at a time"}.`;
}

const unreadable = (name, why) => `${name} could not be read into the browser's memory (${why}): filter it with plim itself.`;

// Why the page cannot take the sound it has read, or null.
function refusal(sound) {
  if (sound.rate < MIN_RATE || sound.rate > MAX_RATE) {
    return `${sound.name} says its rate is ${sound.rate} samples per second; the browser plays ${MIN_RATE} to ${MAX_RATE}. Convert it with: ${resampleLine(sound.name, 8000)}`;
  }
  return null;
}

// The files being opened: a file chosen before another is let go once its
// opening ends, so that while none is, nothing of a file let go can still
// come to the page.
let opening = 0;
export const filesOpening = () => opening;

// The file chosen, with `rawRate` the rate of a raw file, as { refused } or
// { sound } (its bytes read whole, to be held here; its channels split
// where they are held, not here) or { sound, largeFileWorker } (held by the
// worker `startLargeFileWorker()` gives, which the caller ends when it is done
// with the file); without `startLargeFileWorker`, a file too large for this
// thread is { large: true, sound }, its samples unread, as the list of
// files takes one.
/** @param {File} file @param {number} rawRate @param {(() => any) | null} startLargeFileWorker */
export async function openFile(file, rawRate, startLargeFileWorker) {
  opening++;
  try {
    return await openSound(file, rawRate, startLargeFileWorker);
  } finally {
    opening--;
  }
}

async function openSound(file, rawRate, startLargeFileWorker) {
  // Said before a byte is read: the browser would fail, or the machine
  // swap, part of the way through.
  const room = roomOnMachine();
  if (file.size > room) return { refused: tooLarge(file.name, file.size, room) };
  if (file.size > MAIN_THREAD_BYTES) return startLargeFileWorker ? openInLargeFileWorker(file, rawRate, startLargeFileWorker()) : describeLarge(file, rawRate);
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    return { refused: unreadable(file.name, /** @type {Error} */ (error).message) };
  }
  const { sound, refused: unread } = takeSound(bytes, file.name, rawRate);
  if (unread) return { refused: unread };
  const refused = refusal(sound);
  return refused ? { refused } : { sound };
}

// A large file's sound as its header tells it, read without its samples.
async function describeLarge(file, rawRate) {
  let read;
  try {
    read = await readSoundInPieces(file, rawRate);
  } catch (error) {
    return { refused: unreadable(file.name, /** @type {Error} */ (error).message) };
  }
  if (read.refused !== undefined) return { refused: read.refused };
  const refused = refusal(read.sound);
  return refused ? { refused } : { large: true, sound: read.sound };
}

async function openInLargeFileWorker(file, rawRate, largeFileWorker) {
  const opened = await largeFileWorker.open(file, rawRate);
  let refused = opened.refused;
  if (opened.error || opened.lost) refused = unreadable(file.name, opened.error ?? opened.lost);
  else if (!refused && !opened.room) refused = tooLarge(file.name, file.size);
  else if (!refused) refused = refusal(opened.sound);
  if (refused) {
    largeFileWorker.end();
    return { refused };
  }
  return { sound: opened.sound, largeFileWorker };
}
