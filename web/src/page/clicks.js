// Finding the clicks: "Previous click" and "Next click" centre the view on
// the clicks found in the channel shown, one at a time, narrow enough that
// each sample's window shows; "Go to" centres it on a sample or a time; the
// status says which click is in the middle and whether it is left at this
// setting; "Listen around it" plays the second about the middle, looped.
// The clicks themselves, and which are left, come from the figures.
import { PLACE_HELP, formatTime, readPlace } from "./time.js";
import { markField } from "./marked_field.js";
import { onBlockLastByte } from "../common/blocks.js";

const CLICK_VIEW = 64;
const AROUND_SECONDS = 0.5;

// The view `width` samples wide (at most) with sample `at` in its middle,
// moved inside a sound of `length` samples where it would run over an end.
export function centredView(at, length, width = CLICK_VIEW) {
  const w = Math.min(width, length);
  const from = Math.max(0, Math.min(at - Math.floor(w / 2), length - w));
  return { from, to: from + w };
}

// The sample in the middle of a view, as centredView puts it there.
const middleOf = ({ from, to }) => from + Math.floor((to - from) / 2);

// The index of the first click after sample `at` (of the last before it),
// or -1 where there is none; `clicks` is ascending.
export function nextClick(clicks, at) {
  let lo = 0;
  let hi = clicks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (clicks[mid] <= at) lo = mid + 1;
    else hi = mid;
  }
  return lo < clicks.length ? lo : -1;
}

export function previousClick(clicks, at) {
  const after = nextClick(clicks, at - 1);
  return after === -1 ? clicks.length - 1 : after - 1;
}

function clickIndex(clicks, at) {
  const k = nextClick(clicks, at - 1);
  return k !== -1 && clicks[k] === at ? k : -1;
}

// The stretch played around sample `at`: half a second either side of it.
export function aroundStretch(at, length, rate) {
  const half = Math.round(rate * AROUND_SECONDS);
  return { from: Math.max(0, at - half), to: Math.min(length, at + half) };
}

const BLOCK_SECTION = 'the README\'s "The last byte of every 20000-byte block", in "What plim does to your sound"';
const BLOCK_NOTE =
  "It is on a block's last byte, which the filter takes as its own reference, so no limit takes it in one run, nor in a second; " +
  `the "Mend block ends" box (${BLOCK_SECTION}) takes those bytes from a run over the output shifted by one byte.`;
const MENDED_NOTE = `It is on a block's last byte: "Mend block ends" (${BLOCK_SECTION}) took that byte from a run over the output shifted by one byte.`;
const MENDED_LEFT_NOTE = `It is on a block's last byte: "Mend block ends" (${BLOCK_SECTION}) took that byte from a run over the output shifted by one byte, and it is still left at that run's limit.`;

// The note on a click on a block's last byte, by whether it is left and
// whether the blocks' last bytes are mended; "" elsewhere.
function blockNote(at, left, mended) {
  if (!onBlockLastByte(at)) return "";
  if (mended) return left ? MENDED_LEFT_NOTE : MENDED_NOTE;
  return left ? BLOCK_NOTE : "";
}

const NO_CLICK = "No click is found in this channel at this click height.";

// Where sample `at` is, in a view of a sound of `length` samples: at either
// end of the sound, in a view moved up to an end, or in the view's middle.
function whereInView(at, view, length) {
  if (at === 0) return "the first sample";
  if (at === length - 1) return "the last sample";
  if (at === middleOf(view)) return "the middle of the view";
  return view.from === 0 ? "in a view that starts at the first sample" : "in a view that ends at the last sample";
}

// The note on a click where the clicks are mended.
const CLICKS_MENDED_NOTE = '"Mend clicks" took its samples from a run at factor 1 and limit 0 over the output.';

// The status of the click at `index` of `clicks`, `left` whether it is
// left, `mended` whether the blocks' last bytes are mended, `clicksMended`
// whether the clicks are.
function describeClick({ clicks, index, left, rate, channelName, mended = false, clicksMended = false }) {
  const at = clicks[index];
  const where = channelName ? ` in the ${channelName} channel` : "";
  const state = left ? "left at this setting" : "not left at this setting";
  const head = `Click ${index + 1} of ${clicks.length}${where}, sample ${at} (${formatTime(at / rate)}): ${state}.`;
  const notes = [clicksMended ? CLICKS_MENDED_NOTE : blockNote(at, left, mended)].filter((n) => n !== "");
  return [head, ...notes].join(" ");
}

