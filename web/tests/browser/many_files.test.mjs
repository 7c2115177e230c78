// Many files at once: a folder made here (raw files and mono and stereo
// 8-bit WAV files at two rates, awkward names, a subfolder, an empty file
// and a 16-bit WAV file the page refuses) taken by the folder button and by
// a drop; the list "Files" by the keyboard and axe; each file's own
// setting, its download build/plim's bytes; the clicks mended in some
// files, "Download all" and filter-all.sh against each file's download;
// "Find a setting for every file" against "Find a setting" on a file
// alone, and what stops it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";
import * as h from "./harness.mjs";
import { runPlim } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";
import { nativeOutput } from "../clean_sounds.mjs";
import { outputPath } from "../../src/common/filter_all_script.js";
import { downloadAll, scriptOutputs, unzipped } from "./write_all_fixture.mjs";
import { clicksName } from "../../src/common/commands.js";

const env = h.useBrowser();
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The folder: its path, and each file's path in it with its bytes.
function makeFolder() {
  const dir = mkdtempSync(join(tmpdir(), "plim-many-"));
  const folder = join(dir, "takes");
  mkdirSync(join(folder, "sub"), { recursive: true });
  const files = new Map();
  const put = (path, bytes) => {
    writeFileSync(join(folder, path), bytes);
    files.set(path, Buffer.from(bytes));
  };
  const names = ["take", "a b", "-lead", "Überspielung é", "sub/inner"];
  for (let k = 0; k < 38; k++) {
    const length = 3000 + 700 * k;
    const rate = k % 2 ? 11025 : 8000;
    const tone = toneWithClicks(length, rate, 300 + 20 * k);
    const name = `${names[k % names.length]} ${String(k).padStart(2, "0")}`;
    if (k % 3 === 0) put(`${name}.u8`, tone);
    else if (k % 3 === 1) put(`${name}.wav`, wav({ rate, samples: tone }));
    else put(`${name}.wav`, wav({ rate, channels: 2, samples: toneWithClicks(2 * length, rate, 250 + 10 * k) }));
  }
  put("empty.u8", new Uint8Array(0));
  put("sixteen.wav", wav({ bits: 16, samples: new Uint8Array(4000) }));
  return { dir, folder, files };
}
const made = makeFolder();
const REFUSED = "takes/sixteen.wav";

// The rows as the page shows them: each column's text by its head.
async function rows(page) {
  return page.evaluate(() => {
    const heads = Array.from(document.querySelectorAll("#files-head th"), (th) => th.textContent);
    return Array.from(document.querySelectorAll("#files-rows tr"), (tr) => ({
      selected: tr.getAttribute("aria-selected") === "true",
      ...Object.fromEntries(Array.from(tr.cells, (td, k) => [heads[k], td.textContent])),
    }));
  });
}

// build/plim's bytes for the samples: each channel through the runs
// ("FACTOR LIMIT 0" each), mended where `mend`.
function plimBytes(samples, channels, runs, mend) {
  const setting = { runs: runs.map((a) => a.split(" ").slice(0, 2)), mend: mend !== null };
  const filtered = Array.from({ length: channels }, (_, c) =>
    nativeOutput(
      samples.filter((_, i) => i % channels === c),
      setting,
    ),
  );
  return Buffer.from(Array.from({ length: samples.length }, (_, i) => filtered[i % channels][Math.floor(i / channels)]));
}

const listed = (page) => h.statusReads(page, "#files-status", /^\d+ files listed/, undefined, 60000);

async function takeFolder(page) {
  await page.setInputFiles("#folder", made.folder);
  return listed(page);
}

// Selects the row of `path` with a click, and waits until the page shows it.
async function select(page, path) {
  const name = path.split("/").pop();
  await page.locator("#files-rows tr", { has: page.locator("td.file-path", { hasText: path }) }).click();
  await page.waitForFunction((name) => document.getElementById("file-status").textContent.startsWith(`${name}:`), name);
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "" && !document.getElementById("download").disabled);
}

