// The page's own key: the space bar plays and stops where no control that
// takes Space has the focus, that is on the page itself or on the plot;
// buttons, checkboxes, selects, sliders, text fields and the file button
// keep it for themselves.

const TAKES_SPACE = "button, input, select, textarea, a[href], summary, [contenteditable], [role=button], [role=checkbox], [role=radio], [role=switch], [role=slider], [role=tab], [role=option]";

export function spacePlays(target, plot) {
  if (!(target instanceof Element) || target === document.body || target === document.documentElement) return true;
  if (plot.contains(target)) return true;
  if (target.closest(TAKES_SPACE)) return false;
  // Text the user may scroll or select (the command lines) keeps it too.
  return !target.matches("pre, [tabindex]");
}
