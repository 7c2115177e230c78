// A focused button that goes off (disabled or hidden) would drop the focus
// to the page's body: it hands it to the control that starts its work
// again, and a screen reader is told where it went, in the words the
// view's buttons use (view.js).

// `button` about to go off, `to` the control given the focus, `why` the
// sentence that says why, `status` the live region that tells it.
export function handFocus(button, to, why, status) {
  if (document.activeElement !== button) return;
  to.focus();
  status.textContent = `${button.textContent} is off: ${why} The focus is on ${to.textContent}.`;
}
