// The raw file's rate field: a raw file has no header to say its rate, so
// the page hears and times it at the rate typed here; a typo is told while
// the last good rate stays.
import { markField } from "./marked_field.js";

// The rates the browser plays, samples a second.
export const MIN_RATE = 3000;
export const MAX_RATE = 768000;

// The rate in the raw file's field, or null where it is not a whole number
// the browser plays.
function readRate(text) {
  const rate = Number(text.trim());
  return Number.isInteger(rate) && rate >= MIN_RATE && rate <= MAX_RATE ? rate : null;
}

const badRate = (text, kept) => `The sample rate "${text}" is not a whole number from ${MIN_RATE} to ${MAX_RATE}; the page keeps ${kept} per second.`;

// The raw file's rate field: rate() is its rate, or the last good one, the
// typo told in `status` beside it.
export function createRateField(input, status) {
  let good = readRate(input.value) ?? 8000;
  return {
    rate() {
      const rate = readRate(input.value);
      status.textContent = rate === null ? badRate(input.value, good) : "";
      markField(input, rate === null, status.id);
      if (rate !== null) good = rate;
      return good;
    },
  };
}
