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
  Array.from(bytes.subarray(at, at + 4), (b) => (b >= 0x20 && b < 0x7f && b !== 0x5c ? String.fromCharCode(b) : `\\x${b.toString(16).padStart(2, "0")}`))
    .join("")
    .trim();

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
const convert = (name, options = "") => `sox ${fileWord(name)}${options} -e unsigned-integer -b 8 ${converted(name)}`;

/**
 * @param {string} sentence
 * @param {string} line
 * @returns {never}
 */
/** @returns {never} */
function refuse(sentence, line) {
  throw new FileRefused(`${sentence} Convert it with: ${line}`);
}

const FMT = 0x666d7420; // "fmt "
const DATA = 0x64617461; // "data"

// Whether a chunk's id (its four bytes as one big-endian word) holds a
// control byte: SoX loses its way in the chunks at one (a NUL or a line
// feed in a damaged LIST id, say) and finds no data chunk after it. The
// four bytes are tested at once, as a file may hold millions of chunks:
// `below` is true just where some byte of the word is below `byte` (at
// most 0x80; the lowest such byte borrows into its own top bit, which was
// clear), and a byte of 0x7f is one that becomes 0 when xored with 0x7f.
const below = (word, byte) => ((word - byte * 0x01010101) & ~word & 0x80808080) !== 0;
const controlInId = (id) => below(id, 0x20) || below(id ^ 0x7f7f7f7f, 1);

// The reading of a WAV file asks for the file's bytes as it goes: it
// yields { at, length } and is given a Uint8Array of the file's bytes from
// `at`, at least `length` of them where the file has them and as many more
// as are at hand (the rest of the file for bytes held whole, the rest of a
// piece for a file read in pieces). A file may hold millions of chunks:
// their headers are read from such a stretch in place, not asked for one
// at a time.

// The walk of the chunks: the first "fmt " and the first "data" chunk of a
// RIFF WAVE file, each {at (its body), size} or undefined, whether an id
// before the data holds a control byte, and `at`, the next chunk's header.
/** @typedef {{ at: number, size: number } | undefined} Chunk */
/** @typedef {{ at: number, fmt: Chunk, data: Chunk, damagedId: boolean }} Walk */
/** @returns {Walk} */
const startWalk = () => ({ at: 12, fmt: undefined, data: undefined, damagedId: false });

// Walks on over the chunks whose headers lie in `bytes`, the file's bytes
// from `from`, to those of the RIFF chunk, which end at `riffEnd`; the
// sizes must stay within it, or the header lies about its length.
function walkStretch(walk, bytes, from, riffEnd, name) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  const end = Math.min(riffEnd, from + bytes.length);
  let { at, fmt, data, damagedId } = walk;
  while (at + 8 <= end) {
    const k = at - from;
    const id = view.getUint32(k, false);
    const size = view.getUint32(k + 4, true);
    if (at + 8 + size > riffEnd) {
      refuse(
        `This WAV file's "${shownId(bytes, k)}" chunk says it holds ${size} bytes, more than the file has after it: the header lies about its length.`,
        `sox --ignore-length ${fileWord(name)} -e unsigned-integer -b 8 ${converted(name)}`,
      );
    }
    if (id === FMT && !fmt) fmt = { at: at + 8, size };
    else if (id === DATA && !data) data = { at: at + 8, size };
    else if (!data && !damagedId) damagedId = controlInId(id);
    at += 8 + size + (size & 1);
  }
  Object.assign(walk, { at, fmt, data, damagedId });
}

/**
 * A stretch asked for: the file's bytes from `at`, at least `length` of
 * them where the file has them.
 * @typedef {{ at: number, length: number }} BytesAsked
 */
/** @returns {Generator<BytesAsked, Walk, Uint8Array>} */
function* walkChunks(riffEnd, name) {
  const walk = startWalk();
  while (walk.at + 8 <= riffEnd) {
    const from = walk.at;
    walkStretch(walk, yield { at: from, length: 8 }, from, riffEnd, name);
  }
  return walk;
}

const WAVE_FORMAT_PCM = 1;
const WAVE_FORMAT_IEEE_FLOAT = 3;
const WAVE_FORMAT_EXTENSIBLE = 0xfffe;

// The reading of a RIFF file of `length` bytes named `name`: its sound's
// rate, channels, samples and whether SoX reads it, or its refusal thrown.
/** @returns {Generator<BytesAsked, Omit<Sound, "bytes">, Uint8Array>} */
export function* wavReading(length, name) {
  /** @type {(sentence: string) => never} */
  const refuseFormat = (sentence) => refuse(sentence, convert(name));
  const riff = yield { at: 0, length: 12 };
  if (length < 12 || text4(riff, 8) !== "WAVE") {
    refuseFormat("This is a RIFF file but not a WAV file.");
  }
  const riffEnd = 8 + new DataView(riff.buffer, riff.byteOffset, 12).getUint32(4, true);
  if (riffEnd > length) {
    refuse(
      `This WAV file's header says it is ${riffEnd} bytes long, but the file has ${length}: it was cut short, or written to a pipe by a program that could not go back to fill in its length.`,
      `sox --ignore-length ${fileWord(name)} -e unsigned-integer -b 8 ${converted(name)}`,
    );
  }
  const { fmt, data, damagedId } = yield* walkChunks(riffEnd, name);
  if (!fmt || fmt.size < 16) refuseFormat("This WAV file has no format chunk.");
  if (!data) refuseFormat("This WAV file has no data chunk.");
  const body = yield { at: fmt.at, length: Math.min(fmt.size, 26) };
  const view = new DataView(body.buffer, body.byteOffset, body.length);
  let tag = view.getUint16(0, true);
  const channels = view.getUint16(2, true);
  const rate = view.getUint32(4, true);
  const bits = view.getUint16(14, true);
  let validBits = bits;
  if (tag === WAVE_FORMAT_EXTENSIBLE && fmt.size >= 26) {
    validBits = view.getUint16(18, true);
    tag = view.getUint16(24, true);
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
    refuse(`This WAV file has ${channels} channels; the page takes one or two.`, convert(name, " -c 2"));
  }
  if (data.size % channels !== 0) {
    refuseFormat("This stereo WAV file's data ends in the middle of a frame.");
  }
  // SoX stops at a format chunk after the data, misreads one of odd size,
  // takes fewer valid bits than 8 for another encoding, and stops at an id
  // with a control byte before the data.
  const soxReads = fmt.at < data.at && fmt.size % 2 === 0 && validBits === bits && !damagedId;
  return { kind: "wav", name, rate, channels, dataAt: data.at, dataSize: data.size, soxReads };
}

/** @returns {Sound} */
function readWav(bytes, name) {
  const reading = wavReading(bytes.length, name);
  let step = reading.next();
  while (!step.done) step = reading.next(bytes.subarray(step.value.at));
  return { ...step.value, bytes };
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
// A refusal of the file `name` as takeSound gives it, { refused }; any
// other error thrown on.
export function caughtRefusal(error, name) {
  if (error instanceof FileRefused) return { refused: `${name}: ${error.message}` };
  throw error;
}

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
    return caughtRefusal(error, name);
  }
}

// The samples of each channel, as streams of their own.
export const splitChannels = (sound) => splitFrames(sound.bytes.subarray(sound.dataAt, sound.dataAt + sound.dataSize), sound.channels);
