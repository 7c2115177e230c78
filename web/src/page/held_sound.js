// The sound of the file shown, as the modules that filter, draw, play and
// save it reach it: one interface, page.held, in one of two forms. A file up
// to MAIN_THREAD_BYTES is held on the page's thread, in its own module, and
// answers at once; a larger one is held by the large file's worker
// (large_file_client.js), which answers with a promise. settle() takes
// either answer, so that what is held here is still drawn, played and
// filtered at once, in the same task.
//
// Each form gives:
//   inWorker               whether the large file's worker holds it
//   holds(client)          whether it is the one that worker's `client` holds
//   inputs                 the input's streams held here (views of the
//                          module's memory, as the module holds them),
//                          or null
//   filter(id, runs, rule, mend, clickMend)
//                          filters through the runs (and the mends): { id }
//                          or { id, message } where the program would stop;
//                          held here, also `outputs`, the filtered streams,
//                          whose figures the page works out; the worker
//                          sends its own figures under the click rule
//                          `rule` (click_rule.js; none where it is null)
//   outputs()              the filtered streams held here (fresh views of
//                          the module's memory) of the last setting
//                          filtered, or null
//   view({ id, channel, from, to, count, detailed })
//                          what the plot draws of channel `channel`, frames
//                          [from, to): the samples with a neighbour each
//                          side ({ at, length, input, output }) where
//                          `detailed`, else `count` columns ({ input,
//                          output }); the output only where it is the
//                          filtered copy of `id`; null for an empty view
//                          of the worker's
//   stretch(id, from, to)  frames [from, to) to play: { inputs, outputs,
//                          offset }, each stream holding frames from
//                          `offset` on; the outputs only where they are
//                          the filtered copy of `id`
//   file(id)               the file to download ({ blob }, as
//                          createDownloads takes it; a null blob where
//                          the copy held is another setting's)
//   output(id)             held here, the same file made a piece at a time
//                          as it is written (filtered_file.js's Output),
//                          a piece asked for once another setting is
//                          filtered failing; null in the worker's form,
//                          or where the copy held is another setting's
//   positions(rule)        each channel's samples the mend of clicks takes
//                          under the click rule `rule` (click_mend.js)
//   source()               the sound as the pool's workers take their
//                          slices of it (worker_pool.js)
//   end()                  lets go of it, and of what it was doing
import { heldSource } from "./worker_pool.js";
import { filterRuns } from "../common/filter_runs.js";
import { mendPositions } from "../common/click_mend.js";
import { envelope } from "../common/columns.js";
import { soundBlob, soundOutput, bytesAround, fileType } from "../common/filtered_file.js";

/** @typedef {NonNullable<ReturnType<typeof holdHere>> | ReturnType<typeof heldByWorker>} HeldSound */

// `then(answer)` with a form's answer: at once for a value, once it comes
// for a promise.
export const settle = (answer, then) => (answer instanceof Promise ? answer.then(then) : then(answer));

