// plim's filter and answer reader, compiled to WebAssembly, as the page's
// scripts use them: the answers go in as text, the sound is held in the
// module's memory and filtered there (a passing copy goes through a chunk of
// whole blocks at a time), the state carried along each stream, so that
// what comes out is what the program writes for the same answers.
import { pairColumns } from "./columns.js";

const encoder = new TextEncoder();
const decoder = new TextDecoder();

class ProgramExit extends Error {}

// The module started, its exports with the readers of its memory: `bytes()`
// a view of all of it, taken afresh since memory that grows leaves older
// views empty, and `text(pointer)` a string it holds.
/** @param {WebAssembly.Module} module */
async function start(module) {
  const instance = await WebAssembly.instantiate(module, {
    // Told when the memory grows; every view is taken afresh anyway.
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(status) {
        throw new ProgramExit(`the filter exited with status ${status}`);
      },
    },
  });
  const e = /** @type {import("./plim_module").PlimExports} */ (instance.exports);
  e._initialize();
  const bytes = () => new Uint8Array(e.memory.buffer);
  const text = (pointer) => {
    const memory = bytes();
    let end = pointer;
    while (memory[end] !== 0) end++;
    return decoder.decode(memory.subarray(pointer, end));
  };
  return { e, bytes, text };
}

// The answer reader. readAnswers gives the settings the answers give, or the
// words the program would end with, and where plim stops, also which read
// stopped it (0 the factor, 1 the limit, 2 the listing answer), where each
// read began and ended in the text's bytes, and the values read before it;
// `factor` is the volume factor as the program holds it, in single
// precision.
function answerReader({ e, bytes, text }) {
  return function readAnswers(answers) {
    const encoded = encoder.encode(answers);
    const at = e.plim_answers(encoded.length);
    bytes().set(encoded, at);
    if (!e.plim_read_answers(encoded.length)) {
      const failed = e.plim_failed_read();
      return {
        ok: false,
        message: text(e.plim_message()),
        failed: failed < 3 ? failed : undefined,
        starts: [0, 1, 2].map((k) => e.plim_read_start(k)),
        ends: [0, 1, 2].map((k) => e.plim_read_end(k)),
        factor: e.plim_factor(),
        limit: e.plim_limit(),
      };
    }
    return { ok: true, factor: e.plim_factor(), limit: e.plim_limit(), listing: e.plim_listing() };
  };
}

// The sound held in the module's memory, one stream per channel, beside
// room for its filtered copy, each filtered from a run's start: its taking
// in, its filtering, and the views and sums of it, sharing `held.streams`,
// each stream's place and length (and `held.inputViews`, the views of the
// input last taken).
function heldSound(module) {
  const held = { streams: [], inputViews: null };
  return { ...takingIn(module, held), ...filtering(module, held), ...viewsAndSums(module, held) };
}

const totalOf = (streams) => streams.reduce((sum, s) => sum + s.length, 0);

function takingIn({ e, bytes }, held) {
  const chunkSize = e.plim_chunk_size();

  // The one step that makes room for streams of `lengths` bytes and their
  // filtered copies; false, with nothing held, where there is none.
  function makeRoom(lengths) {
    const total = lengths.reduce((sum, n) => sum + n, 0);
    held.inputViews = null;
    if (!e.plim_make_room(total)) {
      held.streams = [];
      return false;
    }
    let at = 0;
    held.streams = lengths.map((length) => {
      at += length;
      return { at: at - length, length };
    });
    return true;
  }

  // Takes the streams (one per channel) into the module's memory; false
  // where there is no room.
  function load(inputs) {
    if (!makeRoom(inputs.map((s) => s.length))) return false;
    inputs.forEach((input, c) => bytes().set(input, e.plim_sound() + held.streams[c].at));
    return true;
  }

  // Makes room for `frames` frames of `channels` channels, to be taken a
  // chunk at a time by takeFrames; false where there is none.
  const holdFrames = (frames, channels) => makeRoom(Array(channels).fill(frames));

  // Takes `data`, whole interleaved frames, the first of them frame `at`,
  // into the streams, split in the module a chunk at a time.
  function takeFrames(data, at) {
    const channels = held.streams.length;
    const frames = held.streams[0].length;
    for (let done = 0; done < data.length; done += chunkSize) {
      const piece = data.subarray(done, Math.min(data.length, done + chunkSize));
      bytes().set(piece, e.plim_chunk());
      if (!e.plim_take_frames(piece.length, channels, frames, at + done / channels)) return false;
    }
    return true;
  }

  return { load, holdFrames, takeFrames };
}

