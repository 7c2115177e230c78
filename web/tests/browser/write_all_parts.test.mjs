// write_all.js over several files, as the page will give it once it takes
// many: the module bundled alone and run in a page of the test's own, its
// entries made here. At a lowered part limit "Download all" offers each
// part as a link (or, with a save picker, writes the first part into the
// file picked and offers the rest), each a whole zip of some of the files
// and filter-all.sh; "Write into a folder" makes the subfolders the paths
// need.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import * as h from "./harness.mjs";

const env = h.useBrowser();

const bundled = esbuild.build({
  entryPoints: [fileURLToPath(new URL("../../src/page/write_all.js", import.meta.url))],
  bundle: true,
  format: "iife",
  globalName: "writeAll",
  write: false,
});

// [path, size]: at a limit of 5000 bytes the first file fills a part and
// the other two share the next.
const FILES = [
  ["a/b/one file.u8", 3000],
  ["a/-two.u8", 1000],
  ["three.u8", 1000],
];
const PART_BYTES = 5000;

// The bytes of each file, the same in the page and here.
const bytesOf = (k, size) => Buffer.from(Uint8Array.from({ length: size }, (_, i) => (i * (k + 3)) & 255));
const filtered = (path) => path.replace(/\.u8$/, "-filtered.u8");

// A page of the test's own, on the server's origin, with the section's
// elements and write_all.js created over FILES; `init` runs first. The
// output of the file at `unreadable`, where given, cannot be read.
async function partsPage(init = () => {}, unreadable = -1) {
  const context = await env.browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  const url = env.server.url.replace("plim.html", "parts.html");
  await page.route(url, (route) =>
    route.fulfill({
      contentType: "text/html",
      body: `<!doctype html><title>parts</title><section id="write-all">
        <button id="download-all">Download all</button><button id="write-folder">Write into a folder</button>
        <span id="write-folder-missing"></span><button id="cancel-write-all" hidden>Cancel</button>
        <p id="write-all-status" tabindex="-1"></p></section>`,
    }),
  );
  await page.goto(url);
  await page.evaluate(init);
  await page.addScriptTag({ content: (await bundled).outputFiles[0].text });
  await page.evaluate(
    ([files, partBytes, unreadable]) => {
      const $ = (id) => document.getElementById(id);
      const ui = {
        section: $("write-all"),
        downloadAll: $("download-all"),
        writeFolder: $("write-folder"),
        folderMissing: $("write-folder-missing"),
        cancel: $("cancel-write-all"),
        status: $("write-all-status"),
      };
      const entries = files.map(([path, size], k) => ({
        path,
        sound: { kind: "raw", name: path.split("/").pop(), rate: 8000, channels: 1, dataAt: 0, dataSize: size, bytes: null },
        runs: ["0.5 10 0"],
        mend: null,
        output: async () => {
          if (k === unreadable) throw new DOMException("gone", "NotReadableError");
          return new Blob([Uint8Array.from({ length: size }, (_, i) => (i * (k + 3)) & 255)]);
        },
      }));
      /** @type {any} */ (window).writeAll.createWriteAll(ui, { entries: () => entries }, partBytes);
    },
    [FILES, PART_BYTES, unreadable],
  );
  return { page, problems, close: () => context.close() };
}

// Each file of a zip, by name, as Python's zipfile reads it.
function unzipped(bytes) {
  const read = `import sys, zipfile, io, json, base64
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
assert z.testzip() is None
print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))`;
  const listed = JSON.parse(execFileSync("python3", ["-c", read], { input: bytes }).toString());
  return new Map(Object.entries(listed).map(([name, data]) => [name, Buffer.from(data, "base64")]));
}

// The zip of part `k` (from 1) saved by its link.
async function savedByLink(page, k) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(`#write-all-ready-${k}`)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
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
    assert.ok(part?.get(filtered(path)).equals(bytesOf(k, size)), path);
  });
  assert.ok(zips[1].length <= PART_BYTES, "the part of two files within the limit");
  assert.ok(parts[0].get("filter-all.sh").equals(parts[1].get("filter-all.sh")), "the same script in each");
  assert.match(parts[0].get("filter-all.sh").toString(), /cd \.\/a\/b\/\n {2}begin 'one file\.u8'/);
}

test("a zip past the part limit is offered in parts, each a whole zip with filter-all.sh", async () => {
  const { page, problems, close } = await partsPage(() => {
    delete (/** @type {any} */ (window).showSaveFilePicker);
  });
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

// A save picker that hands over a file of the browser's private folder.
const privateSavePicker = () => {
  Object.assign(window, {
    showSaveFilePicker: async ({ suggestedName }) => (await navigator.storage.getDirectory()).getFileHandle(suggestedName, { create: true }),
    showDirectoryPicker: async () => (await navigator.storage.getDirectory()).getDirectoryHandle("picked", { create: true }),
  });
};

// The bytes of the file at `path` in the browser's private folder.
async function privateFile(page, path) {
  const bytes = await page.evaluate(async (path) => {
    let at = await navigator.storage.getDirectory();
    const parts = path.split("/");
    for (const part of parts.slice(0, -1)) at = await at.getDirectoryHandle(part);
    const file = await (await at.getFileHandle(parts[parts.length - 1])).getFile();
    return Array.from(new Uint8Array(await file.arrayBuffer()));
  }, path);
  return Buffer.from(bytes);
}

test("with a save picker, the first part is the file picked and the others are offered after it", async () => {
  const { page, problems, close } = await partsPage(privateSavePicker);
  await page.click("#download-all");
  await h.statusReads(page, "#write-all-status", /^The zip is made in 2 parts: plim-filtered\.zip is saved; Save plim-filtered-2\.zip \(\d+ bytes\)\.$/);
  const first = await privateFile(page, "plim-filtered.zip");
  const second = await savedByLink(page, 1);
  assert.equal(second.name, "plim-filtered-2.zip");
  checkParts([first, second.bytes]);
  await h.statusReads(page, "#write-all-status", `Saved plim-filtered.zip, plim-filtered-2.zip: 3 files, ${first.length + second.bytes.length} bytes.`);
  assert.deepEqual(problems, []);
  await close();
});

test("a later part that fails says the first part picked is saved, and why the rest are not", async () => {
  const { page, problems, close } = await partsPage(privateSavePicker, 2);
  await page.click("#download-all");
  await h.statusReads(page, "#write-all-status", "Only plim-filtered.zip, the first part, was saved: three.u8 could not be read (a file could not be read).");
  const first = unzipped(await privateFile(page, "plim-filtered.zip"));
  assert.ok(first.get(filtered(FILES[0][0]))?.equals(bytesOf(0, FILES[0][1])));
  assert.deepEqual(problems, []);
  await close();
});

test("Write into a folder makes the subfolders the paths need", async () => {
  const { page, problems, close } = await partsPage(privateSavePicker);
  await page.click("#write-folder");
  await h.statusReads(page, "#write-all-status", /^Wrote 3 files and filter-all\.sh into picked: \d+ bytes\.$/);
  for (const [k, [path, size]] of FILES.entries()) assert.ok((await privateFile(page, `picked/${filtered(path)}`)).equals(bytesOf(k, size)), path);
  assert.match((await privateFile(page, "picked/filter-all.sh")).toString(), /^#!\/usr\/bin\/env bash\n/);
  assert.deepEqual(problems, []);
  await close();
});
