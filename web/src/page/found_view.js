// "Find a setting", as the page shows it: the level wanted read from its
// field, the search started on the pool's workers (which hold slices of
// every file's sound, a large one's too), its progress in words, the
// best setting put in the fields and the best three in the table "Settings
// found", each with a "Use" button; every setting searched where "Search
// every setting" is checked. A change of file or of a setting's field
// cancels a search under way.
import { createSearch } from "./search.js";
import { COLUMNS, figureTexts } from "../common/figure_table.js";

export const MIN_WANTED = 1;
export const MAX_WANTED = 400;

// The level wanted, as a fraction, or null where the field holds no
// number from 1 to 400.
export function readWanted(text) {
  const t = text.trim().replace(/%$/, "").trim();
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(t)) return null;
  const v = Number(t);
  return v >= MIN_WANTED && v <= MAX_WANTED ? v / 100 : null;
}

// A setting found, in words: its runs, and the mend.
export function describeSetting({ runs, mend }) {
  const run = (answers) => {
    const [factor, limit] = answers.split(" ");
    return `${factor} at ${limit}`;
  };
  const words = runs.length === 1 ? `one run, ${run(runs[0])}` : `two runs, ${run(runs[0])} then ${run(runs[1])}`;
  return mend ? `${words}, block ends mended` : words;
}

// `pool` the pool of workers the search runs on (worker_pool.js),
// `everyLimit` paused while it does; use(setting) puts a setting in the
// fields and filters with it.
export function createFoundView(ui, page, { pool, everyLimit, use }) {
  let search = null;
  let searched = 0;

  function say(text) {
    ui.findStatus.textContent = text;
  }

  function fill(best) {
    const body = document.createDocumentFragment();
    best.forEach((setting, k) => {
      const tr = document.createElement("tr");
      const t = figureTexts(setting.figures);
      for (const text of [describeSetting(setting), ...COLUMNS.map((f) => t[f.key])]) {
        const td = document.createElement("td");
        td.textContent = text;
        tr.append(td);
      }
      const td = document.createElement("td");
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = "Use";
      button.setAttribute("aria-label", `Use setting ${k + 1}: ${describeSetting(setting)}`);
      button.addEventListener("click", () => use(setting));
      td.append(button);
      tr.append(td);
      body.append(tr);
    });
    ui.foundRows.replaceChildren(body);
    ui.foundTable.hidden = best.length === 0;
  }

  async function start() {
    cancel("");
    ++searched;
    const wanted = readWanted(ui.levelWanted.value);
    if (wanted === null) return say(`The level wanted "${ui.levelWanted.value}" is not a number from ${MIN_WANTED} to ${MAX_WANTED}.`);
    const { rule } = page;
    if (rule === null) return say(page.ruleRefused);
    if (!page.sound || !pool.loaded() || page.frames === 0) return say("Choose a file first: the search filters its sound.");
    everyLimit.pause(true);
    everyLimit.stop();
    search = createSearch(pool);
    say("Searching…");
    search.start(
      { wanted, rule, every: ui.searchEvery.checked },
      {
        progress: (done, total) => say(`Searching: ${done} of ${total} settings tried…`),
        done: ({ best, count, ms, tried }) => {
          search = null;
          everyLimit.pause(false);
          page.lastSearch = { ms, count, best, tried };
          fill(best);
          if (best.length === 0) {
            say(`No setting tried keeps the level within half a point of ${ui.levelWanted.value.trim()}%.`);
            // The settings stay: their every-limit rows are worked out again.
            everyLimit.later();
            return;
          }
          say(`The best of ${count} settings tried (${(ms / 1000).toFixed(1)} s), now set: ${describeSetting(best[0])}, estimated SNR ${figureTexts(best[0].figures).snr}.`);
          use(best[0]);
        },
      },
    );
  }

  // Ends a search under way, saying why (`reason`), where it is not "".
  function cancel(reason) {
    if (reason) ++searched;
    if (!search) return;
    search.cancel();
    search = null;
    everyLimit.pause(false);
    if (reason) say(`The search was cancelled: ${reason}.`);
  }

  // A new file: the settings found were of the file before.
  function reset() {
    cancel("another file was chosen");
    fill([]);
  }

  ui.find.addEventListener("click", start);
  return { cancel, reset, searching: () => search !== null };
}
