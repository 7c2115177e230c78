// The messages between the page and its workers, named once for both ends,
// with the fields each carries; and the one way the page starts a worker
// from a script inlined in it. A `rule` is the click finder's rule, as
// click_rule.js has it: a worker given none answers with an error.

/** @typedef {import("./click_rule.js").ClickRule} ClickRule */

// The pool of workers (page/worker_pool.js to worker/pool_worker.js), its
// unit of work a job: what its tasks share, then the tasks.
export const POOL = {
  // { module, frames, channels, from, to, blocks }: the compiled filter,
  // and room for the slice to hold, `frames` frames of `channels` channels
  // with its margins (sliceOf in worker_pool.js); `from` and `to`
  // the frames of the slice's core within them, filtered in windows of
  // `blocks` blocks.
  load: "load",
  // { at, inputs }: a piece of the slice, one stream per channel, from its
  // frame `at` on.
  piece: "piece",
  // From the worker: { inputs }, the piece last handed over, taken and
  // handed back, its buffers to carry the next.
  taken: "taken",
  // { id, rule, before?, factor?, mend? }: the tasks of job `id` come
  // next, their clicks found under `rule`; for every limit, the runs before
  // the last (`before`, answers or ""), its factor as a text, and whether
  // the blocks' last bytes are mended after it. Without a rule, every task
  // of the job is answered { message } saying so.
  job: "job",
  // { id, at, task }: task number `at` of job `id`. The worker answers
  // { id, at, row }, `row` its part of the answer, or { message }.
  task: "task",
};

// The worker that holds a large file (page/large_file_client.js to
// worker/large_file_worker.js). Each call carries `call`, a number its
// answer carries back, and `type`.
export const LARGE_FILE = {
  // { file, rawRate, module, owner } → { refused } | { room: false } |
  // { room: true, sound }: the file read into the worker's module.
  open: "open",
  // { id, runs, rule, mend } → { id } once filtered, or { id, message }
  // where the program stops; `progress` and `figures` messages follow, the
  // figures under `rule` (none where it is null). Without a rule field at
  // all, or one that is not a rule, { error }.
  filter: "filter",
  // { id, channel, from, to, count, detailed } → a view's samples or columns.
  view: "view",
  // { id, from, to } → { inputs, outputs }: frames to play.
  stretch: "stretch",
  // { from, to, spare? } → { inputs }: frames [from, to) of every channel's
  // input, in the buffers of `spare` (one a channel) where they have room.
  slice: "slice",
  // { id } → { blob } (null where the setting held is another), or
  // { blob: null, room: false }: the file to download.
  file: "file",
  // Unasked: { type, id, done, total }, the filtering's progress.
  progress: "progress",
  // Unasked: { type, id, figures }, the figures of request `id`.
  figures: "figures",
};

// The workers' names, as the browser's tools show them.
export const LARGE_FILE_WORKER = "plim large file";
export const POOL_WORKER = "plim pool";

// A worker running `source`, named `name`, its script's address let go
// once it runs.
export function startWorker(source, name) {
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  try {
    return new Worker(url, { name });
  } finally {
    URL.revokeObjectURL(url);
  }
}
