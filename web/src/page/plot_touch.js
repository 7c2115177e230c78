// Fingers on the plot: one dragged across it pans the view, two pinched
// zoom it about the sample between them, as the buttons pan and zoom; the
// plot keeps the page's own upright scroll. A mouse keeps its drag, which
// zooms to the stretch it spans.

// `container` the plot's element; `area()` its plotting area's left edge
// and width in the window; `view()` the view [from, to) and
// `setView(from, to)` the view asked for, drawn a frame later at most.
export function touchPlot(container, { area, view, setView }) {
  /** @type {Map<number, number>} */
  const fingers = new Map();
  // The view and the fingers' middle and spread when they last changed.
  let start = null;
  let frame = 0;
  let asked = null;

  const spread = () => {
    const xs = [...fingers.values()];
    return { middle: xs.reduce((a, x) => a + x, 0) / xs.length, apart: xs.length > 1 ? Math.abs(xs[0] - xs[1]) : 0 };
  };
  const rebase = () => {
    start = fingers.size > 0 ? { ...view(), ...spread() } : null;
  };

  // The view that keeps the sample under the fingers' first middle under
  // their middle now, scaled by how much closer or further apart they are.
  function followed() {
    const { left, width } = area();
    const now = spread();
    const wide = start.to - start.from;
    const scale = fingers.size > 1 && now.apart > 0 && start.apart > 0 ? start.apart / now.apart : 1;
    const held = start.from + ((start.middle - left) / width) * wide;
    const from = held - ((now.middle - left) / width) * wide * scale;
    return [Math.round(from), Math.round(from + wide * scale)];
  }

  function moved() {
    asked = followed();
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      if (asked) setView(...asked);
    });
  }

  container.addEventListener("pointerdown", (e) => {
    if (e.pointerType !== "touch") return;
    container.setPointerCapture(e.pointerId);
    fingers.set(e.pointerId, e.clientX);
    rebase();
  });
  container.addEventListener("pointermove", (e) => {
    if (!fingers.has(e.pointerId)) return;
    fingers.set(e.pointerId, e.clientX);
    moved();
  });
  for (const type of ["pointerup", "pointercancel"]) {
    container.addEventListener(type, (e) => {
      if (!fingers.delete(e.pointerId)) return;
      rebase();
    });
  }
}
