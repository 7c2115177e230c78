// filter-all.sh, the script that writes every file's output from the
// originals with plim (and SoX for a WAV file), each with the command lines
// the page shows for that one file, and writes it beside its original under
// the name the zip gives it. It runs the files one after another, or with
// GNU parallel (--parallel), one file a job.
import { commandLines, fileWord, filteredName, clicksName } from "./commands.js";

export const SCRIPT_NAME = "filter-all.sh";

// A path's folder ("" for none) and its name.
export function splitPath(path) {
  const slash = path.lastIndexOf("/");
  return { folder: path.slice(0, slash + 1), name: path.slice(slash + 1) };
}

// Where an entry's output goes: in its original's folder, under the name a
// single download gives it.
export const outputPath = (path) => {
  const { folder, name } = splitPath(path);
  return `${folder}${filteredName(name)}`;
};

// The head of the script: how to run it, and the two steps every file's
// lines run between. A file's lines run in a new folder beside the
// original (linked there, or copied where the disk has no links), so that
// the steps' own files of two originals (a.wav's a.u8 and the raw a.u8,
// say) never meet, whether one after another or side by side.
const HEAD = `#!/usr/bin/env bash
# Written by plim's page: each file below filtered as the page filtered it,
# its output written beside it. Run it in the folder the paths start from:
#   bash ${SCRIPT_NAME}              one file after another
#   bash ${SCRIPT_NAME} --parallel   with GNU parallel, one file a job
set -euo pipefail

# Into a new folder beside the original, $1, which is linked into it; the
# folder goes however the file's lines end.
begin() {
  [ -f "$1" ] || { printf '%s: no such file\n' "$PWD/$1" >&2; exit 1; }
  work=$(mktemp -d "$PWD/.plim-work-XXXXXX")
  trap 'rm -rf -- "$work"' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  ln -s -- "../$1" "$work/$1" 2>/dev/null || cp -- "$1" "$work/$1"
  cd -- "$work"
}

# The output, $1, moved beside the original.
finish() {
  mv -f -- "$1" ..
}
`;

// The line that writes the mend of clicks' positions file, `text`, under
// `name`: its lines as printf's words, each quoted as the shell needs.
function positionsLine(name, text) {
  const lines = text.split("\n").filter((l) => l !== "");
  if (lines.length === 0) return `: > ${fileWord(name)}`;
  return `printf '%s\\n' ${lines.map((l) => (/^\d+$/.test(l) ? l : `'${l}'`)).join(" ")} > ${fileWord(name)}`;
}

// One file's function: the lines of its setting, in its folder, the mend
// of clicks' positions file written there first where the clicks are
// mended.
function fileFunction(entry, k) {
  const { folder, name } = splitPath(entry.path);
  const clicks = entry.clicks ?? null;
  const lines = commandLines({ ...entry.sound, name }, entry.runs, entry.mend, clicks ? clicks.passes : 0);
  return [
    `file_${k}() (`,
    ...(folder ? [`  cd ${fileWord(`./${folder}`)}`] : []),
    `  begin ${fileWord(name)}`,
    ...(clicks ? [`  ${positionsLine(clicksName(name), clicks.positions ?? "")}`] : []),
    ...lines.map((line) => `  ${line}`),
    `  finish ${fileWord(filteredName(name))}`,
    ")",
  ].join("\n");
}

// The choice of how to run: every file in turn, every file as a job of
// GNU parallel (the script run again for each), or one file.
function tail(count) {
  return `
count=${count}
case "\${1-}" in
  "") for k in $(seq "$count"); do "file_$k"; done ;;
  --parallel) [ "$count" = 0 ] || parallel --will-cite --halt now,fail=1 -q bash "$0" --file ::: $(seq "$count") ;;
  --file) "file_$2" ;;
  *) echo "usage: bash $0 [--parallel]" >&2; exit 2 ;;
esac
`;
}

// The script's text for `entries`, each { path, sound, runs, mend } as
// write_all.js's source gives them.
export function filterAllScript(entries) {
  return [HEAD, ...entries.map((entry, k) => fileFunction(entry, k + 1)), tail(entries.length)].join("\n");
}
