// A large WAV file read as wav.js reads bytes held whole, without reading
// its samples: the same reading of its chunks is given the file's bytes a
// piece at a time, the next pieces read while one is walked, and jumps
// over the samples; the pieces it walked then give the bytes before and
// after the samples. The samples themselves are read later, a piece at a
// time, into the module that holds them.
import { wavReading, caughtRefusal, takeSound } from "./wav.js";

// The first piece read at an offset the reading jumps to, and the most a
// piece read ahead grows to, doubling, with up to AHEAD_PIECES read at once
// (a browser reads a file faster several pieces at a time): a file's first
// MiB holds its header and first chunks, a file of millions of chunks is
// walked many MiB at a time.
const FIRST_PIECE_BYTES = 1 << 20;
const PIECE_BYTES = 16 << 20;
const AHEAD_PIECES = 4;

// The bytes of `file` as the reading asks for them (wav.js), and the
// stretches of it the reading walked over put together again.
function piecesOf(file) {
  // The pieces read, each { at, bytes }; those being read, each after the
  // one before, { at, size, bytes (a promise) }; and how many pieces in a
  // row the reading has walked on into.
  const kept = [];
  let ahead = [];
  let run = 0;
  const read = (at, size) => {
    const bytes = file
      .slice(at, at + size)
      .arrayBuffer()
      .then((b) => new Uint8Array(b));
    // A piece read ahead that the reading jumps past is never awaited.
    bytes.catch(() => {});
    return { at, size, bytes };
  };

  // The piece from `at`, read ahead where it was; the further the reading
  // walks on from piece to piece, the more is read ahead of it.
  async function pieceAt(at) {
    if (ahead[0]?.at === at) run++;
    else {
      ahead = [read(at, FIRST_PIECE_BYTES)];
      run = 0;
    }
    const reading = ahead.shift();
    let end = reading.at + reading.size;
    for (const next of ahead) end = next.at + next.size;
    for (let k = ahead.length; k < Math.min(AHEAD_PIECES, run + 1) && end < file.size; k++) {
      const next = read(end, Math.min(PIECE_BYTES, FIRST_PIECE_BYTES * 2 ** (run + k + 1)));
      ahead.push(next);
      end += next.size;
    }
    const piece = { at, bytes: await reading.bytes };
    kept.push(piece);
    return piece;
  }

  // The file's bytes from `from`, at least `length` where it has them: the
  // rest of the piece that holds them, or a header that runs across two
  // pieces put together from both.
  async function bytesFrom(from, length) {
    const holding = kept.findLast((p) => p.at <= from && from < p.at + p.bytes.length);
    if (!holding) return (await pieceAt(from)).bytes;
    const rest = holding.bytes.subarray(from - holding.at);
    if (rest.length >= length) return rest;
    const next = await pieceAt(holding.at + holding.bytes.length);
    const joined = new Uint8Array(rest.length + Math.min(next.bytes.length, length - rest.length));
    joined.set(rest);
    joined.set(next.bytes.subarray(0, joined.length - rest.length), rest.length);
    return joined;
  }

  // Bytes [from, to) of the file, from the pieces kept where they hold
  // them, the rest read.
  async function between(from, to) {
    const bytes = new Uint8Array(to - from);
    let at = from;
    const fill = async (end) => {
      if (end > at) bytes.set(new Uint8Array(await file.slice(at, end).arrayBuffer()), at - from);
    };
    for (const piece of [...kept].sort((a, b) => a.at - b.at)) {
      const end = Math.min(to, piece.at + piece.bytes.length);
      if (end <= at) continue;
      if (piece.at >= to) break;
      await fill(piece.at);
      at = Math.max(at, piece.at);
      bytes.set(piece.bytes.subarray(at - piece.at, end - piece.at), at - from);
      at = end;
    }
    await fill(to);
    return bytes;
  }

  return { bytesFrom, between };
}

// The sound of the WAV file `file` as takeSound reads it, { sound, head,
// tail } with the bytes before and after its samples, or { refused }.
/**
 * @typedef {{ sound: import("./wav.js").Sound, head: Uint8Array, tail: Uint8Array, refused?: undefined }
 *   | { refused: string, sound?: undefined, head?: undefined, tail?: undefined }} SoundInPieces
 */
/**
 * @param {File} file
 * @returns {Promise<SoundInPieces>}
 */
export async function readWavInPieces(file) {
  const pieces = piecesOf(file);
  const reading = wavReading(file.size, file.name);
  let read;
  try {
    let step = reading.next();
    while (!step.done) step = reading.next(await pieces.bytesFrom(step.value.at, step.value.length));
    read = step.value;
  } catch (error) {
    return caughtRefusal(error, file.name);
  }
  const head = await pieces.between(0, read.dataAt);
  const tail = await pieces.between(read.dataAt + read.dataSize, file.size);
  return { sound: { ...read, bytes: null }, head, tail };
}

// The sound of `file` as takeSound reads it, and the bytes about its
// samples: a WAV file's header and chunks read around its samples, a raw
// file's first bytes alone (no header to walk).
/**
 * @param {File} file
 * @param {number} rawRate
 * @returns {Promise<SoundInPieces>}
 */
export async function readSoundInPieces(file, rawRate) {
  const first = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  if (new TextDecoder().decode(first) === "RIFF") return readWavInPieces(file);
  const { sound: head, refused } = takeSound(first, file.name, rawRate);
  if (refused !== undefined) return { refused };
  return { sound: { ...head, bytes: null, dataSize: file.size }, head: new Uint8Array(0), tail: new Uint8Array(0) };
}