test("a folder taken by its button lists every file, the refused one with the page's words for it", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  // The single-file path's words for the file refused.
  await h.load(page, join(made.folder, "sixteen.wav"));
  const refusedWords = await page.locator("#file-status").textContent();
  assert.equal(await page.locator("#files").isHidden(), true);
  assert.equal(await takeFolder(page), `${made.files.size} files listed, 1 of them refused.`);
  const shown = await rows(page);
  assert.deepEqual(shown.map((r) => r.File).sort(), [...made.files.keys()].map((p) => `takes/${p}`).sort());
  const byPath = new Map(shown.map((r) => [r.File, r]));
  assert.equal(byPath.get(REFUSED).Status, refusedWords);
  const cases = [
    // path, channels, length
    ["takes/take 00.u8", "mono", "0:00.375"],
    ["takes/a b 01.wav", "mono", "0:00.336"],
    ["takes/-lead 02.wav", "stereo", "0:00.550"],
    ["takes/empty.u8", "mono", "0:00.000"],
  ];
  for (const [path, channels, length] of cases) {
    const row = byPath.get(path);
    assert.equal(row.Status, "Listed", path);
    assert.equal(row.Channels, channels, path);
    assert.equal(row.Length, length, path);
  }
  // The clicks the page finds in the file alone are those its row lists.
  await select(page, "takes/-lead 02.wav");
  const found = await page.evaluate(() => window.plim.figures().found);
  assert.equal(Number(byPath.get("takes/-lead 02.wav")["Clicks found"]), found);
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("files of a few MiB, more than the listing reads at once, and one larger than that alone: every one listed with its clicks", { timeout: 120000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "plim-mib-"));
  const mib = [5, 9, 3, 3, 1, 6];
  mib.forEach((m, k) => writeFileSync(join(dir, `take ${k}.u8`), toneWithClicks(m * 2 ** 20, 8000, 300 + 40 * k)));
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await page.setInputFiles("#folder", dir);
  assert.equal(await listed(page), `${mib.length} files listed, 0 of them refused.`);
  const shown = await rows(page);
  assert.deepEqual(
    shown.map((r) => r.Status),
    mib.map(() => "Listed"),
  );
  assert.ok(
    shown.every((r) => Number(r["Clicks found"]) > 0),
    JSON.stringify(shown),
  );
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("a folder dropped on the page is walked into its subfolder", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const cdp = await page.context().newCDPSession(page);
  const data = { items: [], files: [made.folder], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) await cdp.send("Input.dispatchDragEvent", { type, x: 100, y: 100, data });
  assert.equal(await listed(page), `${made.files.size} files listed, 1 of them refused.`);
  const paths = (await rows(page)).map((r) => r.File);
  assert.ok(paths.includes("takes/sub/inner 04.wav"), paths.join("\n"));
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("each file keeps its own setting, and its download is build/plim's bytes at it", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await takeFolder(page);
  const [a, b] = ["takes/a b 01.wav", "takes/take 00.u8"];
  await select(page, a);
  await page.fill("#factor", "0.8");
  await page.fill("#limit", "20");
  await select(page, b);
  assert.deepEqual([await page.inputValue("#factor"), await page.inputValue("#limit")], ["1", "10"]);
  const byPath = new Map((await rows(page)).map((r) => [r.File, r]));
  assert.equal(byPath.get(a).Setting, "one run, 0.8 at 20");
  assert.equal(byPath.get(b).Setting, "one run, 1 at 10");
  await select(page, a);
  assert.deepEqual([await page.inputValue("#factor"), await page.inputValue("#limit")], ["0.8", "20"]);
  const bytes = await h.download(page);
  const wavBytes = made.files.get("a b 01.wav");
  const dataAt = 44;
  const expected = runPlim(wavBytes.subarray(dataAt), "0.8 20 0\n").bytes;
  assert.deepEqual(Buffer.from(bytes.subarray(dataAt)), expected);
  assert.deepEqual(Buffer.from(bytes.subarray(0, dataAt)), wavBytes.subarray(0, dataAt));
  // Every file at the selected one's setting.
  await page.click("#use-for-every-file");
  const settings = new Set((await rows(page)).filter((r) => r.File !== REFUSED).map((r) => r.Setting));
  assert.deepEqual([...settings], ["one run, 0.8 at 20"]);
  // The others were given it, not found it: their figures come once selected.
  const given = (await rows(page)).filter((r) => r.File !== REFUSED && r.File !== a);
  assert.deepEqual([...new Set(given.map((r) => `${r.Status} | ${r["Estimated SNR"]}`))], ["Setting given: its figures once selected | —"]);
  await select(page, b);
  const seen = (await rows(page)).find((r) => r.File === b);
  assert.equal(seen?.Status, "Setting given");
  assert.match(seen?.["Estimated SNR"] ?? "", /dB$/);
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("each file's entry for the downloads of every file: its path, its answers, and build/plim's bytes at its setting", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await takeFolder(page);
  await select(page, "takes/-lead 02.wav");
  await page.fill("#factor", "0.6");
  await page.check("#mend");
  await select(page, "takes/take 00.u8");
  await page.fill("#limit", "3");
  const entries = await page.evaluate(() => window.plim.fileEntries().map(({ path, sound, runs, mend }) => ({ path, name: sound.name, kind: sound.kind, runs, mend })));
  assert.equal(entries.length, made.files.size - 1);
  assert.ok(!entries.some((e) => e.path === REFUSED));
  const cases = [
    // path, answers, mend, the samples' offset in the file
    ["takes/-lead 02.wav", ["0.6 10 0"], "1 10 0", 44],
    ["takes/take 00.u8", ["1 3 0"], null, 0],
    ["takes/Überspielung é 08.wav", ["1 10 0"], null, 44],
  ];
  for (const [path, runs, mend, dataAt] of cases) {
    const entry = entries.find((e) => e.path === path);
    assert.deepEqual({ runs: entry.runs, mend: entry.mend }, { runs, mend }, path);
    const bytes = Buffer.from(
      await page.evaluate(async (path) => {
        const entry = window.plim.fileEntries().find((e) => e.path === path);
        const output = await entry.output();
        const bytes = new Uint8Array(await new Response(output.stream).arrayBuffer());
        if (bytes.length !== output.size) throw new Error(`${output.size} bytes said, ${bytes.length} given`);
        return Array.from(bytes);
      }, path),
    );
    const input = made.files.get(path.replace(/^takes\//, ""));
    const channels = dataAt > 0 ? input.readUInt16LE(22) : 1;
    const expected = plimBytes(input.subarray(dataAt), channels, runs, mend);
    assert.deepEqual(bytes.subarray(0, dataAt), input.subarray(0, dataAt), path);
    assert.deepEqual(bytes.subarray(dataAt), expected, path);
  }
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("Download all with a folder taken gives every file's output at its own setting, the refused one left out", { timeout: 120000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, () => {
    delete (/** @type {any} */ (window).showSaveFilePicker);
  });
  await takeFolder(page);
  await select(page, "takes/a b 01.wav");
  await page.fill("#factor", "0.8");
  await page.fill("#limit", "20");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  const zip = await downloadAll(page);
  const files = unzipped(zip);
  // The status names the file left out, so that the count of files saved
  // is not taken for the whole folder.
  await h.statusReads(page, "#write-all-status", `Saved plim-filtered.zip: ${files.size - 1} files, ${zip.length} bytes. 1 file refused, not written: ${REFUSED}.`);
  const outputs = [...made.files.keys()].filter((p) => `takes/${p}` !== REFUSED).map((p) => outputPath(`takes/${p}`));
  assert.deepEqual([...files.keys()].filter((name) => name !== "filter-all.sh").sort(), outputs.sort());
  const cases = [
    ["a b 01.wav", ["0.8 20 0"], 44],
    ["take 00.u8", ["1 10 0"], 0],
    ["sub/inner 04.wav", ["1 10 0"], 44],
  ];
  for (const [path, runs, dataAt] of cases) {
    const input = made.files.get(path);
    const channels = dataAt > 0 ? input.readUInt16LE(22) : 1;
    const expected = Buffer.concat([input.subarray(0, dataAt), plimBytes(input.subarray(dataAt), channels, runs, null)]);
    assert.ok(files.get(outputPath(`takes/${path}`)).equals(expected), path);
  }
  assert.deepEqual(problems, []);
  await page.context().close();
});

// The file shown at its setting, filtered, ready to download.
const shownReady = (page) =>
  page.waitForFunction(() => document.getElementById("figures-status").textContent === "" && !document.getElementById("download").disabled && window.plim.figures() !== null);

// Files set with the clicks mended (passes) or not (null), at their runs.
const MENDED = [
  // path, factor, limit, block ends mended, passes
  ["takes/-lead 02.wav", "0.8", "20", false, 3],
  ["takes/take 00.u8", "1", "6", true, 12],
  ["takes/a b 01.wav", "0.9", "15", false, null],
];

test("the clicks mended in two files: each keeps its box and passes, Download all and filter-all.sh give each file's own download", { timeout: 180000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url, () => {
    delete (/** @type {any} */ (window).showSaveFilePicker);
  });
  await takeFolder(page);
  const downloads = new Map();
  for (const [path, factor, limit, mend, passes] of MENDED) {
    await select(page, path);
    await h.setAnswers(page, factor, limit);
    await page.setChecked("#mend", mend);
    if (passes !== null) await page.fill("#mend-passes", String(passes));
    await page.setChecked("#mend-clicks", passes !== null);
    await shownReady(page);
    downloads.set(path, await h.download(page));
  }
  // Each file selected again shows its own box and passes; the list names them.
  const byPath = new Map((await rows(page)).map((r) => [r.File, r]));
  for (const [path, , , , passes] of MENDED) {
    await select(page, path);
    assert.equal(await page.isChecked("#mend-clicks"), passes !== null, path);
    if (passes !== null) assert.equal(await page.inputValue("#mend-passes"), String(passes), path);
    assert.equal(byPath.get(path).Setting.includes(`clicks mended, ${passes} passes`), passes !== null, byPath.get(path).Setting);
  }
  assert.equal(byPath.get("takes/sub/inner 04.wav").Setting, "one run, 1 at 10");
  // The downloads of every file once each file's positions are worked out.
  await page.waitForFunction(() => window.plim.fileEntries().every((e) => !e.clicks || e.clicks.positions !== null));
  const zipped = unzipped(await downloadAll(page));
  for (const [path, bytes] of downloads) assert.ok(zipped.get(outputPath(path))?.equals(bytes), path);
  const outputs = [...zipped.keys()].filter((name) => name !== "filter-all.sh");
  const written = scriptOutputs(zipped.get("filter-all.sh"), made.folder, outputs);
  for (const name of outputs) assert.ok(written.get(name).equals(zipped.get(name)), name);
  // "Use this setting for every file" gives the mend of clicks too.
  await select(page, "takes/-lead 02.wav");
  await page.click("#use-for-every-file");
  const settings = new Set((await rows(page)).filter((r) => r.File !== REFUSED).map((r) => r.Setting));
  assert.deepEqual([...settings], ["one run, 0.8 at 20, clicks mended, 3 passes"]);
  await select(page, "takes/sub/inner 04.wav");
  assert.deepEqual([await page.isChecked("#mend-clicks"), await page.inputValue("#mend-passes")], [true, "3"]);
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("the list by the keyboard alone: arrows and Enter select, a head's button sorts; axe finds no violation", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await takeFolder(page);
  await page.focus("#files-rows tr[aria-selected=true] td.file-path");
  const selectedPath = async () => (await rows(page)).find((r) => r.selected).File;
  const first = await selectedPath();
  await page.keyboard.press("ArrowDown");
  const second = (await rows(page))[1].File;
  assert.equal(await selectedPath(), second);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), second);
  await page.keyboard.press("End");
  assert.equal(await selectedPath(), (await rows(page)).at(-1).File);
  await page.keyboard.press("Home");
  assert.equal(await selectedPath(), first);
  // Sorted by length, longest first: a head's button pressed twice.
  const lengthHead = page.locator("#files-head th", { hasText: "Length" });
  await lengthHead.locator("button").focus();
  await page.keyboard.press("Enter");
  assert.equal(await lengthHead.getAttribute("aria-sort"), "ascending");
  await page.keyboard.press("Enter");
  assert.equal(await lengthHead.getAttribute("aria-sort"), "descending");
  const lengths = (await rows(page)).filter((r) => r.Length !== "—").map((r) => r.Length);
  assert.deepEqual(lengths, lengths.slice().sort().reverse());
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () =>
    (await window.axe.run(document, { resultTypes: ["violations"] })).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(", ")}`),
  );
  assert.deepEqual(violations, []);
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("on a phone the list fits the width, the file's path kept in view as the rest scrolls sideways", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await page.setViewportSize({ width: 390, height: 844 });
  await takeFolder(page);
  const widths = await page.evaluate(() => {
    const scroll = document.getElementById("files-scroll");
    return { page: document.documentElement.scrollWidth, box: scroll.clientWidth, table: scroll.scrollWidth };
  });
  assert.ok(widths.page <= 390, `the page is ${widths.page} wide`);
  assert.ok(widths.table > widths.box, `the table (${widths.table}) scrolls within its box (${widths.box})`);
  await page.evaluate(() => document.getElementById("files-scroll").scrollBy(10000, 0));
  const path = await page.locator("#files-rows tr:first-child td.file-path").boundingBox();
  assert.ok(path.x >= 0 && path.x + path.width <= 390, JSON.stringify(path));
  assert.deepEqual(problems, []);
  await page.context().close();
});

const searchEnded = (page) =>
  h.statusReads(page, "#files-status", /^A setting was searched for in \d+ of \d+ files(; \d+ not searched: see their rows)?\.$/, undefined, 300000);

test("Find a setting for every file gives each file the setting Find a setting gives it alone", { timeout: 600000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  // Every file starts with its clicks mended; a setting found mends them
  // only where Find a setting's does.
  await page.check("#mend-clicks");
  await takeFolder(page);
  await page.click("#find-every-file");
  // The empty file is handed to the search, which has no sound to search.
  assert.equal(await searchEnded(page), `A setting was searched for in ${made.files.size - 2} of ${made.files.size - 1} files; 1 not searched: see their rows.`);
  assert.equal(await page.locator("#every-file-count").textContent(), `${made.files.size - 1} of ${made.files.size - 1} files`);
  const byPath = new Map((await rows(page)).map((r) => [r.File, r]));
  assert.match(byPath.get("takes/empty.u8").Status, /^Not searched: no sound to search/);
  for (const path of ["takes/take 00.u8", "takes/Überspielung é 03.u8", "takes/sub/inner 04.wav", "takes/-lead 17.wav"]) {
    assert.equal(byPath.get(path).Status, "Setting found", path);
    await select(page, path);
    const before = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
    await page.click("#find");
    await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 120000 });
    // The search's row may add that the block-end mend changes nothing; the list
    // names the setting alone.
    const alone = (await page.locator("#found-rows tr:first-child td:first-child").textContent())?.replace(", block-end mend changes nothing", "");
    assert.equal(byPath.get(path).Setting, alone, path);
    assert.equal(await page.isChecked("#mend-clicks"), /clicks mended/.test(alone ?? ""), path);
  }
  assert.deepEqual(problems, []);
  await page.context().close();
});

test(
  "Download all after Find a setting for every file writes every file at the setting found, its clicks mended where the setting mends them",
  { timeout: 600000 },
  async () => {
    const { page, problems } = await h.openPage(env.browser, env.server.url, () => {
      delete (/** @type {any} */ (window).showSaveFilePicker);
    });
    await takeFolder(page);
    await page.click("#find-every-file");
    await searchEnded(page);
    const found = (await rows(page)).filter((r) => r.Status === "Setting found");
    const mended = found.filter((r) => /clicks mended/.test(r.Setting)).map((r) => r.File);
    assert.ok(mended.length > 0, "no setting found mends clicks");
    const zipped = unzipped(await downloadAll(page));
    for (const r of found) assert.ok(zipped.has(outputPath(r.File)), r.File);
    const script = /** @type {Buffer} */ (zipped.get("filter-all.sh")).toString();
    for (const path of mended) assert.ok(script.includes(clicksName(path.split("/").pop())), path);
    assert.deepEqual(problems, []);
    await page.context().close();
  },
);

// A search of every file under way, once a first file's setting is found.
async function searchUnderWay(page) {
  await page.click("#find-every-file");
  await page.waitForFunction(() => Array.from(document.querySelectorAll("#files-rows tr"), (tr) => tr.cells[1].textContent).includes("Setting found"));
}

const foundRows = async (page) => (await rows(page)).filter((r) => r.Status === "Setting found").map((r) => r.File);

test("Cancel pressed from the keyboard hands the focus to Find a setting for every file, and says so", { timeout: 600000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await page.evaluate(() => Object.defineProperty(navigator, "hardwareConcurrency", { get: () => 1 }));
  await takeFolder(page);
  await page.focus("#find-every-file");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => Array.from(document.querySelectorAll("#files-rows tr"), (tr) => tr.cells[1].textContent).includes("Setting found"));
  await page.focus("#cancel-every-file");
  await page.keyboard.press("Enter");
  await h.statusReads(page, "#files-status", /^The search of every file was cancelled: Cancel was pressed/);
  assert.equal(await page.evaluate(() => document.activeElement?.id), "find-every-file");
  assert.equal(await page.locator("#key-status").textContent(), "Cancel is off: The search of every file is over. The focus is on Find a setting for every file.");
  await page.waitForFunction(() => window.plim.everyFileSearches() === 0);
  assert.deepEqual(problems, []);
  await page.context().close();
});

test("Cancel, a change of the level wanted or of the rate, and a new choice each stop the search, the rows found kept", { timeout: 600000 }, async () => {
  // On one core the search of every file takes one file at a time, slowly
  // enough for each stop to come while it runs.
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await page.evaluate(() => Object.defineProperty(navigator, "hardwareConcurrency", { get: () => 1 }));
  await takeFolder(page);
  const stops = [
    ["Cancel was pressed", () => page.click("#cancel-every-file")],
    ["the level wanted changed", () => page.fill("#level-wanted", "60")],
    ["the rate changed", () => page.fill("#rate", "8001")],
  ];
  for (const [reason, stop] of stops) {
    await searchUnderWay(page);
    const stoppedAt = await page.evaluate(() => performance.now());
    await stop();
    await h.statusReads(page, "#files-status", `The search of every file was cancelled: ${reason}; the settings found so far are kept.`);
    const kept = await foundRows(page);
    assert.ok(kept.length > 0 && kept.length < made.files.size - 1, `${reason}: ${kept.length}`);
    // Nothing more comes once its workers have ended.
    await page.waitForFunction(() => window.plim.everyFileSearches() === 0);
    assert.deepEqual(await foundRows(page), kept, reason);
    assert.equal(await page.locator("#cancel-every-file").isDisabled(), true);
    // The file shown gets the workers back, and its every limit is worked
    // out after the search.
    await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? 0) > t, stoppedAt);
  }
  await searchUnderWay(page);
  await takeFolder(page);
  await page.waitForFunction(() => window.plim.everyFileSearches() === 0);
  assert.deepEqual(await foundRows(page), []);
  assert.deepEqual(problems, []);
  await page.context().close();
});
