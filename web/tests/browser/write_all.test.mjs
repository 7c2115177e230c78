// Writing every file taken as its user does: "Download all" gives a zip
// (a download, or the file a save picker gives) holding each file's output,
// plim's bytes at its setting, and filter-all.sh, which run in bash on a
// copy of the originals writes the same bytes; "Write into a folder"
// writes them into the folder picked (the browser's own private folder
// stands in for the user's, as a test cannot click a picker); Cancel stops
// either and says so; every failure is said with its reason.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as h from "./harness.mjs";
import { scratch, runPlim } from "../builds.mjs";
import { toneWithClicks, noise, wav } from "../sounds.mjs";
import { filteredName } from "../../src/common/commands.js";
import { downloadAll, noSavePicker, pickedFile, privatePickers, scriptOutputs, unzipped } from "./write_all_fixture.mjs";

const env = h.useBrowser();

// What filter-all.sh writes for `name` run in a copy of its folder.
const scriptOutput = (script, name, bytes) => scriptOutputs(script, new Map([[name, bytes]]), [filteredName(name)]).get(filteredName(name));

// The file taken, at its setting, shown filtered, ready to write.
// `mend` true for the blocks' last bytes mended, "clicks" for the clicks
// mended too, in 4 passes.
async function taken(page, name, bytes, factor, limit, mend = false) {
  const dir = mkdtempSync(join(scratch, "taken-"));
  writeFileSync(join(dir, name), bytes);
  await h.load(page, join(dir, name));
  await h.setAnswers(page, factor, limit);
  await page.setChecked("#mend", mend !== false);
  await page.fill("#mend-passes", "4");
  await page.setChecked("#mend-clicks", mend === "clicks");
  await page.waitForFunction(() => !(/** @type {HTMLButtonElement} */ (document.getElementById("download")).disabled) && window.plim.figures() !== null);
}

const tone = toneWithClicks(45001);
const left = toneWithClicks(30001);
const right = noise(30001, 4);
const stereo = wav({ channels: 2, samples: Uint8Array.from({ length: 2 * 30001 }, (_, i) => (i % 2 ? right : left)[i >> 1]) });

// plim run on each channel, the frames put together again behind the header.
function plimStereo(answers) {
  const [l, r] = [left, right].map((c) => runPlim(c, answers).bytes);
  const data = Buffer.from(Uint8Array.from({ length: 2 * l.length }, (_, i) => (i % 2 ? r : l)[i >> 1]));
  return Buffer.concat([stereo.subarray(0, 44), data]);
}

// [name, bytes, factor, limit, mend (true, or "clicks" for the clicks
// mended too), plim's bytes (null: the page's Download's)]
const FILES = [
  ["tone clicks.u8", tone, "0.5", "20", false, runPlim(tone, "0.5 20 0").bytes],
  ["-it's mended.u8", tone, "0.8", "10", true, null],
  ["stéréo.wav", stereo, "0.7", "30", false, plimStereo("0.7 30 0")],
  ["clicks mended.wav", stereo, "0.8", "255", "clicks", null],
];

test("Download all gives a zip of each file's output and filter-all.sh, which writes the same bytes", { timeout: 90000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, noSavePicker);
  assert.ok(await page.locator("#write-all").isHidden(), "hidden before a file is taken");
  for (const [name, bytes, factor, limit, mend, plims] of FILES) {
    await taken(page, name, bytes, factor, limit, mend);
    assert.ok(await page.locator("#write-all").isVisible(), `${name}: shown once taken`);
    const expected = plims ?? (await h.download(page));
    if (plims) assert.ok((await h.download(page)).equals(plims), `${name}: the Download is plim's`);
    const zip = await downloadAll(page);
    const files = unzipped(zip);
    assert.deepEqual([...files.keys()].sort(), [filteredName(name), "filter-all.sh"].sort(), name);
    assert.ok(files.get(filteredName(name)).equals(expected), `${name}: the zip's output is plim's`);
    assert.ok(scriptOutput(files.get("filter-all.sh"), name, bytes).equals(expected), `${name}: filter-all.sh writes other bytes`);
    await h.statusReads(page, "#write-all-status", `Saved plim-filtered.zip: 1 file, ${zip.length} bytes.`);
  }
  assert.deepEqual(problems, []);
});

