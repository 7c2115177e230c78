// plim's filter and answer reader, compiled to WebAssembly, as the page's
// scripts use them: the answers go in as text, the sound is held in the
// module's memory and filtered there (a passing copy goes through a chunk of
// whole blocks at a time), the state carried along each stream, so that
// what comes out is what the program writes for the same answers.

const encoder = new TextEncoder();
const decoder = new TextDecoder();

class ProgramExit extends Error {}

// The filter from a compiled module. readAnswers gives the settings the
// answers give, or the words the program would end with; `factor` is the
// volume factor as the program holds it, in single precision.
export async function instantiate(module) {
  const instance = await WebAssembly.instantiate(module, {
    // Told when the memory grows; every view is taken afresh anyway.
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(status) {
        throw new ProgramExit(`the filter exited with status ${status}`);
      },
    },
  });
  const e = instance.exports;
  e._initialize();
  const bytes = () => new Uint8Array(e.memory.buffer);
  const text = (pointer) => {
    const memory = bytes();
    let end = pointer;
    while (memory[end] !== 0) end++;
    return decoder.decode(memory.subarray(pointer, end));
  };
  const chunkSize = e.plim_chunk_size();

  // Where plim stops, also which read stopped it (0 the factor, 1 the
  // limit, 2 the listing answer), where each read began and ended in the
  // text's bytes, and the values read before it.
  function readAnswers(answers) {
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
    return {
      ok: true,
      factor: e.plim_factor(),
      limit: e.plim_limit(),
      listing: e.plim_listing(),
    };
  }

  // Takes the streams (one per channel) into the module's memory beside
  // room for their filtered copies; false where there is no room.
  let streams = [];
  function load(inputs) {
    const total = inputs.reduce((sum, s) => sum + s.length, 0);
    if (!e.plim_make_room(total)) {
      streams = [];
      return false;
    }
    let at = 0;
    streams = inputs.map((input) => {
      bytes().set(input, e.plim_sound() + at);
      at += input.length;
      return { at: at - input.length, length: input.length };
    });
    return true;
  }

  // Filters every stream taken by load, each from a run's start, with the
  // settings the last readAnswers gave; `progress(done, total)` is told
  // after each chunk. Returns null, or the program's words where it stops.
  function filterLoaded(progress) {
    const total = streams.reduce((sum, s) => sum + s.length, 0);
    let done = 0;
    for (const stream of streams) {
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

  // Takes the interleaved frames of `channels` channels into the module's
  // memory as one stream each, without a copy of them on the way; false
  // where there is no room.
  function loadFrames(data, channels) {
    if (channels === 1) return load([data]);
    const frames = data.length / channels;
    if (!e.plim_make_room(data.length)) {
      streams = [];
      return false;
    }
    streams = Array.from({ length: channels }, (_, c) => ({ at: c * frames, length: frames }));
    const memory = bytes();
    for (let c = 0; c < channels; c++) {
      const base = e.plim_sound() + c * frames;
      for (let i = 0, k = c; i < frames; i++, k += channels) memory[base + i] = data[k];
    }
    return true;
  }

  // The streams taken by load (filtered: their filtered copies), as views
  // of the module's memory: valid until the next load, and taken afresh
  // after each filtering, since memory that grows leaves older views empty.
  function held(filtered = true) {
    const memory = bytes();
    const base = filtered ? e.plim_filtered() : e.plim_sound();
    return streams.map((s) => memory.subarray(base + s.at, base + s.at + s.length));
  }
  const filtered = () => held(true);
  const inputs = () => held(false);

  // Over each filtered stream, the sums the figures take of a whole stream,
  // [squares, steps] as figures.js's wholeSums gives them, worked out in the
  // module, so that the page's scripts take no pass over the output.
  function filteredSums() {
    return streams.map((s) => {
      const pair = new BigUint64Array(e.memory.buffer, e.plim_filtered_sums(s.at, s.length), 2);
      return [Number(pair[0]), Number(pair[1])];
    });
  }

  // Over each filtered stream, the sum of (x − 128)(y − 128) with the
  // input x, as figures.js's crossSum gives it, worked out in the module:
  // x the sound held, or where `fromReference` the copy setReference took
  // (for a sound held that is not the input). Null where it cannot be.
  function filteredCross(fromReference = false) {
    const sums = streams.map((s) => {
      const pointer = e.plim_filtered_cross(s.at, s.length, fromReference ? 1 : 0);
      return pointer ? Number(new BigInt64Array(e.memory.buffer, pointer, 1)[0]) : null;
    });
    return sums.includes(null) ? null : sums;
  }

  // A copy of the input's streams (laid out as load lays them) for
  // filteredCross; false where there is no room for it.
  function setReference(inputs) {
    const total = inputs.reduce((sum, s) => sum + s.length, 0);
    const pointer = e.plim_reference(total);
    if (!pointer) return false;
    let at = pointer;
    for (const input of inputs) {
      bytes().set(input, at);
      at += input.length;
    }
    return true;
  }

  // The waveform's columns of stream `index` (or of its filtered copy),
  // frames [from, to): for each column its first frame, least and greatest
  // value about 128, as envelope() in plot.js gives them.
  function columns(filtered, index, from, to, count) {
    const s = streams[index];
    const pointer = e.plim_columns(filtered ? 1 : 0, s.at + from, s.at + to, count);
    if (!pointer) return null;
    const pairs = bytes().subarray(pointer, pointer + 2 * count);
    const xs = new Float64Array(count);
    const lo = new Float64Array(count);
    const hi = new Float64Array(count);
    for (let c = 0; c < count; c++) {
      xs[c] = from + Math.floor((c * (to - from)) / count);
      lo[c] = pairs[2 * c] - 128;
      hi[c] = pairs[2 * c + 1] - 128;
    }
    return { xs, lo, hi };
  }

  // Filters `input` into `output` (the same length) as one stream, a chunk
  // at a time through the module, for a passing copy such as the one with
  // clicks. Returns null, or the program's words where it stops.
  function filterStream(input, output) {
    e.plim_start_stream();
    for (let at = 0; at < input.length; at += chunkSize) {
      const count = Math.min(chunkSize, input.length - at);
      const chunk = e.plim_chunk();
      bytes().set(input.subarray(at, at + count), chunk);
      if (!e.plim_filter(count)) return text(e.plim_message());
      output.set(bytes().subarray(chunk, chunk + count), at);
    }
    return null;
  }

  return {
    readAnswers, load, loadFrames, filterLoaded, filtered, filteredSums, filteredCross, setReference, inputs, columns, filterStream,
    unit: text(e.plim_vector_unit()),
  };
}
