// The file shown: the one chosen or dropped taken (the last one chosen is
// the one taken), its sound used, held here or by its worker; a file let
// go, refused with the reason, or lost where its worker fails; and a raw
// file's rate changed.
import { openFile, tooLarge, describeSound } from "./file.js";

// `background(handlers)` starts a worker for a large file (background.js);
// `readSettings()`, `refresh()`, `showProgress()` and `draw()` are those
// of run_settings.js, filtering.js and view.js.
export function createChosenFile(ui, page, deps) {
  const { rateField, player, plot, finder, downloads, everyLimit, figures, found } = deps;

  function enableViewing(on) {
    const controls = [ui.play, ui.fromStart, ui.switch, ui.zoomIn, ui.zoomOut, ui.panLeft, ui.panRight, ui.whole, ui.channel,
      ui.previousClick, ui.nextClick, ui.goTo, ui.go, ui.listenAround];
    // A control about to be disabled hands the focus to the file button,
    // where the next file is chosen.
    if (!on && controls.includes(document.activeElement)) ui.file.focus();
    for (const b of controls) b.disabled = !on;
    if (!on) {
      ui.viewStatus.textContent = "";
      finder.reset();
    }
  }

  // Lets go of the file held, and of whatever the worker was still doing.
  function drop() {
    found.reset();
    if (page.background) page.background.end();
    page.background = null;
    page.busy = false;
    page.again = false;
    page.sound = null;
    page.frames = 0;
    page.inputs = null;
    page.outputs = null;
    page.filtered = null;
    page.prepared = null;
    page.figures = null;
    everyLimit.setSound(null);
    ++page.request;
    ui.progressLine.hidden = true;
    player.stop();
    plot.clear();
    downloads.reset();
    figures.clear("");
    ui.download.disabled = true;
    ui.downloadStatus.textContent = "";
    enableViewing(false);
  }

  // A file not taken is not held by the file button either, so that choosing
  // it again (mended, or after a failure) is a new choice the browser reports.
  function refuse(sentence) {
    drop();
    ui.file.value = "";
    ui.fileStatus.textContent = sentence;
    ui.fileStatus.className = "refused";
    deps.readSettings();
  }

  // The worker holding the file shown failed: the file goes, and the page
  // says why, instead of waiting for answers that will never come.
  function lose(background, reason) {
    if (background !== page.background) return;
    refuse(`${page.sound.name}: the page stopped working on this file (${reason}); nothing was saved. Choose it again, or filter it with plim itself.`);
  }

  function useSound({ sound, inputs, background }) {
    player.stop();
    page.sound = sound;
    page.frames = sound.dataSize / sound.channels;
    page.inputs = inputs ?? null;
    page.background = background ?? null;
    page.prepared = null;
    page.figures = null;
    page.outputs = null;
    page.channel = 0;
    page.around = null;
    finder.reset();
    ui.channel.innerHTML = "";
    const names = sound.channels === 2 ? ["left", "right"] : ["mono"];
    names.forEach((name, c) => ui.channel.add(new Option(name, String(c))));
    page.view = { from: 0, to: page.frames };
    for (const index of page.clicks) index.cancel();
    page.clicks = [];
    ui.fileStatus.className = "";
    ui.fileStatus.textContent = describeSound(sound, page.unit);
    enableViewing(true);
    // The every-limit workers take slices of the samples, from here or
    // from the worker holding a large file.
    everyLimit.setSound(page.inputs, page.background, page.frames, sound.channels);
    if (background) {
      ui.fileStatus.textContent = describeSound(sound, page.unit).replace(/\.$/, ", in the background.");
    } else if (!page.engine.load(page.inputs)) {
      refuse(tooLarge(sound.name, sound.bytes.length));
      return;
    }
    deps.refresh();
  }

  // The last file chosen is the one taken: one chosen before it and still
  // being read is let go when its reading ends.
  async function take(file) {
    if (!file) return;
    const chosen = ++page.chosen;
    drop();
    ui.fileStatus.className = "";
    ui.fileStatus.textContent = `Reading ${file.name}…`;
    const background = () => {
      const started = deps.background({
        progress: deps.showProgress,
        figures: figures.fromBackground,
        lost: (reason) => lose(started, reason),
      });
      return started;
    };
    const opened = await openFile(file, rateField.rate(), background);
    if (chosen !== page.chosen) {
      if (opened.background) opened.background.end();
      return;
    }
    if (opened.refused) refuse(opened.refused);
    else useSound(opened);
  }

  // The file button's choice.
  function chosen() {
    ui.fileName.textContent = "";
    take(ui.file.files[0]);
  }

  // The files dropped on the page: the first is taken, and the file button
  // then names it, as if it had been chosen.
  function dropped(files) {
    const file = files[0];
    if (!file) return;
    ui.file.files = files;
    ui.fileName.textContent = `Dropped: ${file.name}`;
    take(file);
  }

  // A raw file is heard and timed at the rate its field gives.
  function rateChanged() {
    const rate = rateField.rate();
    if (page.sound && page.sound.kind === "raw" && rate !== page.sound.rate) {
      player.stop();
      page.sound.rate = rate;
      ui.fileStatus.textContent = describeSound(page.sound, page.unit);
      deps.draw();
    }
  }

  return { chosen, dropped, rateChanged };
}
