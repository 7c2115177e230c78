// The messages between the page and its workers, named once for both ends,
// with the fields each carries (as JSDoc types, which both ends name and
// TypeScript's checker holds them to); and the one way the page starts a
// worker from a script inlined in it. A `rule` is the click finder's rule,
// as click_rule.js has it: a worker given none answers with an error.

/**
 * @template T
 * @typedef {T extends unknown ? keyof T : never} KeysOf
 */
/**
 * Any one of the messages `T`, each with the fields of the others absent,
 * so that a field any of them has reads as its type or undefined.
 * @template T
 * @template [A=T]
 * @typedef {T extends unknown ? T & { [K in Exclude<KeysOf<A>, keyof T>]?: undefined } : never} AnyOf
 */

/**
 * The program's words where a run, or the worker, stops: a field of an
 * answer, or the whole of a task's answer.
 * @typedef {{ message: string }} Stopped
 */

/** @typedef {import("./click_rule.js").ClickRule} ClickRule */

// The pool of workers (page/worker_pool.js to worker/pool_worker.js), its
// unit of work a job: what its tasks share, then the tasks. Each message's
// type, and the JSDoc type below that holds its fields.
export const POOL = /** @type {const} */ ({
  // LoadMessage: room for the slice, and the compiled filter.
  load: "load",
  // PieceMessage: a piece of the slice.
  piece: "piece",
  // TakenMessage, from the worker: the piece last handed over, handed back.
  taken: "taken",
  // JobMessage: what the tasks that come next share; without a rule,
  // every task of the job is answered { message } saying so.
  job: "job",
  // TaskMessage: a task, which the worker answers with a TaskAnswer.
  task: "task",
});

/**
 * @typedef {object} LoadMessage
 * @property {typeof POOL.load} type
 * @property {WebAssembly.Module} module the compiled filter
 * @property {number} frames the frames of the slice held, with its margins (sliceOf in worker_pool.js)
 * @property {number} channels
 * @property {number} from the first frame of the slice's core among them
 * @property {number} to the frame after its core
 * @property {number} blocks the blocks of each window the slice is filtered in
 */
/**
 * @typedef {object} PieceMessage
 * @property {typeof POOL.piece} type
 * @property {number} at the piece's first frame in the slice held
 * @property {Uint8Array[]} inputs one stream per channel
 */
/**
 * @typedef {object} TakenMessage
 * @property {typeof POOL.taken} type
 * @property {Uint8Array[]} inputs the piece's streams, their buffers to carry the next
 */
/**
 * Every limit's job gives its last run's `before`, `factor`, `mend` and `passes`;
 * the search's gives none of them.
 * @typedef {object} JobMessage
 * @property {typeof POOL.job} type
 * @property {number} id the job (of every limit, or a search) the tasks are for
 * @property {ClickRule} rule the click finder's rule
 * @property {string} [before] the first run's answers where the last run is the second, else ""
 * @property {string} [factor] the last run's factor, as a text
 * @property {boolean} [mend] whether the blocks' last bytes are mended after it
 * @property {number} [passes] the passes of the mend of clicks after that, 0 for none
 */
/**
 * A limit of every limit: the job's last run at `limit`.
 * @typedef {{ kind: "limit", limit: number }} LimitTask
 */
/**
 * A step of the search for a factor: the level kept after `runs` (answers,
 * the second over the first one's output), the setting of search.js's
 * family `family` at its last run's `limit`.
 * @typedef {{ kind: "level", family: number, limit: number, runs: string[] }} LevelTask
 */
/**
 * A setting the search tries: `runs` (answers, the second over the first
 * one's output), of family `family`, plain and with the blocks' last bytes
 * mended at `limit`.
 * @typedef {{ kind: "runs", family: number, runs: string[], limit: number }} RunsTask
 */
/**
 * A setting the search tries with its clicks mended: `runs` as a RunsTask's,
 * the blocks' last bytes mended at `limit` where `mend`, then the clicks
 * mended at each count of `passes` (rising).
 * @typedef {{ kind: "clicks", family: number, runs: string[], limit: number, mend: boolean, passes: number[] }} ClicksTask
 */