// The sound held on the page's thread: `sound`'s samples taken into
// `engine`'s memory, split into its channels there, beside their filtered
// copy, and the file's bytes around them kept; the page holds no other copy
// of the sound, so `sound.bytes` is let go. Null where there is no room.
/** @param {any} engine @param {import("../common/wav.js").Sound} sound */
export function holdHere(engine, sound) {
  if (!takeInto(engine, sound)) return null;
  const around = keptAround(sound);
  sound.bytes = null;
  // The request whose filtered copy the module holds, or null.
  let filteredId = null;
  // The input's columns are kept while the view stays, since only the
  // output changes with a setting.
  let inputColumns = { key: "", value: null };

  // Fresh views each time, since the module's memory may have grown.
  const inputs = () => engine.inputs();
  const outputs = () => (filteredId === null ? null : engine.filtered());
  const outputsFor = (id) => (filteredId === id ? engine.filtered() : null);

  function filter(id, runs, rule, mend, clickMend) {
    const message = filterRuns(engine, runs, null, mend, clickMend);
    filteredId = message ? null : id;
    return message ? { id, message } : { id, outputs: engine.filtered() };
  }

  function columns(streams, isFiltered, channel, from, to, count) {
    return engine.columns(isFiltered, channel, from, to, count) ?? envelope(streams[channel], from, to, count);
  }

  function inputColumnsOf(channel, from, to, count) {
    const key = `${channel}:${from}:${to}:${count}`;
    if (inputColumns.key !== key) inputColumns = { key, value: columns(inputs(), false, channel, from, to, count) };
    return inputColumns.value;
  }

  function view({ id, channel, from, to, count, detailed }) {
    const out = outputsFor(id);
    if (!detailed) {
      return { input: inputColumnsOf(channel, from, to, count), output: out && columns(out, true, channel, from, to, count) };
    }
    const input = inputs()[channel];
    const at = Math.max(0, from - 1);
    const end = Math.min(input.length, to + 1);
    return { at, length: input.length, input: input.subarray(at, end), output: out && out[channel].subarray(at, end) };
  }

  function file(id) {
    const out = outputsFor(id);
    if (!out) return { blob: null };
    return { blob: soundBlob(around.head, out, around.tail, fileType(sound)) };
  }

  function output(id) {
    if (!outputsFor(id)) return null;
    const { head, tail } = around;
    const filtered = () => {
      const out = outputsFor(id);
      if (!out) throw new Error("the setting changed while it was written");
      return out;
    };
    return soundOutput(head, filtered, tail);
  }

  return {
    inWorker: false,
    holds: () => false,
    get inputs() {
      return inputs();
    },
    filter,
    outputs,
    view,
    stretch: (id) => ({ inputs: inputs(), outputs: outputsFor(id), offset: 0 }),
    file,
    output,
    positions: (rule) => inputs().map((x) => mendPositions(x, rule)),
    source: () => heldSource(inputs),
    end: () => {},
  };
}

// `sound`'s samples, interleaved as the file has them, split into the
// module's streams a chunk at a time: no copy of the channels is made on
// the page's thread. False where there is no room.
function takeInto(engine, sound) {
  const channels = sound.channels;
  if (!engine.holdFrames(sound.dataSize / channels, channels)) return false;
  const data = /** @type {Uint8Array} */ (sound.bytes).subarray(sound.dataAt, sound.dataAt + sound.dataSize);
  return engine.takeFrames(data, 0);
}

// The file's bytes before and after its samples, copied out of the file's
// bytes so that those can go.
function keptAround(sound) {
  const { head, tail } = bytesAround(sound);
  return { head: head.slice(), tail: tail.slice() };
}

// The sound held by the large file's worker, reached through `client`
// (large_file_client.js): `sound` as the worker read it.
export function heldByWorker(client, sound) {
  return {
    inWorker: true,
    holds: (c) => c === client,
    inputs: null,
    filter: (id, runs, rule, mend, clickMend) => client.filter(id, runs, rule, mend, clickMend),
    outputs: () => null,
    view: (request) => (request.to > request.from ? client.view(request) : Promise.resolve(null)),
    stretch: (id, from, to) => client.stretch(id, from, to).then((got) => ({ ...got, offset: from })),
    file: (id) => client.file(id),
    output: () => null,
    positions: (rule) => client.positions(rule).then((got) => ("positions" in got ? got.positions : null)),
    source: () => client.source(sound.dataSize / sound.channels, sound.channels),
    end: () => client.end(),
  };
}

// The filtered streams of the setting shown where they are held here, else
// null.
export const outputsOf = (page) => (page.held && filteredShown(page) ? page.held.outputs() : null);

// The request whose answer is the page's own: each setting asked for, and
// each file let go, takes the next; an answer (a filtered copy, figures, a
// view, a stretch, a file) names the request it is for, and is used only
// while that request is the page's.
export const nextRequest = (page) => ++page.request;

// Whether the setting shown has its filtered copy.
export const filteredShown = (page) => page.filtered === page.request;

// The file of request `id`, as createDownloads takes it.
export function fileOf(page, id) {
  if (page.filtered !== id) return Promise.resolve({ blob: null });
  return Promise.resolve(page.held.file(id));
}
