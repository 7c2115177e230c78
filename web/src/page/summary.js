// The view in words, beside the plot, for those who do not see it: the
// stretch shown, the output's least and greatest sample there, and the
// clicks of the input in view (the figures' clicks, under the click rule).
// The clicks are found once per channel and rule, in slices, so that a
// long sound does not hold the page's thread.
import { findClicks, ROUGHNESS_REACH } from "../common/figures.js";

const SLICE = 1 << 20;

// The clicks of samples[from, to), as findClicks finds them in the whole
// channel: each slice is searched with the samples either side that the
// test of its ends looks at (its neighbours', and the roughness about it).
const MARGIN = ROUGHNESS_REACH + 2;

function clicksIn(samples, from, to, rule) {
  const start = Math.max(0, from - MARGIN);
  const found = findClicks(samples.subarray(start, Math.min(samples.length, to + MARGIN)), rule);
  return Array.from(found, (i) => i + start).filter((i) => i >= from && i < to);
}

// The clicks of a channel under `rule`, found a slice at a time and kept as a count for
// each bucket of BUCKET samples (a noisy sound may have a click every few
// samples, too many to keep one by one); `ready()` is told when all are
// known. count(from, to) is null until then: the whole buckets in view
// from their running total, the ends of the view searched afresh.
// `channel()` gives the channel's samples as they are held when asked
// (views of the module's memory are taken afresh after it grows).
const BUCKET = 4096;

export function createClickIndex(channel, rule, ready) {
  const buckets = Math.ceil(channel().length / BUCKET);
  const total = new Float64Array(buckets + 1);
  let done = false;
  let cancelled = false;
  function step(at) {
    if (cancelled) return;
    const samples = channel();
    const to = Math.min(samples.length, at + SLICE);
    for (const i of clicksIn(samples, at, to, rule)) total[Math.floor(i / BUCKET) + 1]++;
    if (to < samples.length) {
      setTimeout(() => step(to), 0);
      return;
    }
    for (let k = 1; k <= buckets; k++) total[k] += total[k - 1];
    done = true;
    ready();
  }
  setTimeout(() => step(0), 0);
  function count(from, to) {
    if (!done) return null;
    const samples = channel();
    const first = Math.ceil(from / BUCKET);
    const last = Math.floor(to / BUCKET);
    if (last <= first) return clicksIn(samples, from, to, rule).length;
    return clicksIn(samples, from, first * BUCKET, rule).length + total[last] - total[first] + clicksIn(samples, last * BUCKET, to, rule).length;
  }
  return {
    rule,
    count,
    cancel: () => {
      cancelled = true;
    },
  };
}

// The words for a view [from, to) of `length` samples: `times` the two
// ends as times, `range` the output's least and greatest byte there (null
// where there is no output), `clicks` the count in view (null while it is
// being found) under the click rule `rule` (null where the fields give
// none).
export function viewSummary({ from, to, length, times, range, clicks, rule }) {
  if (to <= from) return "The file is empty: nothing to draw.";
  const parts = [`Showing samples ${from} to ${to - 1} of ${length} (${times[0]} to ${times[1]}).`];
  parts.push(range ? `Output there: least ${range.least}, greatest ${range.greatest} (128 is silence).` : "The input alone: plim stops at this setting.");
  if (rule === null) parts.push("Clicks in view: none counted without a click height.");
  else if (clicks === null) parts.push("Clicks in view: being counted.");
  else parts.push(`Clicks in view: ${clicks === 0 ? "none" : clicks} (the input's, at click height ${rule.height}).`);
  return parts.join(" ");
}