/** @typedef {LimitTask | LevelTask | RunsTask | ClicksTask} Task */
/**
 * @typedef {object} TaskMessage
 * @property {typeof POOL.task} type
 * @property {number} id the job's
 * @property {number} at the task's number in its job
 * @property {Share} share the share of the slice's windows to filter
 * @property {Task} task
 */
/**
 * Share `k` of `of` of a slice's windows, in order: all of them where `of`
 * is 1.
 * @typedef {{ k: number, of: number }} Share
 */
/** @typedef {LoadMessage | PieceMessage | JobMessage | TaskMessage} ToPoolWorker */

/** @typedef {ReturnType<typeof import("./slice_figures.js").slicePart>} SlicePart */
/** @typedef {ReturnType<typeof import("./slice_figures.js").levelPart>} LevelPart */
/**
 * A worker's part of a task's answer: of a limit, its slice's part of the
 * figures; of a level, its part of the level's sums; of a setting tried,
 * its part both ways (either stopping on its own) and whether the mend
 * changed a byte of its slice; of a setting with its clicks mended, its
 * part at each count of passes asked (either stopping on its own); of any,
 * the words where it stops or has no room for its slice.
 * @typedef {SlicePart | LevelPart | { plain: SlicePart | Stopped, mended: SlicePart | Stopped, mendChanges: boolean } | { byPasses: (SlicePart | Stopped)[] } | Stopped} TaskPart
 */
/**
 * A worker's answer to a task, which names no type.
 * @typedef {object} TaskAnswer
 * @property {undefined} [type]
 * @property {number} id the task's
 * @property {number} at the task's
 * @property {number} share the share's `k`
 * @property {TaskPart} row
 */
/** @typedef {TakenMessage | TaskAnswer} FromPoolWorker */

// The worker that holds a large file (page/large_file_client.js to
// worker/large_file_worker.js): each call's type, the JSDoc type below that
// holds its fields, and its answer's (Answers). Each call carries `call`, a
// number its answer carries back; any call whose worker throws is answered
// CallError instead.
export const LARGE_FILE = /** @type {const} */ ({
  // OpenCall → Opened: the file read into the worker's module.
  open: "open",
  // FilterCall → Filtered; ProgressMessage and FiguresMessage follow.
  // Without a rule field at all, or one that is not a rule, CallError.
  filter: "filter",
  // ViewCall → SamplesView or ColumnsView.
  view: "view",
  // StretchCall → Stretch: frames to play.
  stretch: "stretch",
  // SliceCall → Slice: frames of the input, for the pool's workers.
  slice: "slice",
  // FileCall → FileAnswer: the file to download.
  file: "file",
  // PieceCall → Piece: a piece of the file to download, for a zip or a
  // folder written a piece at a time.
  piece: "piece",
  // PositionsCall → Positions: the samples the mend of clicks takes.
  positions: "positions",
  // ProgressMessage, unasked: the filtering's progress.
  progress: "progress",
  // FiguresMessage, unasked: the figures of a setting filtered.
  figures: "figures",
});

/**
 * Every call's `type` and `call`, the number its answer carries back.
 * @template {string} T
 * @typedef {{ type: T, call: number }} Call
 */
/**
 * The page's file to read, `rawRate` the rate of a raw file, `owner` the
 * page's name for the files it stores.
 * @typedef {Call<typeof LARGE_FILE.open> & { file: File, rawRate: number, module: WebAssembly.Module, owner: string }} OpenCall
 */
/**
 * Request `id`'s setting: `runs` the answers of each run, `rule` the click
 * finder's rule of its figures (none where null), `mend` the mend's answers or null,
 * `clickMend` the mend of clicks or null.
 * @typedef {Call<typeof LARGE_FILE.filter> & { id: number, runs: string[], rule: ClickRule | null, mend: string | null, clickMend: import("./click_mend.js").ClickMend | null }} FilterCall
 */
/**
 * Channel `channel`'s frames [from, to): its samples where `detailed`, else
 * `count` columns; the output's only where the setting held is request
 * `id`'s.
 * @typedef {{ id: number, channel: number, from: number, to: number, count: number, detailed: boolean }} ViewRequest
 */
/** @typedef {Call<typeof LARGE_FILE.view> & ViewRequest} ViewCall */
/**
 * Frames [from, to) of every channel, the output's only where the setting
 * held is request `id`'s.
 * @typedef {Call<typeof LARGE_FILE.stretch> & { id: number, from: number, to: number }} StretchCall
 */