test("Download all streams the zip into the file the save picker gives", { timeout: 60000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, privatePickers);
  const [name, bytes, factor, limit, , expected] = FILES[2];
  await taken(page, name, bytes, factor, limit);
  await page.click("#download-all");
  const status = await h.statusReads(page, "#write-all-status", /^Saved plim-filtered\.zip: 1 file, \d+ bytes\.$/);
  const zip = await pickedFile(page, "plim-filtered.zip");
  assert.equal(status, `Saved plim-filtered.zip: 1 file, ${zip.length} bytes.`);
  assert.ok(unzipped(zip).get(filteredName(name)).equals(expected));
  assert.deepEqual(problems, []);
});

test("Write into a folder writes each output and filter-all.sh into the folder picked", { timeout: 60000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, privatePickers);
  for (const [name, bytes, factor, limit, mend, plims] of [FILES[0], FILES[2]]) {
    await taken(page, name, bytes, factor, limit, mend);
    // The last file's words stay until the writing begins.
    await h.statusAfter(page, "#write-all-status", () => page.click("#write-folder"));
    const status = await h.statusReads(page, "#write-all-status", /^Wrote 1 file and filter-all\.sh into picked: \d+ bytes\.$/);
    const output = await pickedFile(page, filteredName(name));
    const script = await pickedFile(page, "filter-all.sh");
    assert.ok(output.equals(plims), `${name}: plim's bytes`);
    assert.ok(scriptOutput(script, name, bytes).equals(plims), `${name}: filter-all.sh writes other bytes`);
    assert.equal(status, `Wrote 1 file and filter-all.sh into picked: ${output.length + script.length} bytes.`);
  }
  assert.deepEqual(problems, []);
});

// Pickers whose zip's writing, or the folder's file, waits for the test's
// `window.release()`, and that record an abort of the file's writing, so
// that Cancel lands while a file is written.
const slowPickers = () => {
  const w = /** @type {any} */ (window);
  let released;
  w.released = new Promise((done) => (released = done));
  w.release = () => released();
  w.aborted = false;
  const slowFile = {
    name: "slow.zip",
    createWritable: async () =>
      new WritableStream({
        write: () => w.released,
        abort: () => {
          w.aborted = true;
        },
      }),
  };
  w.showSaveFilePicker = async () => slowFile;
  w.showDirectoryPicker = async () => ({ name: "slow", getFileHandle: () => w.released.then(() => slowFile) });
};

// [button, what Cancel says]
const CANCELS = [
  ["#download-all", "Cancelled: nothing was saved."],
  ["#write-folder", "Cancelled after writing 0 files of 1 into slow."],
];

test("Cancel stops the writing while a file is written, and says so", { timeout: 60000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, slowPickers);
  await taken(page, "tone.u8", tone, "0.5", "20");
  for (const [button, said] of CANCELS) {
    await page.click(button);
    await h.statusReads(page, "#write-all-status", "Writing 1 of 1 file…", button);
    assert.ok(await page.locator("#download-all").isDisabled(), `${button}: no second job meanwhile`);
    await page.click("#cancel-write-all");
    await page.evaluate(() => /** @type {any} */ (window).release());
    await h.statusReads(page, "#write-all-status", said, button);
    assert.ok(await page.evaluate(() => /** @type {any} */ (window).aborted), `${button}: the file being written is given up`);
    assert.ok(await page.locator("#cancel-write-all").isHidden(), `${button}: Cancel hidden once stopped`);
    assert.ok(await page.locator("#download-all").isEnabled(), `${button}: usable again`);
    await page.evaluate(slowPickers);
  }
  assert.deepEqual(problems, []);
});

