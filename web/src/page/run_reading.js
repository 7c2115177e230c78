// A run's two fields as plim reads them: what plim makes of them (and,
// where it stops, which field it stopped in and what it read there
// before), in the words shown beside them, and the sliders put at what
// plim acts on.
import { answersText } from "../common/commands.js";

// The shortest text that single precision reads back as `f`.
function formatFactor(f) {
  if (!Number.isFinite(f)) return String(f);
  for (let p = 1; p <= 9; p++) {
    const text = f.toPrecision(p);
    if (Math.fround(Number(text)) === f) return String(Number(text));
  }
  return String(f);
}

// The fields of a run, as the messages name them.
export const FIRST_RUN = ["factor", "limit"];
export const SECOND_RUN = ["second factor", "second limit"];
const isSpace = (b) => b === 0x20 || (b >= 0x09 && b <= 0x0d);
const decoder = new TextDecoder();

// A piece of a field as the messages quote it: escaped as JSON escapes it,
// and cut after a few characters.
function quote(bytes) {
  const text = decoder.decode(bytes);
  return JSON.stringify(text.length > 24 ? `${text.slice(0, 24)}…` : text);
}

// What might have been meant, where a common slip is seen in field
// `field` (0 the factor, 1 the limit).
function hint(field, value, rest) {
  if (field === 0 && /^,\d/.test(rest)) return `; plim takes a point, ${value}.${rest.slice(1).match(/^\d+/)[0]}`;
  if (field === 0 && rest.startsWith("%")) return `; plim takes a plain number, ${formatFactor(Math.fround(Number(value) / 100))}`;
  if (field === 1 && /^[.,]\d/.test(rest)) return "; the limit is a whole number";
  return "";
}

// Where plim stopped in the two fields, from where each of its reads began
// and ended in the answers' bytes (`read.starts`, `read.ends`, `read.failed`
// the read that stopped): the field (0 the factor, 1 the limit), and the
// byte it stopped at among the answers' bytes; null where it stopped beyond
// them, or for a stop of the program's own.
/** @returns {{ field: number, empty: true } | { field: number, empty?: undefined, at: number, bytes: Uint8Array, range: number[] } | null} */
function stopPlace(factorText, limitText, read) {
  if (read.ok || read.failed === undefined) return null;
  const texts = [factorText, limitText];
  const empty = texts.findIndex((t) => t.trim() === "");
  if (empty >= 0) return { field: empty, empty: true };
  const encoder = new TextEncoder();
  const bytes = texts.map((t) => encoder.encode(t));
  const ranges = [
    [0, bytes[0].length],
    [bytes[0].length + 1, bytes[0].length + 1 + bytes[1].length],
  ];
  const all = encoder.encode(`${factorText} ${limitText}`);
  let at = read.starts[read.failed];
  while (at < all.length && isSpace(all[at])) at++;
  const field = ranges.findIndex(([from, to]) => at >= from && at < to);
  return field < 0 ? null : { field, at, bytes: bytes[field], range: ranges[field] };
}

// The field plim stopped in (0 the factor, 1 the limit), or null.
const stoppedField = (factorText, limitText, read) => stopPlace(factorText, limitText, read)?.field ?? null;

// Which field plim stopped in, in the page's terms, the fields named by
// `names`. Null where it stopped beyond them.
function whereStopped(factorText, limitText, read, names = FIRST_RUN) {
  const place = stopPlace(factorText, limitText, read);
  if (!place) return null;
  if (place.empty) return `The ${names[place.field]} field is empty.`;
  const { field, at } = place;
  const [from, to] = place.range;
  const rest = place.bytes.subarray(at - from, to - from);
  const values = [formatFactor(read.factor), String(read.limit)];
  const before = [0, 1].filter((k) => k < read.failed && read.ends[k] > from && read.ends[k] <= at).pop();
  const name = names[field];
  if (before === undefined) return `The ${name} field: plim finds no number at ${quote(rest)}.`;
  const restText = decoder.decode(rest);
  return `The ${name} field: plim reads ${values[before]} and cannot go on at ${quote(rest)}${hint(field, values[before], restText)}.`;
}

