// Filtering the setting shown as the settings change: at once here, for a
// file the page holds, or by the worker holding a large one, one setting
// at a time with its progress; then its result applied (the Download let
// go or held back, the plot drawn again, playback moved over to it) and
// its figures asked for.
import { filterRuns } from "../common/filter_runs.js";
import { describeSound } from "./file.js";
import { filteredShown } from "./held_sound.js";

// `readSettings()` reads the fields (run_settings.js); `draw()` draws the
// view and `replay()` plays on from where the player is.
export function createFiltering(ui, page, { readSettings, figures, everyLimit, downloads, player, draw, replay }) {
  // Filters the sound held by the engine through the runs.
  function filterHere(runs, mend) {
    const message = filterRuns(page.engine, runs, null, mend);
    return message ? { message } : { outputs: page.engine.filtered() };
  }

  // The result of request `id`, the one shown: its streams (held here), or
  // none where the worker holds them, or the program's words where it stops.
  function applyResult(result, id) {
    page.outputs = result.outputs ?? null;
    page.filtered = result.message ? null : id;
    if (result.message) {
      everyLimit.stop();
      ui.reading.textContent = result.message;
      ui.reading.className = "stopped";
      figures.clear("");
    }
    ui.download.disabled = !filteredShown(page);
    ui.downloadStatus.textContent = filteredShown(page) ? "" : "No file: the program would stop.";
    draw();
    if (player.playing()) replay();
    downloads.filtered(id);
  }

  function refresh() {
    if (!page.engine) return;
    const { runs, mend, read } = readSettings();
    if (!page.sound) return;
    const id = ++page.request;
    page.runs = runs;
    page.mend = mend;
    downloads.changed(id);
    if (!read.ok) {
      applyResult({ message: read.message }, id);
      return;
    }
    if (page.background) {
      // The Download stays open: a click waits for this filtering.
      ui.download.disabled = false;
      if (page.busy) page.again = true;
      else filterInBackground(id);
      return;
    }
    const result = filterHere(runs, mend);
    applyResult(result, id);
    if (result.outputs) figures.work(id);
  }

  // The worker filters one setting at a time; settings that come meanwhile
  // are filtered, the last of them only, when it is done.
  function filterInBackground(id) {
    const background = page.background;
    page.busy = true;
    ui.progressLine.hidden = false;
    ui.progress.removeAttribute("value");
    const height = figures.expect();
    background.filter(id, page.runs, height, page.mend).then((data) => {
      if (background !== page.background) return;
      page.busy = false;
      ui.progressLine.hidden = true;
      if (page.again) {
        page.again = false;
        filterInBackground(page.request);
        return;
      }
      if (data.id === page.request) {
        applyResult(data, data.id);
        ui.fileStatus.textContent = describeSound(page.sound, page.unit);
      }
    });
  }

  // The worker's progress through request `data.id`, shown while it is the
  // one shown.
  function showProgress(data) {
    if (data.id !== page.request) return;
    ui.progress.max = data.total;
    ui.progress.value = data.done;
  }

  return { refresh, showProgress };
}
