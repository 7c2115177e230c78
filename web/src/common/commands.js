// The command lines that give the page's file, run in a shell in the
// folder of the user's file: the answers as the program would be given them
// on a pipe, plim on the user's file into the download's name, and for a WAV
// file the SoX lines around it (or, where SoX cannot read the file, lines
// that cut its data chunk out by offset and length and put it back).

// A control character as $'…' writes it; NUL has no such form (bash ends
// the word there) and is left to printf's format.
const ESCAPES = { "\t": "\\t", "\n": "\\n", "\r": "\\r", "\v": "\\v", "\f": "\\f", "\x1b": "\\E" };
const hasControl = (text) => /[\x00-\x1f\x7f]/.test(text);

function dollarQuoted(text) {
  const body = text.replace(/[\\'\x01-\x1f\x7f]/g, (c) => {
    if (c === "\\" || c === "'") return `\\${c}`;
    return ESCAPES[c] ?? `\\x${c.charCodeAt(0).toString(16).padStart(2, "0")}`;
  });
  return `$'${body}'`;
}

// A word the shell passes on unchanged, quoted only where it needs it, with
// control characters spelled out as $'…' does.
function shellWord(word) {
  if (/^[A-Za-z0-9_./:=+-]+$/.test(word)) return word;
  if (hasControl(word)) return dollarQuoted(word);
  return `'${word.replaceAll("'", `'\\''`)}'`;
}

// A file's name as a word no program takes for an option or for standard
// input: "./" before a name that starts with "-".
export const fileWord = (name) => shellWord(name.startsWith("-") ? `./${name}` : name);

// The answers as one text: the factor's field, the limit's, and no listing.
export const answersText = (factor, limit) => `${factor} ${limit} 0`;

// The download's name: "-filtered" before the extension.
export function filteredName(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? `${name.slice(0, dot)}-filtered${name.slice(dot)}` : `${name}-filtered`;
}

// A name beside the user's file, for a step's own file: its stem (the name
// without the extension) with `tail`.
function besideName(name, tail) {
  const dot = name.lastIndexOf(".");
  return `${dot > 0 ? name.slice(0, dot) : name}${tail}`;
}

// printf takes its first word as a format, and one that starts with "-" as
// an option; a text with "%" or "\" goes through "%s" unchanged. A text with
// control characters goes through "%s" as $'…' words, one between each two
// NULs, which the format puts back as \000.
function printf(answers) {
  if (hasControl(answers)) {
    const pieces = answers.split("\0");
    const format = pieces.map(() => "%s").join("\\000");
    return `printf '${format}' ${pieces.map((p) => (hasControl(p) ? dollarQuoted(p) : shellWord(p))).join(" ")}`;
  }
  const quoted = `'${answers.replaceAll("'", `'\\''`)}'`;
  if (/[%\\]/.test(answers)) return `printf '%s' ${quoted}`;
  return answers.startsWith("-") ? `printf -- ${quoted}` : `printf ${quoted}`;
}

// plim once for each run's answers (a text, or a list of them), from
// `input` to `output`, each run after the first over the file the one
// before it wrote: the input's name with "-first" before its extension;
// then, where `mend` holds its answers, the mend of `output`.
function plim(runs, input, output, mend) {
  const list = Array.isArray(runs) ? runs : [runs];
  const between = input.replace(/(\.[^./]*)?$/, "-first$1");
  const lines = list.map((answers, k) => `${printf(answers)} | plim ${fileWord(k === 0 ? input : between)} ${fileWord(k === list.length - 1 ? output : between)}`);
  return mend ? [...lines, ...mendLines(output, mend)] : lines;
}

// The README's recipe for the blocks' last bytes, over the file `output`:
// plim with `answers` over it with one byte put in front, and the bytes at
// the blocks' ends taken from that, each written in place by dd.
function mendLines(output, answers) {
  const shifted = besideName(output, "-shifted.u8");
  const shiftedOut = besideName(output, "-shifted-out.u8");
  const out = fileWord(output);
  return [
    `{ printf '\\200'; cat ${out}; } > ${fileWord(shifted)}`,
    `${printf(answers)} | plim ${fileWord(shifted)} ${fileWord(shiftedOut)}`,
    `size=$(wc -c < ${out})`,
    `for at in $(seq 19999 20000 $((size - 2))); do`,
    `  dd if=${fileWord(shiftedOut)} of=${out} bs=1 skip=$((at + 1)) seek="$at" count=1 conv=notrunc status=none`,
    "done",
  ];
}

