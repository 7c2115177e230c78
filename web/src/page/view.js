// Seeing the file shown: the view, the stretch of the channel drawn (set,
// zoomed, panned), drawn from the columns the module works out or, for a
// large file, from what its worker gives; the view's buttons disabled
// where they can do nothing; and the view in words, with the clicks in it
// counted where the file is held here.
import { createClickIndex, viewSummary } from "./summary.js";
import { ruleKey } from "../common/click_rule.js";
import { formatTime } from "./time.js";
import { settle, filteredShown } from "./held_sound.js";

const MIN_VIEW = 16;

// The view [from, to) of a sound of `length` samples made to fit it: at
// least `least` samples wide (or the whole sound), at most all of it, kept
// about its centre, so that a zoom past the least width does not move it.
function fitView(from, to, length, least) {
  const width = Math.max(Math.min(to - from, length), Math.min(least, length));
  const start = Math.round((from + to - width) / 2);
  const first = Math.max(0, Math.min(start, length - width));
  return { from: first, to: first + width };
}

// Samples held from frame `at` on, read by the frame's number, as the plot
// reads a whole stream.
function stretchOf(samples, at, length) {
  return new Proxy(samples, {
    get(target, key) {
      if (key === "length") return length;
      if (key === "subarray") return (a, b) => target.subarray(a - at, b - at);
      return target[Number(key) - at];
    },
  });
}

// The view's buttons that can do nothing at this view are disabled, with
// the reason as their tooltip and, for the keyboard and a screen reader,
// in the line beside them (their description); a focused one hands the
// focus to the button that undoes what it reached, and says so.
function showButtons(ui, page) {
  const { from, to } = page.view;
  const n = page.frames;
  const whole = from === 0 && to === n;
  const states = [
    [ui.zoomIn, to - from <= Math.min(MIN_VIEW, n), `The view is ${to - from} samples, the narrowest.`, ui.zoomOut],
    [ui.zoomOut, whole, "The whole file is in view.", ui.zoomIn],
    [ui.whole, whole, "The whole file is in view.", ui.zoomIn],
    [ui.panLeft, from === 0, "The view is at the file's start.", ui.panRight],
    [ui.panRight, to === n, "The view is at the file's end.", ui.panLeft],
  ];
  const focused = document.activeElement;
  let handed = null;
  /** @type {Map<string, string[]>} */
  const reasons = new Map();
  for (const [button, idle, why, partner] of states) {
    button.disabled = idle;
    if (idle) {
      button.title = why;
      button.setAttribute("aria-describedby", ui.viewWhy.id);
      reasons.set(why, [...(reasons.get(why) ?? []), button.textContent]);
    } else {
      button.removeAttribute("title");
      button.removeAttribute("aria-describedby");
    }
    if (idle && focused === button) handed = { button, why, to: partner.disabled ? ui.plot : partner };
  }
  ui.viewWhy.textContent = [...reasons].map(([why, names]) => `${names.join(" and ")} off: ${why}`).join(" ");
  if (!handed) return;
  handed.to.focus();
  const where = handed.to === ui.plot ? "the waveform" : handed.to.textContent;
  ui.keyStatus.textContent = `${handed.button.textContent} is off: ${handed.why} The focus is on ${where}.`;
}

// Draws `got`, the view [from, to) as the sound held gives it (held.view),
// with the output where `withOutput`; gives the output's range there.
function plotView(plot, got, detailed, withOutput, from, to, limit) {
  if (detailed) {
    const input = stretchOf(got.input, got.at, got.length);
    const output = withOutput ? stretchOf(got.output, got.at, got.length) : null;
    return plot.draw(input, output, from, to, limit);
  }
  return plot.draw(null, withOutput ? {} : null, from, to, limit, (filtered) => (filtered ? got.output : got.input));
}

// The view [from, to) scaled about its middle by `scale`, as [from, to).
function zoomed({ from, to }, scale) {
  const middle = (from + to) / 2;
  const half = ((to - from) * scale) / 2;
  return [Math.round(middle - half), Math.round(middle + half)];
}

// The view [from, to) moved by `share` of its width, as [from, to).
function panned({ from, to }, share) {
  const step = Math.round((to - from) * share);
  return [from + step, to + step];
}

export function createView(ui, page, { plot, finder }) {
  let viewsAsked = 0;

  // The clicks of each channel under the click rule, found anew for a new
  // file or rule; the rule, or null where the fields give none or the file
  // is held by the worker.
  function clickCounts() {
    if (!page.inputs) return null;
    const { rule } = page;
    if (rule !== null && ruleKey(page.clicks[0]?.rule) !== ruleKey(rule)) {
      for (const index of page.clicks) index.cancel();
      page.clicks = page.inputs.map((_, c) =>
        createClickIndex(
          () => page.inputs[c],
          rule,
          () => c === page.channel && draw(),
        ),
      );
    }
    return rule;
  }

  // The view as the sound held gives it: the columns of a wide view, or
  // the samples of a narrow one; the last view asked for is the one drawn.
  function draw() {
    if (!page.sound) return;
    showButtons(ui, page);
    const { from, to } = page.view;
    const asked = ++viewsAsked;
    const held = page.held;
    const count = plot.columnCount();
    const detailed = to - from <= count;
    const id = page.request;
    settle(held.view({ id, channel: page.channel, from, to, count, detailed }), (got) => {
      if (asked === viewsAsked && held === page.held) drawView(got, id, detailed);
    });
  }

  function drawView(got, id, detailed) {
    const { from, to } = page.view;
    const withOutput = got !== null && got.output !== null && id === page.request && filteredShown(page);
    const limit = page.reading && withOutput ? page.reading.limit : null;
    const rule = clickCounts();
    plot.setRate(page.sound.rate);
    plot.setClicks(finder.marks());
    const range = got ? plotView(plot, got, detailed, withOutput, from, to, limit) : null;
    const rate = page.sound.rate;
    ui.viewStatus.textContent = viewSummary({
      from,
      to,
      length: page.frames,
      times: [formatTime(from / rate), formatTime(to / rate)],
      range: withOutput ? range : null,
      rule,
      clicks: rule === null ? null : page.clicks[page.channel].count(from, to),
    });
    finder.show();
  }

  function setView(from, to) {
    const n = page.frames;
    if (n === 0) return;
    page.view = fitView(from, to, n, MIN_VIEW);
    draw();
  }

  const zoom = (scale) => setView(...zoomed(page.view, scale));
  const pan = (share) => setView(...panned(page.view, share));

  const whole = () => setView(0, page.frames);

  // The view moved to the file's start or end, as wide as it is.
  function toEnd(last) {
    const width = page.view.to - page.view.from;
    if (last) setView(page.frames - width, page.frames);
    else setView(0, width);
  }

  // The channel chosen in its list.
  function channelChosen() {
    page.channel = Number(ui.channel.value);
    draw();
  }

  // The view in words emptied once no file is shown: this module alone
  // writes the view's status.
  function clear() {
    ui.viewStatus.textContent = "";
  }

  return { draw, clear, setView, zoom, pan, whole, toEnd, channelChosen };
}
