// Times as the page shows and takes them: minutes and seconds to the
// thousandth (0:02.500), and a place in the sound given as a sample number
// (20000) or a time (1:02.5, 62.5s, 1:02:03), read into a sample index.

// `seconds` as m:ss.sss, the minutes as many as it takes; `decimals` more
// than 3 for steps finer than a thousandth.
export function formatTime(seconds, decimals = 3) {
  const whole = Number(seconds.toFixed(decimals));
  const m = Math.floor(whole / 60);
  const s = whole - m * 60;
  return `${m}:${s.toFixed(decimals).padStart(decimals + 3, "0")}`;
}

const SAMPLE = /^\d+$|^\d{1,3}(,\d{3})+$/;
const SECONDS = /^(\d+\.?\d*|\.\d+)\s*s$/;
const CLOCK = /^(?:(\d+):)?(\d+):(\d{1,2}(?:\.\d*)?)$/;

// The seconds a time gives, or null where the text is not one.
function readSeconds(text) {
  const seconds = text.match(SECONDS);
  if (seconds) return Number(seconds[1]);
  const clock = text.match(CLOCK);
  if (!clock) return null;
  const [, hours, minutes, secs] = clock;
  if (Number(secs) >= 60 || (hours !== undefined && Number(minutes) >= 60)) return null;
  return Number(hours ?? 0) * 3600 + Number(minutes) * 60 + Number(secs);
}

const SAMPLE_HELP = "a sample number (20000)";
const TIME_HELP = "a time (1:02.5, or 62.5s)";
export const PLACE_HELP = `${SAMPLE_HELP} or ${TIME_HELP}`;

// The sample a "Go to" text names in a sound of `length` samples at `rate`
// a second: { at }, or { message } saying why there is none. A time names
// the sample nearest to it, and the file's length its last sample.
export function readPlace(text, rate, length) {
  const t = text.trim().toLowerCase();
  let at;
  let asked;
  if (SAMPLE.test(t)) {
    at = Number(t.replaceAll(",", ""));
    asked = `Sample ${at}`;
  } else {
    const seconds = readSeconds(t);
    if (seconds === null) return { message: `"${text}" is neither ${SAMPLE_HELP} nor ${TIME_HELP}.` };
    at = Math.round(seconds * rate);
    if (at === length && length > 0) at = length - 1;
    asked = `The time ${formatTime(seconds)}`;
  }
  if (length === 0) return { message: "The file is empty: there is no sample to go to." };
  if (at >= length) {
    return { message: `${asked} is past the end: the last sample is ${length - 1} (${formatTime((length - 1) / rate)}).` };
  }
  return { at };
}
