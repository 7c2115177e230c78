// The pool of workers: one group of them that together hold the sound
// once, a slice of whole blocks in each, one worker for each core, fewer
// for a sound the page holds where their memory would outgrow
// MEMORY_FOR_WORKERS. A job is a
// list of tasks with what they share; every task goes to every worker of a
// group, each answering with its slice's part, and the parts of a task are
// added into its answer once all are in. A job may also ask for its tasks
// to be shared out: where each group is one worker holding the whole
// sound, each task is then cut into shares of the sound's windows, one
// for each group, so that a task waited for takes a group's time over its
// share alone. Every limit (every_limit_work.js) and the search for a
// setting (search.js, shared out: its steps wait one on another) each
// start jobs on it; a job ends whatever job ran before.
import { BLOCK_SIZE } from "../common/blocks.js";
import { framesOf } from "../common/channels.js";
import { WINDOW_BLOCKS, windowCount } from "../common/windows.js";
import { POOL, POOL_WORKER, startWorker } from "../common/worker_messages.js";

const MAX_WORKERS = 16;
// What the workers of a sound the page holds take of the browser's memory
// at most: one copy of the sound in slices, and each worker's own (its
// thread, its heap and its two modules, about 7 MiB in Chromium), beside
// the page's own three (the file, and the sound with its filtered copy in
// the page's module).
const MEMORY_FOR_WORKERS = 72 << 20;
const WORKER_BYTES = 8 << 20;
// A slice's fewest blocks: a small sound is not cut finer than this.
const MIN_BLOCKS = 8;
// Tasks handed to a worker ahead of its answers, so that it never waits.
const AHEAD = 2;
// The bytes of a slice handed to a worker at a time, so that no whole
// slice is ever copied out of the sound at once.
const PIECE_BYTES = 16 << 20;

// The blocks of the windows of a sound of `frames` frames held whole by
// each of `count` groups, the windows no longer than WINDOW_BLOCKS nor
// (where the sound has them) shorter than MIN_BLOCKS: as many to each
// group's share of a task, so that the shares take as long.
function evenWindowBlocks(frames, count) {
  const blocks = Math.ceil(frames / BLOCK_SIZE);
  const perShare = Math.ceil(blocks / (count * WINDOW_BLOCKS));
  return Math.min(WINDOW_BLOCKS, Math.max(MIN_BLOCKS, Math.ceil(blocks / (count * perShare))));
}

// The groups of workers for a sound of `frames` frames, `bytes` in all:
// one group of a slice for each core, with no slice under MIN_BLOCKS
// blocks, and where the page holds the sound (not `split`: the large
// file's worker holds it) no more than MEMORY_FOR_WORKERS holds beside
// their copy of it. `slices` asks for one group of that many slices.
/**
 * @param {{ frames: number, bytes: number, split?: boolean }} sound
 * @param {number} cores
 * @param {number | null} [slices]
 */
function groupsOf({ frames, bytes, split }, cores, slices = null) {
  if (slices) return { count: 1, size: slices };
  const fit = split ? MAX_WORKERS : Math.floor((MEMORY_FOR_WORKERS - bytes) / WORKER_BYTES);
  const fewest = Math.floor(Math.ceil(frames / BLOCK_SIZE) / MIN_BLOCKS);
  return { count: 1, size: Math.max(1, Math.min(cores, MAX_WORKERS, fit, fewest)) };
}

// The frames of slice k of `count`: its core [from, to) of whole blocks,
// and the stretch held [at, end), a block more either side where the
// sound goes on. The filter's output at a frame depends on its own block
// and the byte before it, so that a margin of a whole block holds the
// output about the core's edges as the whole file has it (all but its
// first byte, which counts in no figure), and the clicks there too.
export function sliceOf(frames, count, k) {
  const blocks = Math.ceil(frames / BLOCK_SIZE);
  const from = Math.floor((k * blocks) / count) * BLOCK_SIZE;
  const to = Math.min(frames, Math.floor(((k + 1) * blocks) / count) * BLOCK_SIZE);
  return { from, to, at: Math.max(0, from - BLOCK_SIZE), end: Math.min(frames, to + BLOCK_SIZE) };
}