function soxMono(runs, name, out, mend) {
  const samples = besideName(name, ".u8");
  const filtered = besideName(name, "-filtered.u8");
  return [
    `sox ${fileWord(name)} -t u8 -c 1 ${fileWord(samples)}`,
    ...plim(runs, samples, filtered, mend),
    `sox -t u8 -r "$(soxi -r ${fileWord(name)})" -c 1 ${fileWord(filtered)} -t wav ${fileWord(out)}`,
  ];
}

function soxStereo(runs, name, out, mend) {
  const [left, right, leftOut, rightOut] = ["-left.u8", "-right.u8", "-left-filtered.u8", "-right-filtered.u8"].map((t) => besideName(name, t));
  return [
    `rate=$(soxi -r ${fileWord(name)})`,
    `sox ${fileWord(name)} -t u8 ${fileWord(left)} remix 1`,
    `sox ${fileWord(name)} -t u8 ${fileWord(right)} remix 2`,
    ...plim(runs, left, leftOut, mend),
    ...plim(runs, right, rightOut, mend),
    `sox -M -t u8 -r "$rate" -c 1 ${fileWord(leftOut)} -t u8 -r "$rate" -c 1 ${fileWord(rightOut)} -t wav ${fileWord(out)}`,
  ];
}

// The data chunk cut out by its offset and length, filtered (a stereo one
// split into its channels and merged again by SoX, as raw samples, which it
// reads whatever the header), and written back into a copy of the file.
function cutAndPutBack(runs, sound, out, mend) {
  const name = sound.name;
  const data = besideName(name, "-data.u8");
  const filtered = besideName(name, "-data-filtered.u8");
  const lines = [`tail -c +${sound.dataAt + 1} ${fileWord(name)} | head -c ${sound.dataSize} > ${fileWord(data)}`];
  if (sound.channels === 1) {
    lines.push(...plim(runs, data, filtered, mend));
  } else {
    const [left, right, leftOut, rightOut] = ["-left.u8", "-right.u8", "-left-filtered.u8", "-right-filtered.u8"].map((t) => besideName(name, t));
    lines.push(
      `sox -t u8 -r 8000 -c 2 ${fileWord(data)} -t u8 ${fileWord(left)} remix 1`,
      `sox -t u8 -r 8000 -c 2 ${fileWord(data)} -t u8 ${fileWord(right)} remix 2`,
      ...plim(runs, left, leftOut, mend),
      ...plim(runs, right, rightOut, mend),
      `sox -M -t u8 -r 8000 -c 1 ${fileWord(leftOut)} -t u8 -r 8000 -c 1 ${fileWord(rightOut)} -t u8 ${fileWord(filtered)}`,
    );
  }
  lines.push(
    `cp ${fileWord(name)} ${fileWord(out)}`,
    `dd if=${fileWord(filtered)} of=${fileWord(out)} bs=65536 seek=${sound.dataAt} oflag=seek_bytes conv=notrunc status=none`,
  );
  return lines;
}

// The lines for `runs`, the answers of each run (a text, or a list), and
// `mend`, the answers of the mend of the blocks' last bytes, or none.
/** @param {string | null} [mend] */
export function commandLines(sound, runs, mend = null) {
  if (!sound) return plim(runs, "in.u8", "in-filtered.u8", mend);
  const out = filteredName(sound.name);
  if (sound.kind === "raw") return plim(runs, sound.name, out, mend);
  if (!sound.soxReads) return cutAndPutBack(runs, sound, out, mend);
  return sound.channels === 1 ? soxMono(runs, sound.name, out, mend) : soxStereo(runs, sound.name, out, mend);
}

// The SoX line that converts the user's file to a rate the browser plays.
export const resampleLine = (name, rate) => `sox ${fileWord(name)} -r ${rate} ${fileWord(besideName(name, `-${rate}.wav`))}`;

// The SoX line that cuts the first `seconds` of the user's file.
export const trimLine = (name, seconds) => `sox ${fileWord(name)} ${fileWord(besideName(name, "-part.wav"))} trim 0 ${seconds}`;
