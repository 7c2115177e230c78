// What the tests of "Download all" and "Write into a folder" share, on the
// built page itself: the pickers a test hands the page (the browser's own
// private folder stands in for the user's, as a test cannot click a
// picker), the files written there, the zip a click gives, each file of a
// zip as Python's zipfile reads it, and what filter-all.sh writes when run
// in bash on a copy of the originals.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { plimPath, scratch } from "../builds.mjs";

// The page with the browser's save picker taken away, so that the zip is
// a download, as in a browser without one.
export const noSavePicker = () => {
  delete (/** @type {any} */ (window).showSaveFilePicker);
};

// Pickers that hand over the browser's private folder "picked" (and a file
// in it), as a user picking a folder or a file would.
export const privatePickers = () => {
  const picked = () => navigator.storage.getDirectory().then((root) => root.getDirectoryHandle("picked", { create: true }));
  Object.assign(window, {
    showDirectoryPicker: picked,
    showSaveFilePicker: async ({ suggestedName }) => (await picked()).getFileHandle(suggestedName, { create: true }),
  });
};

// The bytes of the file at `path` in the private folder "picked".
export async function pickedFile(page, path) {
  const bytes = await page.evaluate(async (path) => {
    let at = await (await navigator.storage.getDirectory()).getDirectoryHandle("picked");
    const parts = path.split("/");
    for (const part of parts.slice(0, -1)) at = await at.getDirectoryHandle(part);
    const file = await (await at.getFileHandle(parts[parts.length - 1])).getFile();
    return Array.from(new Uint8Array(await file.arrayBuffer()));
  }, path);
  return Buffer.from(bytes);
}

// Each file of a zip, by name, as Python's zipfile reads it.
export function unzipped(bytes) {
  const read = `import sys, zipfile, io, json, base64
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
assert z.testzip() is None
print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))`;
  const listed = JSON.parse(execFileSync("python3", ["-c", read], { input: bytes, maxBuffer: 1 << 28 }).toString());
  return new Map(Object.entries(listed).map(([name, data]) => [name, Buffer.from(data, "base64")]));
}

// The zip of part `k` (from 1) saved by its link.
export async function savedByLink(page, k) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(`#write-all-ready-${k}`)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

// Clicks "Download all" and gives the zip it starts, clicking the link the
// page offers where the zip outlasted the click's moment.
export async function downloadAll(page) {
  const downloading = page.waitForEvent("download");
  await page.click("#download-all");
  const offered = await Promise.race([
    downloading.then(() => false),
    page
      .locator("#write-all-ready-1")
      .waitFor()
      .then(
        () => true,
        () => false,
      ),
  ]);
  if (offered) await page.click("#write-all-ready-1");
  return readFileSync(await (await downloading).path());
}

// A folder on PATH with build/plim and build/plim-splice, for filter-all.sh.
const bin = join(scratch, "bin");
mkdirSync(bin, { recursive: true });
symlinkSync(plimPath, join(bin, "plim"));
symlinkSync(join(dirname(plimPath), "plim-splice"), join(bin, "plim-splice"));

// What filter-all.sh writes, run in bash beside a copy of the originals:
// `originals` a folder to copy (its name kept) or a Map of path to bytes;
// each output of `paths` by its path.
export function scriptOutputs(script, originals, paths) {
  const dir = mkdtempSync(join(scratch, "originals-"));
  if (typeof originals === "string") cpSync(originals, join(dir, originals.split("/").pop()), { recursive: true });
  else {
    for (const [path, bytes] of originals) {
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), bytes);
    }
  }
  writeFileSync(join(dir, "filter-all.sh"), script);
  const run = spawnSync("bash", ["filter-all.sh"], { cwd: dir, env: { ...process.env, PATH: `${bin}:${process.env.PATH}` }, encoding: "utf8" });
  assert.equal(run.status, 0, `filter-all.sh fails: ${run.stderr}`);
  return new Map(paths.map((path) => [path, readFileSync(join(dir, path))]));
}
