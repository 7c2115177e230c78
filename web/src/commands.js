// The command lines that give the page's file: the answers as the program
// would be given them on a pipe, and for a WAV file the SoX lines around it.

// A word the shell passes on unchanged, quoted only where it needs it.
export function shellWord(word) {
  return /^[A-Za-z0-9_./:=+-]+$/.test(word) ? word : `'${word.replaceAll("'", `'\\''`)}'`;
}

// The answers as one text: the factor's field, the limit's, and no listing.
export const answersText = (factor, limit) => `${factor} ${limit} 0`;

// printf takes its first word as a format, and one that starts with "-" as
// an option; a text with "%" or "\" goes through "%s" unchanged.
function printf(answers) {
  const quoted = `'${answers.replaceAll("'", `'\\''`)}'`;
  if (/[%\\]/.test(answers)) return `printf '%s' ${quoted}`;
  return answers.startsWith("-") ? `printf -- ${quoted}` : `printf ${quoted}`;
}

// plim once for each run's answers (a text, or a list of them), from
// `input` to `output`, each run after the first over the file the one
// before it wrote: the input's name with "-first" before its extension.
function plimLines(runs, input, output) {
  const list = Array.isArray(runs) ? runs : [runs];
  const between = input.replace(/(\.[^./]*)?$/, "-first$1");
  return list.map((answers, k) => `${printf(answers)} | plim ${k === 0 ? input : between} ${k === list.length - 1 ? output : between}`);
}

export function commandLines(sound, answers) {
  if (!sound || sound.kind === "raw") return plimLines(answers, "in.u8", "out.u8");
  if (sound.channels === 1) {
    return [
      "sox in.wav -t u8 -c 1 in.u8",
      ...plimLines(answers, "in.u8", "out.u8"),
      'sox -t u8 -r "$(soxi -r in.wav)" -c 1 out.u8 out.wav',
    ];
  }
  return [
    "rate=$(soxi -r in.wav)",
    "sox in.wav -t u8 left.u8 remix 1",
    "sox in.wav -t u8 right.u8 remix 2",
    ...plimLines(answers, "left.u8", "left-out.u8"),
    ...plimLines(answers, "right.u8", "right-out.u8"),
    'sox -M -t u8 -r "$rate" -c 1 left-out.u8 -t u8 -r "$rate" -c 1 right-out.u8 out.wav',
  ];
}