// [what, the pickers, button, what the page says]
const FAILURES = [
  [
    "no room for the zip",
    () => {
      const full = () => Promise.reject(new DOMException("full", "QuotaExceededError"));
      Object.assign(window, { showSaveFilePicker: async () => ({ name: "a.zip", createWritable: full }) });
    },
    "#download-all",
    "Nothing was saved: there is no room for it.",
  ],
  [
    "the folder refused",
    () => Object.assign(window, { showDirectoryPicker: () => Promise.reject(new DOMException("no", "NotAllowedError")) }),
    "#write-folder",
    "Nothing was written: the browser or the folder refused to let the page write there.",
  ],
  [
    "no room in the folder",
    () => {
      const full = () => Promise.reject(new DOMException("full", "QuotaExceededError"));
      Object.assign(window, { showDirectoryPicker: async () => ({ name: "music", getFileHandle: async () => ({ createWritable: full }) }) });
    },
    "#write-folder",
    "Stopped after writing 0 files of 1 into music: there is no room for it.",
  ],
  [
    "no folder picked",
    () => Object.assign(window, { showDirectoryPicker: () => Promise.reject(new DOMException("closed", "AbortError")) }),
    "#write-folder",
    "No folder was chosen: nothing was written.",
  ],
  [
    "no file picked",
    () => Object.assign(window, { showSaveFilePicker: () => Promise.reject(new DOMException("closed", "AbortError")) }),
    "#download-all",
    "No file was chosen: nothing was saved.",
  ],
];

test("a failure is said with its reason", { timeout: 60000 }, async () => {
  for (const [what, pickers, button, said] of FAILURES) {
    const { page, problems, context } = await h.openPage(env.browser, env.server.url, pickers);
    await taken(page, "tone.u8", tone, "0.5", "20");
    await page.click(button);
    await h.statusReads(page, "#write-all-status", said, what);
    assert.deepEqual(problems, [], what);
    await context.close();
  }
});

test("the setting changed before its output is written: nothing is saved, and the page says why", { timeout: 60000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, privatePickers);
  await taken(page, "tone.u8", tone, "0.5", "20");
  // The picker answers once the setting has changed under it.
  await page.evaluate(() => {
    const picker = /** @type {any} */ (window).showSaveFilePicker;
    /** @type {any} */ (window).showSaveFilePicker = async (options) => {
      const limit = /** @type {HTMLInputElement} */ (document.getElementById("limit"));
      limit.value = "21";
      limit.dispatchEvent(new Event("input"));
      return picker(options);
    };
  });
  await page.click("#download-all");
  await h.statusReads(page, "#write-all-status", /^Nothing was saved: tone\.u8 could not be read \(the setting changed/);
  assert.deepEqual(problems, []);
});

// A save picker whose zip's writing waits for the test's `window.release()`
// once its first piece has come (`window.begun`).
const heldSavePicker = () => {
  const w = /** @type {any} */ (window);
  w.released = new Promise((done) => (w.release = done));
  w.begun = false;
  const write = () => {
    w.begun = true;
    return w.released;
  };
  w.showSaveFilePicker = async () => ({ name: "held.zip", createWritable: async () => new WritableStream({ write }) });
};

test("the setting changed while the file shown is written a piece at a time: the zip stops, and the page says why", { timeout: 90000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, heldSavePicker);
  // Two pieces of the output, the second made once the setting has changed.
  await taken(page, "long.u8", toneWithClicks(20 * 2 ** 20 + 1), "0.5", "20");
  await page.click("#download-all");
  await page.waitForFunction(() => /** @type {any} */ (window).begun);
  // The new setting's figures shown: its filtered copy is the one held.
  await page.evaluate(() => Object.assign(window, { before: window.plim.figures() }));
  await page.fill("#limit", "21");
  await page.waitForFunction(() => ![null, /** @type {any} */ (window).before].includes(window.plim.figures()));
  await page.evaluate(() => /** @type {any} */ (window).release());
  await h.statusReads(page, "#write-all-status", "Nothing was saved: long.u8 could not be read (the setting changed while it was written).");
  assert.deepEqual(problems, []);
});

test("where the browser cannot write into a folder, its button is disabled with the reason beside it", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, () => {
    delete (/** @type {any} */ (window).showDirectoryPicker);
  });
  await taken(page, "tone.u8", tone, "0.5", "20");
  assert.ok(await page.locator("#write-folder").isDisabled());
  assert.ok(await page.locator("#write-folder-missing").isVisible());
  const { description } = await h.axOf(page, "write-folder");
  assert.match(description, /^This browser cannot write into a folder/);
  assert.deepEqual(problems, []);
});
