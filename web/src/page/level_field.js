// The level wanted's field, checked as it is typed: marked where it holds
// no level a search can keep, the message that says why beside it, so that
// a typo is seen before the search is pressed.
import { markField } from "./marked_field.js";
import { readWanted, MIN_WANTED, MAX_WANTED } from "./found_view.js";

export function checkLevelWanted(field, message) {
  const bad = readWanted(field.value) === null;
  message.textContent = bad ? `The level wanted "${field.value}" is not a number from ${MIN_WANTED} to ${MAX_WANTED}.` : "";
  markField(field, bad, message.id);
}
