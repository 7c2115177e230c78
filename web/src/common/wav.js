// What a dropped file is: raw 8-bit samples, or an 8-bit unsigned PCM WAV
// file whose samples are found in its data chunk; anything else is refused
// with a sentence saying what it is and the SoX line that converts it.
import { fileWord } from "./commands.js";
import { splitFrames } from "./channels.js";

export class FileRefused extends Error {}

const text4 = (bytes, at) => String.fromCharCode(...bytes.subarray(at, at + 4));

// A chunk's name as a sentence can show it: bytes outside printable ASCII
// (a damaged header holds anything) as \xNN.
const shownId = (bytes, at) =>
  Array.from(bytes.subarray(at, at + 4), (b) =>
    b >= 0x20 && b < 0x7f && b !== 0x5c ? String.fromCharCode(b) : `\\x${b.toString(16).padStart(2, "0")}`,
  ).join("").trim();

// Sound files the page does not take, known by their first bytes.
const SIGNATURES = [
  ["fLaC", "a FLAC file"],
  ["OggS", "an Ogg file"],
  ["ID3", "an MP3 file"],
  ["FORM", "an AIFF file"],
  [".snd", "a Sun/NeXT audio file"],
  ["RF64", "an RF64 (64-bit WAV) file"],
  ["BW64", "a BW64 (64-bit WAV) file"],
  ["RIFX", "a big-endian WAV (RIFX) file"],
];

// The converted copy is named after the file, beside it.
const converted = (name) => fileWord(`${name.replace(/\.[^.]*$/, "")}-8bit.wav`);
const convert = (name, options = "") =>
  `sox ${fileWord(name)}${options} -e unsigned-integer -b 8 ${converted(name)}`;

/**
 * @param {string} sentence
 * @param {string} line
 * @returns {never}
 */
function refuse(sentence, line) {
  throw new FileRefused(`${sentence} Convert it with: ${line}`);
}

const FMT = 0x666d7420; // "fmt "
const DATA = 0x64617461; // "data"

// Whether a chunk's id holds a control byte: SoX loses its way in the
// chunks at one (a NUL or a line feed in a damaged LIST id, say) and finds
// no data chunk after it.
function controlInId(bytes, at) {
  for (let k = at; k < at + 4; k++) if (bytes[k] < 0x20 || bytes[k] === 0x7f) return true;
  return false;
}

// The first "fmt " and the first "data" chunk of a RIFF WAVE file, each
// {at (its body), size} or undefined, and whether an id before the data
// holds a control byte; the sizes must stay within the file, or the header
// lies about its length. A file may hold millions of chunks: the walk
// reads each chunk's words in place and keeps only these.
function chunks(bytes, view, name) {
  const riffEnd = 8 + view.getUint32(4, true);
  if (riffEnd > bytes.length) {
    refuse(
      `This WAV file's header says it is ${riffEnd} bytes long, but the file has ${bytes.length}: it was cut short, or written to a pipe by a program that could not go back to fill in its length.`,
      `sox --ignore-length ${fileWord(name)} -e unsigned-integer -b 8 ${converted(name)}`,
    );
  }
  let fmt;
  let data;
  let damagedId = false;
  let at = 12;
  while (at + 8 <= riffEnd) {
    const id = view.getUint32(at, false);
    const size = view.getUint32(at + 4, true);
    if (at + 8 + size > riffEnd) {
      refuse(
        `This WAV file's "${shownId(bytes, at)}" chunk says it holds ${size} bytes, more than the file has after it: the header lies about its length.`,
        `sox --ignore-length ${fileWord(name)} -e unsigned-integer -b 8 ${converted(name)}`,
      );
    }
    if (id === FMT && !fmt) fmt = { at: at + 8, size };
    else if (id === DATA && !data) data = { at: at + 8, size };
    else if (!data && controlInId(bytes, at)) damagedId = true;
    at += 8 + size + (size & 1);
  }
  return { fmt, data, damagedId };
}

const WAVE_FORMAT_PCM = 1;
const WAVE_FORMAT_IEEE_FLOAT = 3;
const WAVE_FORMAT_EXTENSIBLE = 0xfffe;

