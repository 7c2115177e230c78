// "Find a setting for every file": search.js's search run on each file of
// the list, on pools of workers of its own (worker_pool.js), one worker
// each, as many as the machine has cores, each taking the next file as it
// finishes one; the page's own pool lends its cores meanwhile (its workers
// end, and the file shown gets them back at the end or on a cancel). A
// file is read when its turn comes and let go once its worker holds it;
// each file's best setting is told as it is found. A search on one worker
// finds what it finds on many: each worker of a pool holds the whole of a
// file the page reads, so that one answers each step alone either way.
import { createSearch } from "./search.js";
import { heldSource } from "./worker_pool.js";

/** @typedef {ReturnType<typeof import("./worker_pool.js").createPool>} Pool */

/**
 * Searches files 0 … count − 1 for the level `wanted` under the click rule
 * `rule`, on `lanes` pools that startPool() starts: open(k) promises file
 * k's input streams, or the words why it is not searched; found(k, best)
 * gives its best setting (search.js's, null where none keeps the level)
 * or those words; ended() comes once after the last file, or the cancel.
 * @param {() => Pool} startPool
 * @param {number} lanes
 * @param {number} count
 * @param {(k: number) => Promise<{ inputs: Uint8Array[] } | { words: string }>} open
 * @param {{ wanted: number, rule: import("../common/click_rule.js").ClickRule }} options
 * @param {{ found: (k: number, best: any) => void, ended: () => void }} handlers
 */
export function searchEveryFile(startPool, lanes, count, open, options, { found, ended }) {
  let cancelled = false;
  let next = 0;
  /** @type {{ pool: Pool, search: ReturnType<typeof createSearch> | null, stopWaiting: () => void }[]} */
  const all = [];

  // File k's best setting on `lane`, null where none is found, or the
  // words why it is not searched.
  async function searchFile(lane, k) {
    const opened = await open(k);
    if (cancelled || "words" in opened) return "words" in opened ? opened.words : null;
    if (opened.inputs[0].length === 0) return "no sound to search";
    await lane.pool.setSound(heldSource(() => opened.inputs));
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
      const best = await searchFile(lane, k);
      if (!cancelled) found(k, best);
    }
  }

  const started = Array.from({ length: Math.max(1, Math.min(lanes, count)) }, () => {
    const lane = { pool: startPool(), search: null, stopWaiting: () => {} };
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