// A sound held on the page, as the pool takes one, `streams()` its
// channels as they are when asked (views of a module's memory are taken
// afresh after it grows): its frames, and slice(from, to, spare) a copy of
// frames [from, to) of every channel, in the buffers of `spare` where they
// have room.
/** @param {() => Uint8Array[]} streams */
export function heldSource(streams) {
  const inputs = streams();
  return {
    frames: inputs[0].length,
    bytes: inputs.reduce((sum, s) => sum + s.length, 0),
    split: false,
    slice: async (from, to, spare = null) => framesOf(streams(), from, to, spare),
  };
}

// The row of a task from its parts: the first part's words where one
// stops, else `add(parts)`.
export const joined = (parts, add) => parts.find((p) => p.message) ?? add(parts);

// A group of `size` workers started from `source`, each answer of one of
// them given to answered(group, data).
// A worker's word that it has taken a piece of its slice goes to `took`.
/**
 * @typedef {object} Member
 * @property {Worker} worker
 * @property {boolean} loaded whether it holds its whole slice
 * @property {((inputs: Uint8Array[]) => void) | null} took
 */
/** @typedef {{ members: Member[], given: Map<string, number>, owed: number }} Group */
/**
 * @param {string} source
 * @param {number} size
 * @param {(group: Group, answer: import("../common/worker_messages.js").TaskAnswer) => void} answered
 */
function startGroup(source, size, answered) {
  /** @type {Group} */
  // `given` the answers still awaited of each share handed to it (by task
  // and share); `owed` the answers its workers still owe, of any job: a
  // worker answers every task handed to it, those of a job stopped since
  // included.
  const g = { members: [], given: new Map(), owed: 0 };
  g.members = Array.from({ length: size }, () => {
    /** @type {Member} */
    const w = { worker: startWorker(source, POOL_WORKER), loaded: false, took: null };
    /** @param {MessageEvent<import("../common/worker_messages.js").FromPoolWorker>} event */
    w.worker.onmessage = ({ data }) => (data.type === POOL.taken ? w.took?.(data.inputs) : answered(g, data));
    return w;
  });
  return g;
}

// Piece `inputs` handed to worker `w`: once it has taken it, the piece
// handed back.
function handPiece(w, at, inputs) {
  return new Promise((taken) => {
    w.took = taken;
    w.worker.postMessage(
      { type: POOL.piece, at, inputs },
      inputs.map((s) => s.buffer),
    );
  });
}

// Hands each worker of `g` its slice of `given`, a piece at a time, with
// the compiled filter and its windows' `blocks`, for as long as
// stillAsked() says the sound is still the one to hold: whether every
// worker got its slice. The workers start their modules meanwhile; each
// piece waits for the one before it to be taken, and is carried in the
// buffers it handed back, so that no more than one is ever on its way
// beside the slices held, nor left behind in a worker. `spare` holds the
// buffers the last piece came back in, from sound to sound where given.
async function loadGroup(g, given, module, blocks, stillAsked, spare = { inputs: null }) {
  const size = g.members.length;
  const channels = given.frames > 0 ? Math.round(given.bytes / given.frames) : 1;
  const pieceFrames = Math.max(BLOCK_SIZE, Math.floor(PIECE_BYTES / channels));
  const slices = g.members.map((w, k) => sliceOf(given.frames, size, k));
  slices.forEach(({ from, to, at, end }, k) => {
    g.members[k].worker.postMessage({ type: POOL.load, module, frames: end - at, channels, from: from - at, to: to - at, blocks });
  });
  for (let k = 0; k < size; k++) {
    const { at, end } = slices[k];
    for (let start = at; start < end; start += pieceFrames) {
      const inputs = await given.slice(start, Math.min(end, start + pieceFrames), spare.inputs);
      spare.inputs = null;
      if (!stillAsked()) return false;
      spare.inputs = await handPiece(g.members[k], start - at, inputs);
    }
    g.members[k].loaded = true;
  }
  return true;
}

