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

// The positions file of the mend of clicks the page offers beside the
// download: "-clicks.txt" after the stem of the user's file.
export const clicksName = (name) => besideName(name, "-clicks.txt");

// plim once for each run's answers (a text, or a list of them), from
// `input` to `output`, each run after the first over the file the one
// before it wrote: the input's name with "-first" before its extension;
// then, where `mend` holds its answers, the mend of `output`, and where
// `clicks` is given ({ passes, positions }, the positions file's name), the
// mend of its clicks.
function plim(runs, input, output, mend, clicks) {
  const list = Array.isArray(runs) ? runs : [runs];
  const between = input.replace(/(\.[^./]*)?$/, "-first$1");
  const lines = list.map((answers, k) => `${printf(answers)} | plim ${fileWord(k === 0 ? input : between)} ${fileWord(k === list.length - 1 ? output : between)}`);
  return [...lines, ...(mend ? mendLines(output, mend) : []), ...(clicks ? clickLines(output, clicks) : [])];
}

// The mend of clicks over the file `output`, `passes` times: plim at factor
// 1 and limit 0 over it, with each block's last byte (19999, 39999, …, not
// the file's last) from the same run over it with one byte put in front,
// and from that only the bytes at the positions listed in the file
// `positions` taken, by plim-splice.
function clickLines(output, { passes, positions }) {
  const [ends, smooth, shifted, shiftedOut, back, average, mended] = [
    "-ends.txt",
    "-smooth.u8",
    "-smooth-shifted.u8",
    "-smooth-shifted-out.u8",
    "-smooth-back.u8",
    "-average.u8",
    "-mended.u8",
  ].map((tail) => fileWord(besideName(output, tail)));
  const out = fileWord(output);
  return [
    `seq 19999 20000 $(($(wc -c < ${out}) - 2)) > ${ends}`,
    `for pass in $(seq ${passes}); do`,
    `  printf '1 0 0' | plim ${out} ${smooth}`,
    `  { printf '\\200'; cat ${out}; } > ${shifted}`,
    `  printf '1 0 0' | plim ${shifted} ${shiftedOut}`,
    `  tail -c +2 ${shiftedOut} > ${back}`,
    `  plim-splice ${smooth} ${back} ${ends} ${average}`,
    `  plim-splice ${out} ${average} ${fileWord(positions)} ${mended}`,
    `  mv ${mended} ${out}`,
    "done",
  ];
}

// A stereo sound's positions file split into one for each channel: its
// lines "left N" and "right N" as N alone, under `left` and `right`.
const splitClicks = (positions, left, right) => [
  `sed -n 's/^left //p' ${fileWord(positions)} > ${fileWord(left)}`,
  `sed -n 's/^right //p' ${fileWord(positions)} > ${fileWord(right)}`,
];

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

// The mend of clicks of each channel of a stereo sound `name`, `clicks`
// its passes and the positions file: the lines that split the file, and
// each channel's mend.
function channelClicks(name, clicks) {
  if (!clicks) return { lines: [], left: null, right: null };
  const [left, right] = ["-left-clicks.txt", "-right-clicks.txt"].map((t) => besideName(name, t));
  return {
    lines: splitClicks(clicks.positions, left, right),
    left: { passes: clicks.passes, positions: left },
    right: { passes: clicks.passes, positions: right },
  };
}

function soxMono(runs, name, out, mend, clicks) {
  const samples = besideName(name, ".u8");
  const filtered = besideName(name, "-filtered.u8");
  return [
    `sox ${fileWord(name)} -t u8 -c 1 ${fileWord(samples)}`,
    ...plim(runs, samples, filtered, mend, clicks),
    `sox -t u8 -r "$(soxi -r ${fileWord(name)})" -c 1 ${fileWord(filtered)} -t wav ${fileWord(out)}`,
  ];
}

