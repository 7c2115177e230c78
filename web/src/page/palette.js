// The colours the plot and the chart draw with, read from the page's style
// (page.css): light, dark, or the system's own under forced colours, the
// lines thicker where more contrast is asked for; those that draw are told
// when the system's choice changes, to draw again.
const NAMES = [
  "text",
  "page",
  "plot-axis",
  "plot-grid",
  "plot-input",
  "plot-output",
  "plot-window",
  "plot-boundary",
  "plot-taken",
  "plot-left",
  "plot-own",
  "plot-treble",
  "plot-clicks",
  "plot-snr",
  "playhead",
];
const QUERIES = ["(prefers-color-scheme: dark)", "(forced-colors: active)", "(prefers-contrast: more)"];

let probe = null;

// Each colour as the browser resolves it (a system colour to its value),
// keyed by its name without the "plot-" before it.
export function palette() {
  if (!probe) {
    probe = document.createElement("span");
    probe.hidden = true;
    document.body.append(probe);
  }
  const colours = {};
  for (const name of NAMES) {
    probe.style.color = `var(--${name})`;
    colours[name.replace(/^plot-/, "")] = getComputedStyle(probe).color;
  }
  return colours;
}

// How much thicker than their own the lines are drawn: more where the
// system asks for more contrast (page.css's --line-scale).
export function lineScale() {
  return Number(getComputedStyle(document.documentElement).getPropertyValue("--line-scale")) || 1;
}

// `colour` (rgb() or rgba()) at opacity `alpha`.
export function faded(colour, alpha) {
  const [r, g, b] = colour.match(/[\d.]+/g).map(Number);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function onPaletteChange(draw) {
  for (const query of QUERIES) matchMedia(query).addEventListener("change", draw);
}