// The status of sample `at`, the view's middle, among the channel's clicks
// `found` ({ clicks, left }): the click there, or how many there are.
function describeMiddle(found, at, view, host) {
  const k = clickIndex(found.clicks, at);
  if (k !== -1) {
    return describeClick({
      clicks: found.clicks,
      index: k,
      left: found.left[k] === 1,
      rate: host.rate(),
      channelName: host.channelName(),
      mended: host.mended(),
      clicksMended: host.clicksMended(),
    });
  }
  const count = found.clicks.length;
  if (count === 0) return NO_CLICK;
  return `${count} click${count === 1 ? "" : "s"} found in this channel; none at sample ${at} (${formatTime(at / host.rate())}), ${whereInView(at, view, host.length())}.`;
}

// The words after Next or Previous finds no click: none in the channel, or
// none past sample `from` (null: past the view) that way.
function noClickWords(found, from, forward) {
  if (found.clicks.length === 0) return NO_CLICK;
  if (from !== null) return `No click ${forward ? "after" : "before"} sample ${from} in this channel.`;
  return `No click ${forward ? "in view or after it" : "in view or before it"} in this channel.`;
}

// The clicks of the channel shown, { clicks, left }, or null while the
// figures are not known.
function channelClicksOf(host) {
  const found = host.found();
  if (!found) return null;
  const c = host.channel();
  return { clicks: found.clicks[c], left: found.leftFlags[c] };
}

// The finder's controls: Previous and Next `step`, Go to, Listen around it.
function wireFinder(ui, step, goTo, listen) {
  ui.previousClick.addEventListener("click", () => step(false));
  ui.nextClick.addEventListener("click", () => step(true));
  ui.goToForm.addEventListener("submit", (e) => {
    e.preventDefault();
    goTo();
  });
  ui.listenAround.addEventListener("click", listen);
  ui.goTo.title = `Go to ${PLACE_HELP}`;
}

// The sample the finder put in the middle (`placed`) while its view stays,
// else the view's middle.
function centreOf(placed, view) {
  return placed && placed.from === view.from && placed.to === view.to ? placed.at : middleOf(view);
}

// Where Next and Previous step from: the place the finder put in the
// middle (`placed`) while it is in a view of less than the whole file,
// else null, the edge of the view.
function stepFrom(placed, view, length) {
  const whole = view.from === 0 && view.to === length;
  return placed && !whole && placed.at >= view.from && placed.at < view.to ? placed.at : null;
}

// The finder, wired to its controls. `host` tells it of the page:
// view() {from, to}, length(), rate(), channel(), channelName() ("" for
// mono), found() the figures' { clicks, leftFlags } or null while they are
// not known, mended() whether the blocks' last bytes are mended,
// clicksMended() whether the clicks are, show(from, to) moves the view,
// listen(from, to) plays there.
export function createClickFinder(ui, host) {
  // The sample the finder last put in the middle, with the view it set:
  // where that view was moved over an end of the sound, its middle is not
  // the sample asked for.
  let placed = null;
  // A message of the last button pressed, kept while the view stays.
  let message = null;

  const centre = () => centreOf(placed, host.view());

  const channelClicks = () => channelClicksOf(host);

  function place(at) {
    const view = centredView(at, host.length());
    placed = { at, ...view };
    message = null;
    host.show(view.from, view.to);
  }

  // From the place the finder put in the middle while it is in a view of
  // less than the whole file, else from the edge of the view: Next takes
  // the first click in view or after it, Previous the last in view or
  // before it (from the whole file, the first click and the last).
  function step(forward) {
    const found = channelClicks();
    if (!found) {
      say("The clicks are not found yet: the figures are still being worked out.");
      return;
    }
    const view = host.view();
    const from = stepFrom(placed, view, host.length());
    const k = forward ? nextClick(found.clicks, from ?? view.from - 1) : previousClick(found.clicks, from ?? view.to);
    if (k !== -1) {
      place(found.clicks[k]);
      return;
    }
    say(noClickWords(found, from, forward));
  }

  function goTo() {
    const read = readPlace(ui.goTo.value, host.rate(), host.length());
    markField(ui.goTo, Boolean(read.message), ui.clickStatus.id);
    if (read.message) say(read.message);
    else place(read.at);
  }

  function listen() {
    const stretch = aroundStretch(centre(), host.length(), host.rate());
    host.listen(stretch.from, stretch.to);
  }

  function say(text) {
    message = { text, ...host.view() };
    show();
  }

  // The status line for the view as it is now.
  function describe() {
    const view = host.view();
    if (message && message.from === view.from && message.to === view.to) return message.text;
    message = null;
    const found = channelClicks();
    return found ? describeMiddle(found, centre(), view, host) : "";
  }

  function show() {
    ui.clickStatus.textContent = describe();
  }

  wireFinder(ui, step, goTo, listen);

  // The clicks of the channel shown and which are left, for the plot.
  const marks = () => channelClicks();

  function reset() {
    placed = null;
    message = null;
    show();
  }

  return { show, marks, reset, centre };
}