/** @returns {Sound} */
function readWav(bytes, name) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  /** @type {(sentence: string) => never} */
  const refuseFormat = (sentence) => refuse(sentence, convert(name));
  if (bytes.length < 12 || text4(bytes, 8) !== "WAVE") {
    refuseFormat("This is a RIFF file but not a WAV file.");
  }
  const { fmt, data, damagedId } = chunks(bytes, view, name);
  if (!fmt || fmt.size < 16) refuseFormat("This WAV file has no format chunk.");
  if (!data) refuseFormat("This WAV file has no data chunk.");
  let tag = view.getUint16(fmt.at, true);
  const channels = view.getUint16(fmt.at + 2, true);
  const rate = view.getUint32(fmt.at + 4, true);
  const bits = view.getUint16(fmt.at + 14, true);
  let validBits = bits;
  if (tag === WAVE_FORMAT_EXTENSIBLE && fmt.size >= 26) {
    validBits = view.getUint16(fmt.at + 18, true);
    tag = view.getUint16(fmt.at + 24, true);
  }
  if (tag === WAVE_FORMAT_IEEE_FLOAT) {
    refuseFormat(`This is a ${bits}-bit floating-point WAV file; the page takes 8-bit unsigned samples.`);
  }
  if (tag !== WAVE_FORMAT_PCM) {
    refuseFormat(`This WAV file is compressed (format ${tag}); the page takes 8-bit unsigned samples.`);
  }
  if (bits !== 8) {
    refuseFormat(`This is a ${bits}-bit WAV file; the page takes 8-bit unsigned samples.`);
  }
  if (channels !== 1 && channels !== 2) {
    refuse(
      `This WAV file has ${channels} channels; the page takes one or two.`,
      convert(name, " -c 2"),
    );
  }
  if (data.size % channels !== 0) {
    refuseFormat("This stereo WAV file's data ends in the middle of a frame.");
  }
  // SoX stops at a format chunk after the data, misreads one of odd size,
  // takes fewer valid bits than 8 for another encoding, and stops at an id
  // with a control byte before the data.
  const soxReads = fmt.at < data.at && fmt.size % 2 === 0 && validBits === bits && !damagedId;
  return { kind: "wav", name, bytes, rate, channels, dataAt: data.at, dataSize: data.size, soxReads };
}

// Takes the file's bytes and, for a raw file, the rate its field gives.
/**
 * @param {Uint8Array} bytes
 * @param {string} name
 * @param {number} rawRate
 * @returns {Sound}
 */
export function readSound(bytes, name, rawRate) {
  if (bytes.length >= 4 && text4(bytes, 0) === "RIFF") return readWav(bytes, name);
  for (const [magic, what] of SIGNATURES) {
    if (bytes.length >= magic.length && text4(bytes, 0).startsWith(magic)) {
      refuse(`This is ${what}; the page takes raw 8-bit samples or 8-bit WAV files.`, convert(name));
    }
  }
  return { kind: "raw", name, bytes, rate: rawRate, channels: 1, dataAt: 0, dataSize: bytes.length };
}

/**
 * A sound as the page reads it: the file's `bytes` (null once its samples
 * are held elsewhere) and where its samples are in them.
 * @typedef {object} Sound
 * @property {"wav" | "raw"} kind
 * @property {string} name
 * @property {Uint8Array | null} bytes
 * @property {number} rate
 * @property {number} channels
 * @property {number} dataAt
 * @property {number} dataSize
 * @property {boolean} [soxReads] whether SoX reads the WAV file as the page does
 */

// The sound read from the file's bytes, as { sound }, or as { refused }
// with the sentence that refuses it.
/**
 * @param {Uint8Array} bytes
 * @param {string} name
 * @param {number} rawRate
 * @returns {{ sound: Sound, refused?: undefined } | { refused: string, sound?: undefined }}
 */
export function takeSound(bytes, name, rawRate) {
  try {
    return { sound: readSound(bytes, name, rawRate) };
  } catch (error) {
    if (error instanceof FileRefused) return { refused: `${name}: ${error.message}` };
    throw error;
  }
}

// The samples of each channel, as streams of their own.
export const splitChannels = (sound) => splitFrames(sound.bytes.subarray(sound.dataAt, sound.dataAt + sound.dataSize), sound.channels);
