// A box that scrolls sideways (the list of files on a narrow screen) brings
// a control that takes the focus in it wholly into view: the browser
// scrolls only those wholly out of it, and leaves one half cut at the
// box's edge, its middle, where a finger or the eye goes, outside.

/** @param {HTMLElement} box */
export function keepFocusedWhole(box) {
  box.addEventListener("focusin", (e) => {
    const control = /** @type {HTMLElement} */ (e.target);
    const r = control.getBoundingClientRect();
    const left = box.getBoundingClientRect().left + box.clientLeft;
    const right = left + box.clientWidth;
    if (r.right > right) box.scrollLeft += Math.min(r.right - right, r.left - left);
    else if (r.left < left) box.scrollLeft -= left - r.left;
  });
}
