// Fields marked for a screen reader where they hold a bad answer, beside
// the words that say why: a run's, the rate, the click height, "Go to".

// A field marked for a screen reader as holding a bad answer, or not, and
// described by the message that names it (the id `message`) while it does;
// `own` is the description it keeps otherwise.
export function markField(field, bad, message, own = "") {
  field.setAttribute("aria-invalid", String(bad));
  const described = bad ? message : own;
  if (described) field.setAttribute("aria-describedby", described);
  else field.removeAttribute("aria-describedby");
}
