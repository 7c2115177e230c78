// Listening: the player, its buttons, switch and position, and the line on
// the plot that marks what is heard; playing the stretch chosen beside the
// Play button (the whole file or the view, at least half a second of it),
// or the one about a click, from where Stop left it or from where the plot
// was clicked, and playing on from where it was once the filtered copy
// changes. With "Match loudness" the original plays at the filtered
// sound's level. A large file's stretch comes from its worker.
import { createPlayer, MAX_FRAMES } from "./audio.js";
import { formatTime } from "./time.js";
import { settle } from "./held_sound.js";

// A view shorter than this is heard as this much about its middle: a few
// milliseconds of sound are over before they can be heard.
const LEAST_SECONDS = 0.5;

// The stretch [from, to) heard for the view [from, to) of a sound of
// `length` frames at `rate`: the view itself, or LEAST_SECONDS about its
// middle (as much of it as the sound holds), kept inside the sound.
function heardStretch({ from, to }, length, rate) {
  const least = Math.min(length, Math.round(LEAST_SECONDS * rate));
  if (to - from >= least) return { from, to, widened: false };
  const start = Math.max(0, Math.min(length - least, Math.round((from + to - least) / 2)));
  return { from: start, to: start + least, widened: true };
}

// The line on the plot at frame `at` (null: none).
function showPlayhead(ui, plot, at) {
  const line = at === null ? null : plot.lineAt(at);
  ui.playhead.hidden = line === null;
  if (!line) return;
  ui.playhead.style.left = `${line.x - 1}px`;
  ui.playhead.style.top = `${line.top}px`;
  ui.playhead.style.height = `${line.height}px`;
  ui.playhead.dataset.at = String(Math.floor(at));
}

// The stretch to play: the one about a click where "Listen around it"
// chose it, else the one chosen beside the Play button, said where a
// short view is heard wider.
function stretchToPlay(ui, page) {
  if (page.around) return page.around;
  if (ui.stretch.value === "file") return { from: 0, to: page.frames };
  const rate = page.sound.rate;
  const heard = heardStretch(page.view, page.frames, rate);
  const width = page.view.to - page.view.from;
  const what = heard.to - heard.from === page.frames ? "the whole file" : "the half second about its middle";
  ui.listenStatus.textContent = heard.widened
    ? `The view is ${width} samples (${Math.round((width / rate) * 1000)} ms): playing ${what}, ${formatTime(heard.from / rate)} to ${formatTime(heard.to / rate)}.`
    : "";
  return heard;
}

// The input's level as heard: the level kept where "Match loudness" asks
// for it and the figures have one.
function inputScale(ui, page) {
  const level = page.figures?.level;
  return ui.matchLoudness.checked && typeof level === "number" && level > 0 ? level : 1;
}

// The player as the page shows it: Play or Stop, the switch, the position
// in words (or where Stop left it, `stopped()`) and the line on the plot,
// followed a frame at a time while it plays.
function showingPlayer(ui, page, plot, player, stopped) {
  function showPlayer() {
    const playing = player.playing();
    ui.play.textContent = playing ? "Stop" : "Play";
    ui.switch.setAttribute("aria-pressed", String(player.state().hearingFiltered));
    // Stopped, the line goes at once, not a frame later.
    if (!playing) showPlayhead(ui, plot, null);
    requestAnimationFrame(showPosition);
  }

  function showPosition() {
    const at = player.position();
    if (at === null || !page.sound) {
      const left = stopped();
      ui.position.textContent = left && left.sound === page.sound ? `stopped at ${formatTime(left.at / page.sound.rate)}, sample ${Math.floor(left.at)}` : "";
      showPlayhead(ui, plot, null);
      return;
    }
    ui.position.textContent = `at ${formatTime(at / page.sound.rate)}`;
    showPlayhead(ui, plot, at);
    requestAnimationFrame(showPosition);
  }

  return showPlayer;
}

// `plot` is the waveform's (for the line that marks what is heard).
export function createListening(ui, page, plot) {
  let showPlayer = null;
  const player = createPlayer(() => showPlayer());
  // Where Stop left playback, in the sound it was playing.
  let stopped = null;
  showPlayer = showingPlayer(ui, page, plot, player, () => stopped);

  const replay = () => startPlaying(player.position());

  // Plays the stretch from frame `at` where that is inside it (always looped
  // about a click).
  async function startPlaying(at) {
    if (!page.sound || page.frames === 0) return;
    ui.listenStatus.textContent = "";
    const { from, to } = stretchToPlay(ui, page);
    const start = at !== null && at !== undefined && at >= from && at < to ? Math.floor(at) : from;
    const held = page.held;
    // The stretch the player can hold, and no more.
    const asked = held.stretch(page.request, from, Math.min(to, from + MAX_FRAMES));
    await settle(asked, (got) => held === page.held && play(got, from, to, start));
  }

  // Plays `got`, the stretch [from, to) as the sound held gives it, from
  // frame `start`.
  async function play(got, from, to, start) {
    const loop = page.around ? true : undefined;
    const heard = got.outputs ?? got.inputs;
    stopped = null;
    const played = await player.play(got.inputs, heard, from, to, page.sound.rate, start, loop, got.offset, inputScale(ui, page));
    ui.position.title = played.to < to ? "Only the first part of this stretch is played: zoom in to hear another part." : "";
  }

  function listenAround(from, to) {
    page.around = { from, to };
    startPlaying(null);
  }

  // Where playback was stopped, in words ("" where nothing played).
  function stop() {
    if (!player.playing()) return "";
    stopped = { sound: page.sound, at: player.position() };
    player.stop();
    return `stopped at ${formatTime(stopped.at / page.sound.rate)}`;
  }

  // Play goes on from where Stop left it; gives what it did, in words.
  function togglePlay() {
    if (ui.play.disabled) return "";
    if (player.playing()) return stop();
    page.around = null;
    const from = stopped && stopped.sound === page.sound ? stopped.at : null;
    startPlaying(from);
    return from === null ? "playing" : `playing from ${formatTime(from / page.sound.rate)}`;
  }

  function fromStart() {
    if (ui.play.disabled) return;
    page.around = null;
    startPlaying(null);
  }

  // A click on the plot while playing plays from the sample clicked.
  function seek(at) {
    if (player.playing() && at !== null) startPlaying(at);
  }

  // Another stretch chosen beside the Play button: it plays at once where
  // the player was playing.
  function stretchChosen() {
    page.around = null;
    if (player.playing()) startPlaying(null);
  }

  // The input's level to hear it at changed: playing on at the new one.
  function loudnessChanged() {
    if (player.playing() && player.state().inputScale !== inputScale(ui, page)) replay();
  }

  return { player, replay, listenAround, togglePlay, fromStart, stop, seek, stretchChosen, loudnessChanged };
}
