// "Download all" over several files past the part limit, on the built page
// with a folder taken and the limit lowered through its address
// (`?zip-part=`): it offers each part as a link (or, with a save picker,
// writes the first part into the file picked and offers the rest), each a
// whole zip of some of the files and filter-all.sh; a file that cannot be
// read in a later part leaves the first part saved; "Write into a folder"
// makes the subfolders the paths need, and stops at a file it cannot read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import * as h from "./harness.mjs";
import { runPlim, scratch } from "../builds.mjs";
import { noSavePicker, pickedFile, privatePickers, savedByLink, unzipped } from "./write_all_fixture.mjs";

const env = h.useBrowser();

// [path, size]: in the list's order; at a limit of 5000 bytes the first
// file fills a part and the other two share the next.
const FILES = [
  ["parts/a/-two.u8", 3000],
  ["parts/a/b/one file.u8", 1000],
  ["parts/three.u8", 1000],
];
const PART_BYTES = 5000;

// The bytes of each file, and build/plim's at the page's first setting.
const bytesOf = (k, size) => Buffer.from(Uint8Array.from({ length: size }, (_, i) => (i * (k + 3)) & 255));
const plimOf = (k, size) => runPlim(bytesOf(k, size), "1 10 0").bytes;
const filtered = (path) => path.replace(/\.u8$/, "-filtered.u8");

// The folder of FILES, taken by the page at the lowered part limit and
// listed; `init` runs in the page first.
async function partsPage(init) {
  const folder = join(mkdtempSync(join(scratch, "parts-")), "parts");
  FILES.forEach(([path, size], k) => {
    const at = join(dirname(folder), path);
    mkdirSync(dirname(at), { recursive: true });
    writeFileSync(at, bytesOf(k, size));
  });
  const { page, problems, context } = await h.openPage(env.browser, `${env.server.url}?zip-part=${PART_BYTES}`, init);
  await page.setInputFiles("#folder", folder);
  await h.statusReads(page, "#files-status", `${FILES.length} files listed, 0 of them refused.`);
  return { page, problems, folder, close: () => context.close() };
}

// The parts' files: the first file alone, then the other two; each with
// the script.
function checkParts(zips) {
  const parts = zips.map(unzipped);
  assert.deepEqual(
    parts.map((files) => [...files.keys()].sort()),
    [[filtered(FILES[0][0]), "filter-all.sh"].sort(), [filtered(FILES[1][0]), filtered(FILES[2][0]), "filter-all.sh"].sort()],
  );
  FILES.forEach(([path, size], k) => {
    const part = parts.find((files) => files.has(filtered(path)));
    assert.ok(part?.get(filtered(path)).equals(plimOf(k, size)), path);
  });
  assert.ok(zips[1].length <= PART_BYTES, "the part of two files within the limit");
  assert.ok(parts[0].get("filter-all.sh").equals(parts[1].get("filter-all.sh")), "the same script in each");
  assert.match(parts[0].get("filter-all.sh").toString(), /cd \.\/parts\/a\/b\/\n {2}begin 'one file\.u8'/);
}

test("a zip past the part limit is offered in parts, each a whole zip with filter-all.sh", async () => {
  const { page, problems, close } = await partsPage(noSavePicker);
  await page.click("#download-all");
  await h.statusReads(page, "#write-all-status", /^The zip is made in 2 parts: Save plim-filtered-1\.zip \(\d+ bytes\), Save plim-filtered-2\.zip \(\d+ bytes\)\.$/);
  const first = await savedByLink(page, 1);
  const second = await savedByLink(page, 2);
  assert.deepEqual([first.name, second.name], ["plim-filtered-1.zip", "plim-filtered-2.zip"]);
  checkParts([first.bytes, second.bytes]);
  await h.statusReads(page, "#write-all-status", `Saved plim-filtered-1.zip, plim-filtered-2.zip: 3 files, ${first.bytes.length + second.bytes.length} bytes.`);
  assert.deepEqual(problems, []);
  await close();
});

test("with a save picker, the first part is the file picked and the others are offered after it", async () => {
  const { page, problems, close } = await partsPage(privatePickers);
  await page.click("#download-all");
  await h.statusReads(page, "#write-all-status", /^The zip is made in 2 parts: plim-filtered\.zip is saved; Save plim-filtered-2\.zip \(\d+ bytes\)\.$/);
  const first = await pickedFile(page, "plim-filtered.zip");
  const second = await savedByLink(page, 1);
  assert.equal(second.name, "plim-filtered-2.zip");
  checkParts([first, second.bytes]);
  await h.statusReads(page, "#write-all-status", `Saved plim-filtered.zip, plim-filtered-2.zip: 3 files, ${first.length + second.bytes.length} bytes.`);
  assert.deepEqual(problems, []);
  await close();
});

test("a later part that fails says the first part picked is saved, and why the rest are not", async () => {
  const { page, problems, folder, close } = await partsPage(privatePickers);
  // The last file gone from the disk once listed, so that the page cannot
  // read it again.
  rmSync(join(dirname(folder), FILES[2][0]));
  await page.click("#download-all");
  await h.statusReads(
    page,
    "#write-all-status",
    /^Only plim-filtered\.zip, the first part, was saved: parts\/three\.u8 could not be read \(a file (could not be read|or folder went missing meanwhile)\)\.$/,
  );
  const first = unzipped(await pickedFile(page, "plim-filtered.zip"));
  assert.ok(first.get(filtered(FILES[0][0]))?.equals(plimOf(0, FILES[0][1])));
  assert.deepEqual(problems, []);
  await close();
});

test("Write into a folder stops at a file it cannot read, counting the files written before it", async () => {
  const { page, problems, folder, close } = await partsPage(privatePickers);
  rmSync(join(dirname(folder), FILES[2][0]));
  await page.click("#write-folder");
  await h.statusReads(
    page,
    "#write-all-status",
    /^Stopped after writing 2 files of 3 into picked: parts\/three\.u8 could not be read \(a file (could not be read|or folder went missing meanwhile)\)\.$/,
  );
  for (const [k, [path, size]] of FILES.slice(0, 2).entries()) assert.ok((await pickedFile(page, filtered(path))).equals(plimOf(k, size)), path);
  assert.deepEqual(problems, []);
  await close();
});

test("Write into a folder makes the subfolders the paths need", async () => {
  const { page, problems, close } = await partsPage(privatePickers);
  await page.click("#write-folder");
  await h.statusReads(page, "#write-all-status", /^Wrote 3 files and filter-all\.sh into picked: \d+ bytes\.$/);
  for (const [k, [path, size]] of FILES.entries()) assert.ok((await pickedFile(page, filtered(path))).equals(plimOf(k, size)), path);
  assert.match((await pickedFile(page, "filter-all.sh")).toString(), /^#!\/usr\/bin\/env bash\n/);
  assert.deepEqual(problems, []);
  await close();
});