function filtering({ e, text }, held) {
  const chunkSize = e.plim_chunk_size();

  // Filters every stream held, with the settings the last readAnswers gave;
  // `progress(done, total)` is told after each chunk. Returns null, or the
  // program's words where it stops.
  function filterLoaded(progress) {
    const total = totalOf(held.streams);
    let done = 0;
    for (const stream of held.streams) {
      e.plim_start_stream();
      for (let at = 0; at < stream.length; at += chunkSize) {
        const count = Math.min(chunkSize, stream.length - at);
        if (!e.plim_filter_sound(stream.at + at, count)) return text(e.plim_message());
        done += count;
        if (progress) progress(done, total);
      }
    }
    return null;
  }

  // filterLoaded, and the figures' sums over frames [from, to) of each
  // stream worked out as each block is filtered: { sums }, each stream's
  // { squares, steps, cross } as rangeSums (with the step into `from`) and
  // rangeCross give them, or { message }, the program's words where it
  // stops.
  function filterSummed(from, to) {
    const sums = [];
    for (const s of held.streams) {
      e.plim_start_stream();
      if (!e.plim_filter_sound_summed(s.at, s.length, s.at + from, s.at + to)) return { message: text(e.plim_message()) };
      const [squares, steps, cross] = new BigInt64Array(e.memory.buffer, e.plim_summed(), 3);
      sums.push({ squares: Number(squares), steps: Number(steps), cross: Number(cross) });
    }
    return { sums };
  }

  return { filterLoaded, filterSummed };
}

// The streams held at `base` in the module's memory, as views of it: valid
// until the next load, and taken afresh after each filtering, since memory
// that grows leaves older views empty.
function viewsAt({ bytes }, held, base) {
  const memory = bytes();
  return held.streams.map((s) => memory.subarray(base + s.at, base + s.at + s.length));
}

function viewsAndSums(module, held) {
  const { e, bytes } = module;
  const filtered = () => viewsAt(module, held, e.plim_filtered());

  // The input's views are kept while the memory stays the one they see, so
  // that the page's modules, which compare the streams they were given
  // with those held, find the same ones.
  function inputs() {
    const buffer = e.memory.buffer;
    if (held.inputViews?.buffer !== buffer) held.inputViews = { buffer, views: viewsAt(module, held, e.plim_sound()) };
    return held.inputViews.views;
  }

  // Over filtered stream `c`, frames [from, to), the sums figures.js's
  // wholeSums gives of a stream, [squares, steps], worked out in the
  // module, the first frame taken as having no step before it.
  function rangeSums(c, from, to) {
    const pair = new BigUint64Array(e.memory.buffer, e.plim_filtered_sums(held.streams[c].at + from, to - from), 2);
    return [Number(pair[0]), Number(pair[1])];
  }
  const filteredSums = () => held.streams.map((s, c) => rangeSums(c, 0, s.length));

  // Over filtered stream `c`, frames [from, to), the sum of (x − 128)(y −
  // 128) with the input x, the sound held, as figures.js's crossSum gives
  // it. Null where it cannot be.
  function rangeCross(c, from, to) {
    const pointer = e.plim_filtered_cross(held.streams[c].at + from, to - from);
    return pointer ? Number(new BigInt64Array(e.memory.buffer, pointer, 1)[0]) : null;
  }
  function filteredCross() {
    const sums = held.streams.map((s, c) => rangeCross(c, 0, s.length));
    return sums.includes(null) ? null : sums;
  }

  // The least and greatest byte of each of `count` columns of stream
  // `index` (or of its filtered copy), frames [from, to), in pairs: a view
  // of the module's memory, valid until its next call; null where it
  // cannot be.
  function columnBytes(filtered, index, from, to, count) {
    const s = held.streams[index];
    const pointer = e.plim_columns(filtered ? 1 : 0, s.at + from, s.at + to, count);
    return pointer ? bytes().subarray(pointer, pointer + 2 * count) : null;
  }

  // The waveform's columns of stream `index` (or of its filtered copy),
  // frames [from, to): for each column its first frame, least and greatest
  // value about 128, as envelope() in columns.js gives them.
  function columns(filtered, index, from, to, count) {
    const pairs = columnBytes(filtered, index, from, to, count);
    return pairs ? pairColumns(pairs, from, to, count) : null;
  }

  return { filtered, inputs, rangeSums, filteredSums, rangeCross, filteredCross, columnBytes, columns };
}

// The chunk path: filters `input` into `output` (the same length) as one
// stream, a chunk at a time through the module, for a passing copy such as
// the one with clicks. Returns null, or the program's words where it stops.
function chunkPath({ e, bytes, text }) {
  const chunkSize = e.plim_chunk_size();
  return function filterStream(input, output) {
    e.plim_start_stream();
    for (let at = 0; at < input.length; at += chunkSize) {
      const count = Math.min(chunkSize, input.length - at);
      const chunk = e.plim_chunk();
      bytes().set(input.subarray(at, at + count), chunk);
      if (!e.plim_filter(count)) return text(e.plim_message());
      output.set(bytes().subarray(chunk, chunk + count), at);
    }
    return null;
  };
}

// The filter from a compiled module: its answer reader, the sound it holds
// and the chunk path.
/** @param {WebAssembly.Module} module */
export async function instantiate(module) {
  const started = await start(module);
  return {
    readAnswers: answerReader(started),
    ...heldSound(started),
    filterStream: chunkPath(started),
    unit: started.text(started.e.plim_vector_unit()),
  };
}
