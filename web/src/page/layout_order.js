// The page's order follows its layout, so that Tab goes where the eye
// reads: in a wide window the settings' column comes first and the plot's
// strip heads the column beside it, so the strip follows the settings; in
// a narrow one it comes before them, where it stays at the top. The list
// of files follows the strip in both, under the plot or beside it.

// The query page.css lays the two columns out by.
const WIDE = "(min-width: 60rem)";

// `watch` the plot's strip, `settings` the settings' section, `files` the
// list of files.
export function orderByLayout(watch, settings, files) {
  const wide = matchMedia(WIDE);
  const place = () => {
    const active = /** @type {HTMLElement} */ (document.activeElement);
    const focused = watch.contains(active) || files.contains(active) ? active : null;
    if (wide.matches) settings.after(watch);
    else settings.before(watch);
    watch.after(files);
    // Moved, an element loses the focus: it is handed back.
    focused?.focus({ preventScroll: true });
  };
  wide.addEventListener("change", place);
  place();
}
