// The two builds under test and the native one run as its user runs it:
// where the page's file and the native plim are (PLIM_PAGE, PLIM_BINARY,
// or the builds' own folders), the scratch folder the tests write their
// files in, and plim run there on answers, as one command or a shell
// script. Nothing here needs a browser.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const root = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const pagePath = resolve(process.env.PLIM_PAGE ?? join(root, "build-web/plim.html"));
export const plimPath = resolve(process.env.PLIM_BINARY ?? join(root, "build/plim"));
export const scratch = mkdtempSync(join(tmpdir(), "plim-page-"));
// The folder goes with the process that made it: one test file alone can
// leave hundreds of MiB in it, and every run would fill the disk.
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));

let files = 0;
export function writeScratch(name, bytes) {
  const path = join(scratch, `${files++}-${name}`);
  writeFileSync(path, bytes);
  return path;
}

// What the program writes for the answers, or the words it stops with.
export function runPlim(input, answers) {
  const inPath = writeScratch("in.u8", input);
  const outPath = `${inPath}.out`;
  const run = spawnSync(plimPath, [inPath, outPath], { input: answers, cwd: scratch });
  if (run.status === 0) return { bytes: readFileSync(outPath) };
  return { status: run.status, message: run.stderr.toString().trim() };
}

// Runs the program on the file at `inPath` with the answers, writing
// `outPath`, for files too large to pass around as bytes.
export function runPlimOn(inPath, outPath, answers) {
  // Its progress lines on standard output run to megabytes: not kept.
  const run = spawnSync(plimPath, [inPath, outPath], { input: answers, cwd: scratch, stdio: ["pipe", "ignore", "pipe"] });
  if (run.status !== 0) throw new Error(`plim stopped: ${run.stderr}`);
}

export const sox = (...args) => execFileSync("sox", args, { cwd: scratch });

// Runs a shell script in a new folder holding in.wav, with plim as $PLIM
// and the answers as $ANSWERS.
export function shell(script, dir, wavBytes, answers) {
  execFileSync("mkdir", ["-p", dir]);
  writeFileSync(join(dir, "in.wav"), wavBytes);
  execFileSync("bash", ["-euo", "pipefail", "-c", script], {
    cwd: dir,
    env: { ...process.env, PLIM: plimPath, ANSWERS: answers },
    stdio: ["ignore", "ignore", "inherit"],
  });
}