function soxStereo(runs, name, out, mend, clicks) {
  const [left, right, leftOut, rightOut] = ["-left.u8", "-right.u8", "-left-filtered.u8", "-right-filtered.u8"].map((t) => besideName(name, t));
  const each = channelClicks(name, clicks);
  return [
    `rate=$(soxi -r ${fileWord(name)})`,
    `sox ${fileWord(name)} -t u8 ${fileWord(left)} remix 1`,
    `sox ${fileWord(name)} -t u8 ${fileWord(right)} remix 2`,
    ...each.lines,
    ...plim(runs, left, leftOut, mend, each.left),
    ...plim(runs, right, rightOut, mend, each.right),
    `sox -M -t u8 -r "$rate" -c 1 ${fileWord(leftOut)} -t u8 -r "$rate" -c 1 ${fileWord(rightOut)} -t wav ${fileWord(out)}`,
  ];
}

// The data chunk cut out by its offset and length, filtered (a stereo one
// split into its channels and merged again by SoX, as raw samples, which it
// reads whatever the header), and written back into a copy of the file.
function cutAndPutBack(runs, sound, out, mend, clicks) {
  const name = sound.name;
  const data = besideName(name, "-data.u8");
  const filtered = besideName(name, "-data-filtered.u8");
  const lines = [`tail -c +${sound.dataAt + 1} ${fileWord(name)} | head -c ${sound.dataSize} > ${fileWord(data)}`];
  if (sound.channels === 1) {
    lines.push(...plim(runs, data, filtered, mend, clicks));
  } else {
    const [left, right, leftOut, rightOut] = ["-left.u8", "-right.u8", "-left-filtered.u8", "-right-filtered.u8"].map((t) => besideName(name, t));
    const each = channelClicks(name, clicks);
    lines.push(
      `sox -t u8 -r 8000 -c 2 ${fileWord(data)} -t u8 ${fileWord(left)} remix 1`,
      `sox -t u8 -r 8000 -c 2 ${fileWord(data)} -t u8 ${fileWord(right)} remix 2`,
      ...each.lines,
      ...plim(runs, left, leftOut, mend, each.left),
      ...plim(runs, right, rightOut, mend, each.right),
      `sox -M -t u8 -r 8000 -c 1 ${fileWord(leftOut)} -t u8 -r 8000 -c 1 ${fileWord(rightOut)} -t u8 ${fileWord(filtered)}`,
    );
  }
  lines.push(
    `cp ${fileWord(name)} ${fileWord(out)}`,
    `dd if=${fileWord(filtered)} of=${fileWord(out)} bs=65536 seek=${sound.dataAt} oflag=seek_bytes conv=notrunc status=none`,
  );
  return lines;
}

// The lines for `runs`, the answers of each run (a text, or a list),
// `mend`, the answers of the mend of the blocks' last bytes, or none, and
// `passes`, those of the mend of clicks (0 for none), whose positions file
// (clicksName) the page offers beside the download.
/** @param {string | null} [mend] */
export function commandLines(sound, runs, mend = null, passes = 0) {
  const name = sound ? sound.name : "in.u8";
  const clicks = passes > 0 ? { passes, positions: clicksName(name) } : null;
  if (!sound) return plim(runs, "in.u8", "in-filtered.u8", mend, clicks);
  const out = filteredName(sound.name);
  if (sound.kind === "raw") return plim(runs, sound.name, out, mend, clicks);
  if (!sound.soxReads) return cutAndPutBack(runs, sound, out, mend, clicks);
  return sound.channels === 1 ? soxMono(runs, sound.name, out, mend, clicks) : soxStereo(runs, sound.name, out, mend, clicks);
}

// The SoX line that converts the user's file to a rate the browser plays.
export const resampleLine = (name, rate) => `sox ${fileWord(name)} -r ${rate} ${fileWord(besideName(name, `-${rate}.wav`))}`;

// The SoX line that cuts the first `seconds` of the user's file.
export const trimLine = (name, seconds) => `sox ${fileWord(name)} ${fileWord(besideName(name, "-part.wav"))} trim 0 ${seconds}`;