// Whether every worker of `g` holds its slice, with `job` under way.
const ready = (g, job) => job && g.members.every((w) => w.loaded);

// The name of share `share` of task `at`, among those handed out.
const shareName = (at, share) => `${at} ${share}`;

// The next shares of tasks of `job` (number `id`) handed to group `g`, up
// to AHEAD of them given and not yet answered.
function handOutTasks(g, job, id) {
  if (!ready(g, job)) return;
  while (job.queue.length > 0 && g.given.size < AHEAD) {
    const { at, share } = /** @type {{ at: number, share: number }} */ (job.queue.shift());
    g.given.set(shareName(at, share), g.members.length);
    g.owed += g.members.length;
    for (const w of g.members) w.worker.postMessage({ type: POOL.task, id, at, share: { k: share, of: job.shares }, task: job.tasks[at] });
  }
}

// Group `g` told of `job` (number `id`) and what its tasks share, its
// tasks given so far forgotten, and its first tasks handed out.
function beginJob(g, job, id) {
  g.given.clear();
  if (!ready(g, job)) return;
  for (const w of g.members) w.worker.postMessage({ ...job.shared, type: POOL.job, id });
  handOutTasks(g, job, id);
}

// The number of slices the page's address asks every sound to be cut into,
// in one group (?slices=N), or null.
function slicesAsked() {
  const asked = Number(new URLSearchParams(globalThis.location?.search ?? "").get("slices"));
  return Number.isInteger(asked) && asked > 0 ? asked : null;
}

// The blocks of the workers' windows the page's address asks for
// (?window=N), so that a test can show that windows leave the figures as
// one window over a whole slice has them; else null.
function windowBlocksAsked() {
  const asked = Number(new URLSearchParams(globalThis.location?.search ?? "").get("window"));
  return Number.isInteger(asked) && asked > 0 ? asked : null;
}

/**
 * A job on the workers: what its tasks share, the tasks, the shares each
 * is cut into and those not yet handed out, the parts of each task in,
 * the answers and the end awaited, the tasks left unanswered.
 * @typedef {object} PoolJob
 * @property {Omit<import("../common/worker_messages.js").JobMessage, "type" | "id">} shared
 * @property {import("../common/worker_messages.js").Task[]} tasks
 * @property {number} shares
 * @property {{ at: number, share: number }[]} queue
 * @property {Map<number, import("../common/worker_messages.js").TaskPart[]>} parts
 * @property {(task: import("../common/worker_messages.js").Task, parts: import("../common/worker_messages.js").TaskPart[]) => void} answer given a task and its workers' parts
 * @property {(ms: number) => void} done
 * @property {number} left
 * @property {number} started
 */
