// The page's keys. The space bar plays and stops where the focus has no
// use of its own for it: on the page itself, on the plot, on a slider and
// on the chart of every limit (their keys are the arrows); buttons,
// checkboxes, selects, text fields and the file button keep it for
// themselves. Outside text fields and lists B flips what is heard and
// Escape stops; the focused plot takes the arrows, + and −, Home, End, N
// and P.

const TAKES_SPACE =
  "button, input, select, textarea, a[href], summary, [contenteditable], [role=button], [role=checkbox], [role=radio], [role=switch], [role=slider], [role=tab], [role=option]";
// A list takes letters too, to pick its option by its first letters.
const TYPED_INTO = "input:not([type]), input[type=text], input[type=search], input[type=number], textarea, [contenteditable], select";

const isPage = (target) => !(target instanceof Element) || target === document.body || target === document.documentElement;

// `plot` and `chart`: the plot's and the chart's elements.
export function spacePlays(target, { plot, chart }) {
  if (isPage(target)) return true;
  if (plot.contains(target) || chart.contains(target)) return true;
  if (target.matches("input[type=range]")) return true;
  if (target.closest(TAKES_SPACE)) return false;
  // Text the user may scroll or select (the command lines) keeps it too.
  return !target.matches("pre, [tabindex]");
}

// Whether the key goes to a text field or a list, as typing.
export const typedInto = (target) => !isPage(target) && target.matches(TYPED_INTO);

// The page's own letter keys are plain ones: with Ctrl, Alt or Meta they
// are the browser's.
export const plainKey = (e) => !e.ctrlKey && !e.altKey && !e.metaKey;

// What a key does on the focused plot, or undefined where it does nothing
// there.
const PLOT_KEYS = {
  ArrowLeft: "earlier",
  ArrowRight: "later",
  "+": "in",
  "=": "in",
  "-": "out",
  "−": "out",
  _: "out",
  Home: "start",
  End: "end",
  n: "next",
  N: "next",
  p: "previous",
  P: "previous",
};
export const plotAction = (e) => (plainKey(e) ? PLOT_KEYS[e.key] : undefined);
