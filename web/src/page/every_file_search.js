// "Find a setting for every file": search.js's search run on each file of
// the list, on lanes, each a pool of workers of its own (worker_pool.js),
// each lane taking the next file as it finishes one; the page's own pool
// lends its cores meanwhile (its workers end, and the file shown gets them
// back at the end or on a cancel). The lanes are as many as the machine
// has cores where the files are small, fewer where the largest would make
// them outgrow LANES_MEMORY, the cores then shared among them. A file is
// read when its turn comes and let go once its best setting is told, with
// its streams, as it is found. A search finds what it finds
// on any number of workers (each answer is of the whole file), so that one
// answers each step alone either way.
import { createSearch } from "./search.js";
import { heldSource } from "./worker_pool.js";

/** @typedef {ReturnType<typeof import("./worker_pool.js").createPool>} Pool */

// What the lanes take of the browser's memory at most beyond the page's
// own: each lane its workers' own (a worker's thread, heap and two modules
// held about 5 MiB through a folder of small files in Chromium) and, while
// a file is taken, FILE_COPIES of it (the file's bytes, the piece on its
// way to the workers, and their copy).
const LANES_MEMORY = 128 << 20;
const LANE_BYTES = 8 << 20;
const FILE_COPIES = 3;
// The bytes of files a lane's workers take before they are let go and new
// ones started in their place: a worker kept from file to file through a
// folder of 2000 files of 100 KiB grew by about 60 MiB (the renderer by
// 0.45 MiB a file), one started afresh costs no time the search of 500
// files shows.
const FRESH_BYTES = 1 << 20;
/**
 * The lanes for files of at most `largest` bytes on `cores` cores, and the
 * cores each takes.
 * @param {number} cores
 * @param {number} largest
 */
export function lanesFor(cores, largest) {
  const lanes = Math.max(1, Math.min(cores, Math.floor(LANES_MEMORY / (LANE_BYTES + FILE_COPIES * largest))));
  return { lanes, cores: Math.max(1, Math.floor(cores / lanes)) };
}

/**
 * Searches files 0 … count − 1 for the level `wanted` under the click rule
 * `rule`, on `lanes` pools of `cores` cores each that startPool(cores)
 * starts (lanesFor gives them): open(k) promises file
 * k's input streams, or the words why it is not searched; found(k, best,
 * inputs) gives its best setting (search.js's, null where none keeps the
 * level) or those words, with the streams searched (so that what the
 * setting needs of them is worked out without reading the file again;
 * null where none were); ended() comes once after the last file, or the
 * cancel.
 * @param {(cores: number) => Pool} startPool
 * @param {{ lanes: number, cores: number }} shape
 * @param {number} count
 * @param {(k: number) => Promise<{ inputs: Uint8Array[] } | { words: string }>} open
 * @param {{ wanted: number, rule: import("../common/click_rule.js").ClickRule }} options
 * @param {{ found: (k: number, best: any, inputs: Uint8Array[] | null) => void, ended: () => void }} handlers
 */
export function searchEveryFile(startPool, { lanes, cores }, count, open, options, { found, ended }) {
  let cancelled = false;
  let next = 0;
  // Each lane's pool, its search under way, and the bytes its workers
  // have taken since they started.
  /** @type {{ pool: Pool, search: ReturnType<typeof createSearch> | null, stopWaiting: () => void, taken: number }[]} */
  const all = [];

  // File k's best setting on `lane`, null where none is found, or the
  // words why it is not searched.
  async function searchFile(lane, k, opened) {
    if (cancelled || "words" in opened) return "words" in opened ? opened.words : null;
    if (opened.inputs[0].length === 0) return "no sound to search";
    const source = heldSource(() => opened.inputs);
    if (lane.taken >= FRESH_BYTES) {
      await lane.pool.setSound(null);
      lane.taken = 0;
    }
    lane.taken += source.bytes;
    await lane.pool.setSound(source);
    if (cancelled) return null;
    const search = createSearch(lane.pool);
    lane.search = search;
    const result = await new Promise((resolve) => {
      // A cancel ends the wait for a search that will not answer.
      lane.stopWaiting = () => resolve(null);
      search.start({ ...options, every: false }, { progress: () => {}, done: resolve });
    });
    lane.search = null;
    return result ? (result.best[0] ?? null) : null;
  }

  async function run(lane) {
    while (!cancelled && next < count) {
      const k = next++;
      const opened = await open(k);
      const best = await searchFile(lane, k, opened);
      if (!cancelled) found(k, best, "inputs" in opened ? opened.inputs : null);
    }
  }

  const started = Array.from({ length: Math.max(1, Math.min(lanes, count)) }, () => {
    const lane = { pool: startPool(cores), search: null, stopWaiting: () => {}, taken: 0 };
    all.push(lane);
    return run(lane);
  });
  Promise.all(started).then(() => {
    for (const lane of all) lane.pool.setSound(null);
    ended();
  });

  return {
    cancel() {
      cancelled = true;
      for (const lane of all) {
        lane.search?.cancel();
        lane.stopWaiting();
      }
    },
  };
}