// The pool, its workers started once useModule() has given it the compiled
// filter and their script. Each group of workers holds the sound once, a
// slice each, and takes the next task as it finishes one: its tasks under
// way, and the parts of each in. `cores` the cores it takes (else the
// machine's); where `keepWorkers`, a sound that needs the groups it has
// is handed to their workers, not to new ones, so that many short sounds
// in turn do not each wait for workers to start, and the buffers its
// pieces came back in carry the next sound's, so that each is not a new
// copy.
export function createPool({ cores = 0, keepWorkers = false } = {}) {
  const slices = slicesAsked();
  const blocksAsked = windowBlocksAsked();
  let module = null;
  let source = null;
  let groups = [];
  // The shares a task shared out is cut into, for the sound held.
  let shares = 1;
  // The number of the job under way; any job started, stopped or left for
  // another sound takes the next, so that an answer of another is known.
  let id = 0;
  /** @type {PoolJob | null} */
  let current = null;
  let soundId = 0;
  // The buffers the last piece came back in, kept where `keepWorkers`.
  const spare = { inputs: null };

  function stop() {
    id++;
    current = null;
  }

  const handOut = (g) => handOutTasks(g, current, id);
  const begin = (g) => beginJob(g, current, id);

  function answered(g, data) {
    g.owed--;
    if (data.id !== id || !current) return;
    const job = current;
    const name = shareName(data.at, data.share);
    const awaited = /** @type {number} */ (g.given.get(name)) - 1;
    if (awaited > 0) g.given.set(name, awaited);
    else g.given.delete(name);
    const parts = job.parts.get(data.at) ?? [];
    parts.push(data.row);
    job.parts.set(data.at, parts);
    if (parts.length === job.shares * g.members.length) {
      job.parts.delete(data.at);
      job.left--;
      job.answer(job.tasks[data.at], parts);
    }
    if (current !== job) return;
    if (awaited <= 0) handOut(g);
    if (job.left === 0) {
      current = null;
      job.done(performance.now() - job.started);
    }
  }

  // The compiled filter and the workers' script, once loaded.
  function useModule(compiled, script) {
    module = compiled;
    source = script;
  }

  // Starts the groups of workers for `given` ({ frames, bytes, split,
  // slice }), or ends them all where it is null; each worker takes its
  // slice as it comes.
  async function setSound(given) {
    stop();
    const asked = ++soundId;
    const shape = given && module ? groupsOf(given, cores || navigator.hardwareConcurrency || 2, slices) : null;
    if (keepWorkers && shape && groups.length === shape.count && groups.every((g) => g.members.length === shape.size)) {
      for (const g of groups) for (const w of g.members) w.loaded = false;
    } else {
      for (const g of groups) for (const w of g.members) w.worker.terminate();
      groups = shape ? Array.from({ length: shape.count }, () => startGroup(source, shape.size, answered)) : [];
    }
    if (!given || !module) return;
    const { count, size } = /** @type {{ count: number, size: number }} */ (shape);
    // Only a whole sound in each group is cut into shares.
    const blocks = blocksAsked ?? (size === 1 ? evenWindowBlocks(given.frames, count) : WINDOW_BLOCKS);
    shares = size === 1 ? Math.min(count, windowCount(given.frames, blocks)) : 1;
    for (const g of groups) {
      if (!(await loadGroup(g, given, module, blocks, () => asked === soundId, keepWorkers ? spare : undefined))) return;
      begin(g);
    }
  }

  // The queue's entries of tasks `at`, each share in turn.
  const queued = (at, job) => at.flatMap((t) => Array.from({ length: job.shares }, (_, share) => ({ at: t, share })));

  // Starts the job of `tasks` on the groups, each told `shared` (what the
  // tasks share) first, each task cut into shares where `shareOut`;
  // answer(task, parts) for each task once every part of it is in, done(ms)
  // after the last. Ends whatever job ran, and returns this one's number.
  function startJob(shared, tasks, answer, done, shareOut = false) {
    stop();
    /** @type {PoolJob} */
    const job = { shared, tasks: tasks.slice(), shares: shareOut ? shares : 1, queue: [], parts: new Map(), answer, done, left: tasks.length, started: performance.now() };
    job.queue = queued(
      tasks.map((_, k) => k),
      job,
    );
    current = job;
    for (const g of groups) begin(g);
    return id;
  }

  // More tasks for the job under way, taken after those already queued, or
  // before them where `first`.
  /** @param {import("../common/worker_messages.js").Task[]} tasks */
  function add(tasks, first = false) {
    if (!current) return;
    const at = queued(
      tasks.map((_, k) => /** @type {PoolJob} */ (current).tasks.length + k),
      current,
    );
    current.tasks.push(...tasks);
    current.queue = first ? [...at, ...current.queue] : [...current.queue, ...at];
    current.left += tasks.length;
    for (const g of groups) handOut(g);
  }

  const workers = () => groups.reduce((sum, g) => sum + g.members.length, 0);
  // None once every task handed out, of a job stopped or not, is answered:
  // a job stopped can then send nothing more.
  const owed = () => groups.reduce((sum, g) => sum + g.owed, 0);
  return {
    useModule,
    setSound,
    startJob,
    add,
    stop,
    workers,
    owed,
    loaded: () => module !== null,
    job: () => id,
  };
}
