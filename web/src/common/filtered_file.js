// The filtered file to download, assembled from the input's own bytes
// around its samples and the filtered samples of each channel, interleaved
// again for a stereo file: made on the page's thread for a file held there,
// and by the large file's worker, a window of output at a time, for one it
// holds.
import { interleave } from "./channels.js";

// The media type of the file to download: a WAV file's own, or raw bytes.
export const fileType = (sound) => (sound.kind === "raw" ? "application/octet-stream" : "audio/wav");

// The input's bytes before and after its samples (a WAV file's header and
// any chunks after its data), kept as they are.
export const bytesAround = (sound) => ({
  head: sound.bytes.subarray(0, sound.dataAt),
  tail: sound.bytes.subarray(sound.dataAt + sound.dataSize),
});

// The file to download, a piece at a time, so that no whole copy of it is
// made beside the one kept for the browser: `head` and `tail` as
// bytesAround gives them, `channels` the filtered samples of each channel.
const PIECE_BYTES = 16 << 20;

// `channels()` gives them afresh for each piece: a module's views of its
// memory go stale when the memory grows, and its filtered copy may be
// another setting's by the time a piece is asked for, which it throws for.
function* soundPieces(head, channels, tail) {
  yield head;
  const frames = channels()[0].length;
  const step = Math.max(1, Math.floor(PIECE_BYTES / channels().length));
  for (let from = 0; from < frames; from += step) yield interleave(channels(), from, Math.min(frames, from + step));
  yield tail;
}

// A file to download as a Blob, each of its pieces added to it as it is
// made (and may be gone after: a view of a window's output, say).
export function blobOf(pieces, type) {
  let blob = new Blob([], { type });
  for (const piece of pieces) blob = new Blob([blob, piece], { type });
  return blob;
}

// The file to download as a Blob, from the channels held whole.
export const soundBlob = (head, channels, tail, type) =>
  blobOf(
    soundPieces(head, () => channels, tail),
    type,
  );

/**
 * A file to write a piece at a time, as the zip and a folder's file take
 * it: its size, and its bytes as a stream that makes each piece only once
 * the one before is taken.
 * @typedef {{ size: number, stream: ReadableStream<Uint8Array> }} Output
 */

// The Output of `pieces` (an iterator, or an async one, of Uint8Arrays),
// `size` bytes in all; `done()` is called once, when they end, fail or are
// no longer wanted.
/** @returns {Output} */
export function piecesOutput(pieces, size, done = () => {}) {
  let ended = false;
  const end = () => {
    if (!ended) done();
    ended = true;
  };
  const stream = new ReadableStream(
    {
      async pull(controller) {
        try {
          const next = await pieces.next();
          if (!next.done) return controller.enqueue(next.value);
          end();
          controller.close();
        } catch (error) {
          end();
          throw error;
        }
      },
      async cancel() {
        end();
        await pieces.return?.();
      },
    },
    { highWaterMark: 0 },
  );
  return { size, stream };
}

// A Blob as an Output.
/** @returns {Output} */
export const blobOutput = (blob) => ({ size: blob.size, stream: blob.stream() });

// The file to write, from the channels held whole (`channels()`, as
// soundPieces takes them): each piece a copy, as the channels may be a
// module's memory that the next file overwrites before the piece is
// written; a file of one piece or less is one piece, as each piece written
// into a folder's file costs the browser a round trip of its own.
/** @returns {Output} */
export function soundOutput(head, channels, tail) {
  const size = head.length + channels().reduce((sum, c) => sum + c.length, 0) + tail.length;
  const copies = (function* () {
    if (size <= PIECE_BYTES) yield joined(soundPieces(head, channels, tail), size);
    else for (const piece of soundPieces(head, channels, tail)) if (piece.length > 0) yield piece.slice();
  })();
  return piecesOutput(copies, size);
}

// The pieces, `size` bytes in all, copied into one.
function joined(pieces, size) {
  const whole = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.length;
  }
  return whole;
}
