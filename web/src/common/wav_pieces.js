// A large WAV file's header read without its samples: the chunks are
// walked from the file's first bytes, a MiB at a time, to the data chunk;
// the bytes before and after its samples are then read and handed to
// wav.js's takeSound, which reads the sound and refuses a file just as it
// does a file read whole. The samples themselves are read later, a piece
// at a time, into the module that holds them.
import { takeSound } from "./wav.js";

// The bytes read at a time while walking the chunks before the data.
const PAGE_BYTES = 1 << 20;

// Bytes [from, from + length) of `file` (fewer at its end), read a page at
// a time.
function pagedReader(file) {
  let at = 0;
  let page = new Uint8Array(0);
  return async (from, length) => {
    if (from < at || from + length > at + page.length) {
      at = from;
      page = new Uint8Array(await file.slice(from, from + Math.max(length, PAGE_BYTES)).arrayBuffer());
    }
    return page.subarray(from - at, from - at + length);
  };
}

const little32 = (bytes, at) => new DataView(bytes.buffer, bytes.byteOffset + at, 4).getUint32(0, true);

// Where the samples of the first data chunk lie, { at, size }, found by
// walking the chunks as wav.js walks them; null where the walk meets none
// within the file (a file wav.js refuses).
async function dataChunk(file) {
  const read = pagedReader(file);
  const riff = await read(0, 12);
  if (riff.length < 12) return null;
  const riffEnd = 8 + little32(riff, 4);
  if (riffEnd > file.size) return null;
  for (let at = 12; at + 8 <= riffEnd; ) {
    const words = await read(at, 8);
    const size = little32(words, 4);
    if (at + 8 + size > riffEnd) return null;
    if (String.fromCharCode(...words.subarray(0, 4)) === "data") return { at: at + 8, size };
    at += 8 + size + (size & 1);
  }
  return null;
}

// The sound of the WAV file `file` as takeSound reads it, { sound, head,
// tail } with the bytes before and after its samples, or { refused }.
/**
 * @typedef {{ sound: import("./wav.js").Sound, head: Uint8Array, tail: Uint8Array, refused?: undefined }
 *   | { refused: string, sound?: undefined, head?: undefined, tail?: undefined }} SoundInPieces
 */
/**
 * @param {File} file
 * @param {number} rawRate
 * @returns {Promise<SoundInPieces>}
 */
export async function readWavInPieces(file, rawRate) {
  const data = await dataChunk(file);
  // Room for the whole file, only the bytes about the samples written to
  // it: the pages never written are never taken from the machine.
  const bytes = new Uint8Array(file.size);
  const put = async (from, to) => bytes.set(new Uint8Array(await file.slice(from, to).arrayBuffer()), from);
  if (data) {
    await put(0, data.at);
    await put(data.at + data.size, file.size);
  } else await put(0, file.size);
  const { sound, refused } = takeSound(bytes, file.name, rawRate);
  if (refused !== undefined) return { refused };
  return { sound: { ...sound, bytes: null }, head: bytes.slice(0, sound.dataAt), tail: bytes.slice(sound.dataAt + sound.dataSize) };
}
