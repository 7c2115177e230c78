// "Find a setting for every file": search.js's search run on each file of
// the list in turn, over the page's pool of workers, each file read when
// its turn comes and let go once the pool's workers hold their slices of
// it; each file's best setting told as it is found. The pool is lent for
// it, and the file shown gets it back at the end or on a cancel.
import { createSearch } from "./search.js";
import { heldSource } from "./worker_pool.js";

/**
 * Searches files 0 … count − 1 on `pool` for the level `wanted` under the
 * click rule `rule`: open(k) promises file k's input streams, or the
 * words why it is not searched; found(k, best) gives its best setting
 * (search.js's, null where none keeps the level) or words; ended() comes
 * once after the last file, or the cancel.
 * @param {ReturnType<typeof import("./worker_pool.js").createPool>} pool
 * @param {number} count
 * @param {(k: number) => Promise<{ inputs: Uint8Array[] } | { words: string }>} open
 * @param {{ wanted: number, rule: import("../common/click_rule.js").ClickRule }} options
 * @param {{ found: (k: number, best: any) => void, ended: () => void }} handlers
 */
export function searchEveryFile(pool, count, open, options, { found, ended }) {
  let cancelled = false;
  let search = null;
  // A cancel ends the wait for a search that will not answer.
  let stopWaiting = () => {};

  // File k's best setting, null where none is found, or the words why it
  // is not searched.
  async function searchFile(k) {
    const opened = await open(k);
    if (cancelled || "words" in opened) return "words" in opened ? opened.words : null;
    if (opened.inputs[0].length === 0) return "no sound to search";
    await pool.setSound(heldSource(opened.inputs));
    if (cancelled) return null;
    search = createSearch(pool);
    const result = await new Promise((resolve) => {
      stopWaiting = () => resolve(null);
      search.start({ ...options, every: false }, { progress: () => {}, done: resolve });
    });
    search = null;
    return result ? (result.best[0] ?? null) : null;
  }

  (async () => {
    for (let k = 0; k < count && !cancelled; k++) {
      const best = await searchFile(k);
      if (!cancelled) found(k, best);
    }
    ended();
  })();

  return {
    cancel() {
      cancelled = true;
      search?.cancel();
      stopWaiting();
    },
  };
}
