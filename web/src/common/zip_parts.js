// The zip of the files written, streamed a piece at a time into whatever
// the page writes it to, in parts that each hold as many files as fit
// within a limit, and filter-all.sh; and a Blob gathered from the pieces.
import { makeZip, predictLength } from "client-zip";
import { outputPath, SCRIPT_NAME } from "./filter_all_script.js";

// The pieces of a part's Blob gathered until there are this many bytes,
// then folded into the Blob, which Chromium keeps on its disk when large.
const FOLD_BYTES = 8 * 2 ** 20;

// A sink that gathers a stream's pieces into a Blob.
export function blobSink() {
  let blob = new Blob([]);
  let pending = [];
  let pendingBytes = 0;
  const fold = () => {
    blob = new Blob([blob, ...pending]);
    pending = [];
    pendingBytes = 0;
  };
  const stream = new WritableStream({
    write(piece) {
      pending.push(piece);
      pendingBytes += piece.length;
      if (pendingBytes >= FOLD_BYTES) fold();
    },
  });
  return {
    stream,
    blob: () => {
      fold();
      return blob;
    },
  };
}

// The bytes a file adds to a zip: predictLength of every file so far,
// called for each file, would take time growing with the square of their
// number.
const EMPTY_ZIP = predictLength([]);
const addedBytes = (meta) => predictLength([meta]) - EMPTY_ZIP;
// The bytes Zip64's end adds to a zip past 4 GiB, which the sums of
// addedBytes leave out.
const ZIP64_END = 76n;

// Whether a part of `length` bytes (the sum of addedBytes; `files()` its
// files, for predictLength where the sum alone cannot tell, once a part
// near its limit) is within `limit`.
const fits = (length, files, limit) => length + ZIP64_END <= limit || predictLength(files()) <= limit;

// The zip's parts: each the files that fit within `partBytes` with the
// script (a Blob), taken from `entries` as the part's zip asks for them,
// each file's bytes from `read(entry)` (an Output, filtered_file.js's),
// which is called once for each file as it is reached (`progress(k)` told
// first, k from 1), its pieces written into the zip as they are made. `sinkFor(part)` gives the stream part `part` (from 1) is
// written into; `signal` stops it. Gives the number of parts.
export async function writeParts(entries, script, partBytes, { read, sinkFor, progress, signal }) {
  const scriptFile = { name: SCRIPT_NAME, input: script, size: script.size, mode: 0o755 };
  let next = 0;
  // A file already read that did not fit into the last part.
  let held = null;
  const limit = BigInt(partBytes);
  async function* partFiles() {
    const sizes = [];
    // The part's length so far, each file's bytes added (zip64's end left out).
    let length = predictLength([scriptFile]);
    while (next < entries.length) {
      const entry = entries[next];
      if (!held) {
        progress(next + 1);
        held = await read(entry);
      }
      const meta = { name: outputPath(entry.path), size: held.size };
      const added = addedBytes(meta);
      if (sizes.length > 0 && !fits(length + added, () => [...sizes, meta, scriptFile], limit)) break;
      length += added;
      sizes.push(meta);
      const input = held;
      held = null;
      next++;
      yield { ...meta, input: input.stream };
    }
    yield scriptFile;
  }
  let part = 0;
  do {
    part++;
    await makeZip(partFiles()).pipeTo(await sinkFor(part), { signal });
  } while (next < entries.length);
  return part;
}