/**
 * Frames [from, to) of every channel's input, in the buffers of `spare`
 * (one a channel) where they have room.
 * @typedef {Call<typeof LARGE_FILE.slice> & { from: number, to: number, spare?: Uint8Array[] | null }} SliceCall
 */
/**
 * The file to download of request `id`'s setting.
 * @typedef {Call<typeof LARGE_FILE.file> & { id: number }} FileCall
 */
/**
 * Piece `at` (from 0) of the file to download of request `id`'s setting.
 * @typedef {Call<typeof LARGE_FILE.piece> & { id: number, at: number }} PieceCall
 */
/**
 * The samples the mend of clicks takes under the click rule `rule`.
 * @typedef {Call<typeof LARGE_FILE.positions> & { rule: ClickRule }} PositionsCall
 */
/** @typedef {OpenCall | FilterCall | ViewCall | StretchCall | SliceCall | FileCall | PieceCall | PositionsCall} ToLargeFileWorker */

/**
 * The file refused with the words why, or no room for it, or room and the
 * sound read.
 * @typedef {{ refused: string } | { room: false } | { room: true, sound: import("./wav.js").Sound }} Opened
 */
/**
 * Request `id` filtered, or `message` the program's words where it stops.
 * @typedef {{ id: number, message?: string }} Filtered
 */
/**
 * A view's samples, from frame `at` of a channel of `length` frames, each
 * with a neighbour either side; the output null where the setting held is
 * another.
 * @typedef {{ at: number, length: number, input: Uint8Array, output: Uint8Array | null }} SamplesView
 */
/**
 * The columns of a stretch of a stream: each column's first frame, and its
 * least and greatest value about 128 (engine.js's columns).
 * @typedef {{ xs: Float64Array, lo: Float64Array, hi: Float64Array }} Columns
 */
/**
 * A view's columns; either null where the module cannot give them, the
 * output also where the setting held is another.
 * @typedef {{ input: Columns | null, output: Columns | null }} ColumnsView
 */
/**
 * Each channel's frames, the outputs null where the setting held is
 * another.
 * @typedef {{ inputs: Uint8Array[], outputs: Uint8Array[] | null }} Stretch
 */
/** @typedef {{ inputs: Uint8Array[] }} Slice */
/**
 * The file to download, null where the setting held is another, or, with
 * `room: false`, where the browser has no room for it.
 * @typedef {{ blob: Blob | null, room?: false }} FileAnswer
 */
/**
 * A piece of the file to download and whether it is the last, or a null
 * piece where the setting held is another.
 * @typedef {{ piece: Uint8Array, last: boolean } | { piece: null }} Piece
 */
/**
 * Each channel's positions the mend of clicks takes, in order.
 * @typedef {{ positions: Int32Array[] }} Positions
 */
/**
 * The answer to any call whose worker threw: what it threw.
 * @typedef {{ error: string }} CallError
 */
/**
 * The answer the page's side gives every call, waiting or later, once the
 * worker is lost (large_file_client.js): the reason.
 * @typedef {{ lost: string }} Lost
 */
/**
 * The answer to each type of call; a call that throws answers CallError,
 * which the page takes as the answer to `open` alone.
 * @typedef {{ open: Opened, filter: Filtered, view: SamplesView | ColumnsView, stretch: Stretch, slice: Slice, file: FileAnswer, piece: Piece, positions: Positions }} Answers
 */
/** @typedef {Answers[keyof Answers] | CallError} CallAnswer */
/**
 * @typedef {object} ProgressMessage
 * @property {typeof LARGE_FILE.progress} type
 * @property {number} id the request filtered
 * @property {number} done the bytes filtered so far, of every channel
 * @property {number} total
 */
/** @typedef {ReturnType<typeof import("./figures.js").measurePrepared>} Figures */
/**
 * @typedef {object} FiguresMessage
 * @property {typeof LARGE_FILE.figures} type
 * @property {number} id the request filtered
 * @property {Figures} figures with each channel's clicks and whether each is left
 */
/** @typedef {(CallAnswer & { call: number, type?: undefined, error?: string }) | ProgressMessage | FiguresMessage} FromLargeFileWorker */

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