// The program's words ended as a sentence, so that the page's own follow
// as one of their own.
const asSentence = (words) => (/[.!?]$/.test(words) ? words : `${words}.`);

// The words beside the fields: what plim acts on, or why it stops.
function describeReading(read, factorText, limitText, names = FIRST_RUN) {
  if (!read.ok) {
    if (read.failed === undefined) return read.message;
    const where = whereStopped(factorText, limitText, read, names);
    return where ? `${asSentence(read.message)} ${where}` : read.message;
  }
  const factor = formatFactor(read.factor);
  const parts = [`plim reads: volume factor ${factor}, spike limit ${read.limit}.`];
  if (factorText.trim() !== factor) parts.push(`The factor "${factorText}" acts as ${factor}.`);
  if (limitText.trim() !== String(read.limit)) parts.push(`The limit "${limitText}" acts as ${read.limit}.`);
  if (read.limit < 0) {
    parts.push(`A negative limit leaves an empty window: every sample becomes its neighbours' average − ${-read.limit}, whatever the factor.`);
  }
  if (read.listing === 1) parts.push('The program would also write the listing "list".');
  return parts.join(" ");
}

// Where a slider of [min, max] stands for a value: at it, or at the end it
// is beyond (`beyond` −1 or 1); a value that is not a number (a factor of
// nan) leaves it where it is, marked.
function sliderPlace(value, min, max) {
  if (Number.isNaN(value)) return { value: null, beyond: NaN };
  if (value < min) return { value: min, beyond: -1 };
  if (value > max) return { value: max, beyond: 1 };
  return { value, beyond: 0 };
}

// Puts a slider at what plim acts on, marked (for the eye and for a screen
// reader) where the value is beyond its range; `mark` is the text beside it.
function showSlider(slider, mark, value, text) {
  const min = Number(slider.min);
  const max = Number(slider.max);
  const place = sliderPlace(value, min, max);
  if (place.value !== null) slider.value = String(place.value);
  slider.classList.toggle("beyond", place.beyond !== 0);
  if (place.beyond === 0) {
    slider.removeAttribute("aria-valuetext");
    mark.textContent = "";
    return;
  }
  if (Number.isNaN(place.beyond)) {
    slider.setAttribute("aria-valuetext", `${text}, not on the slider`);
    mark.textContent = `${text} is not on the slider`;
    return;
  }
  const end = place.beyond < 0 ? min : max;
  const words = `${text}, beyond the slider's ${place.beyond < 0 ? "least" : "greatest"}, ${end}`;
  slider.setAttribute("aria-valuetext", words);
  const arrow = document.createElement("span");
  arrow.setAttribute("aria-hidden", "true");
  arrow.textContent = place.beyond < 0 ? "◀" : "▶";
  mark.replaceChildren(arrow, ` ${text} is beyond ${end}`);
}

// Reads one run's fields (`fields`: its two text fields, their sliders and
// the marks beside them) as plim reads its answers, through `engine`; puts
// the sliders at what plim acts on. The answers' text, what plim made of it,
// and the words that say so.
export function readRun(engine, fields, names) {
  const answers = answersText(fields.factor.value, fields.limit.value);
  const read = engine.readAnswers(answers);
  if (read.ok) {
    showSlider(fields.factorSlider, fields.factorBeyond, read.factor, formatFactor(read.factor));
    showSlider(fields.limitSlider, fields.limitBeyond, read.limit, String(read.limit));
  }
  const bad = stoppedField(fields.factor.value, fields.limit.value, read);
  return { answers, read, bad, words: describeReading(read, fields.factor.value, fields.limit.value, names) };
}
