// Taking a chosen file: one the page holds itself, read and its chunks
// walked here, or a large one handed whole to a worker
// (large_file_client.js), which reads it there; either way the sound, or the sentence that refuses
// it; and the sentence that describes a sound taken. A file may be chosen
// while an earlier one is still being read: the caller keeps the last one
// chosen and ends the others.
import { takeSound, splitChannels } from "../common/wav.js";
import { resampleLine, trimLine } from "../common/commands.js";
import { MIN_RATE, MAX_RATE } from "./run_reading.js";
import { formatTime } from "./time.js";

// Up to this many bytes are filtered on the page's own thread, at once as
// a setting moves; a larger file goes to a worker.
export const MAIN_THREAD_BYTES = 32 << 20;
export const MAX_FILE_BYTES = 768 << 20;

export const tooLarge = (name, size) =>
  `${name} is ${Math.ceil(size / 2 ** 20)} MiB, more than this page can hold in the browser's memory with its filtered copy (up to ${MAX_FILE_BYTES / 2 ** 20} MiB): filter it with plim itself, or a part of it cut with: ${trimLine(name, 600)}`;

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

// The file chosen, with `rawRate` the rate of a raw file, as { refused } or
// { sound, inputs } (held here) or { sound, background } (held by the
// worker `startBackground()` gives, which the caller ends when it is done
// with the file).
export async function openFile(file, rawRate, startBackground) {
  if (file.size > MAX_FILE_BYTES) return { refused: tooLarge(file.name, file.size) };
  if (file.size > MAIN_THREAD_BYTES) return openInBackground(file, rawRate, startBackground());
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    return { refused: unreadable(file.name, error.message) };
  }
  const { sound, refused: unread } = takeSound(bytes, file.name, rawRate);
  if (unread) return { refused: unread };
  const refused = refusal(sound);
  return refused ? { refused } : { sound, inputs: splitChannels(sound) };
}

async function openInBackground(file, rawRate, background) {
  const opened = await background.open(file, rawRate);
  let refused = opened.refused;
  if (opened.error || opened.lost) refused = unreadable(file.name, opened.error ?? opened.lost);
  else if (!refused && !opened.room) refused = tooLarge(file.name, file.size);
  else if (!refused) refused = refusal(opened.sound);
  if (refused) {
    background.end();
    return { refused };
  }
  return { sound: opened.sound, background };
}
