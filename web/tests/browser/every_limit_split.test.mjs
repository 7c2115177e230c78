// Every limit with the sound cut into slices of whole blocks, one for each
// of the pool's workers, and each slice filtered in windows of whole
// blocks: the rows are those of one worker doing the whole file in one
// window, to the last digit shown, with clicks on and about the slices' and
// the windows' edges, in mono and stereo, for one run, two and the mend; on files of 40
// and 100 MiB, held by the large file's worker, they are the figures
// of build/plim's output; and a setting changed while every limit of a large file is worked out
// leaves the new setting's rows alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import * as h from "./harness.mjs";
import { writeScratch, runPlim, runPlimOn } from "../builds.mjs";
import { noise, toneWithClicks, wav } from "../sounds.mjs";
import { referenceFigures, shownAs, PAGE_RULE } from "../figures_reference.mjs";
import { COLUMNS } from "../../src/common/figure_table.js";
import { mended } from "../clean_sounds.mjs";
import { MiB, bigFile } from "./large_files.mjs";

const env = h.useBrowser();
const BLOCK = 20000;

// A row's figures as the page words them, from referenceFigures.
const asShown = (f) => COLUMNS.map((c) => shownAs(c, f));

// The table's rows once every limit is worked out after `since`.
async function tableRows(page, since = -1, timeout = 600000) {
  await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? -1) > t && document.getElementById("every-limit-status").textContent === "", since, { timeout });
  return page.$$eval("#every-limit-rows tr", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}
const lastEveryLimit = (page) => page.evaluate(() => window.plim.lastEveryLimit()?.at ?? -1);

// A tone with clicks on the slices' edges and either side of them (a
// block's last and first bytes, and two in), and a stretch of noise whose
// jumps are clicks of their own across an edge.
function edgy(length) {
  const bytes = toneWithClicks(length, 8000, 300);
  for (let edge = BLOCK; edge < length; edge += BLOCK) {
    for (const at of [edge - 3, edge - 1, edge, edge + 2]) bytes[at] = bytes[at] < 128 ? 250 : 4;
  }
  bytes.set(
    noise(3000, 5).map((v) => 64 + (v >> 1)),
    4 * BLOCK - 1500,
  );
  return bytes;
}

// The rows of every limit for each setting, on a page whose pool has
// `workers` workers (filtering their slices in windows of `window` blocks,
// where asked), after the file at `path` is loaded.
async function rowsOf(path, workers, settings, window = null) {
  const { page, problems } = await h.openPage(env.browser, `${env.server.url}?slices=${workers}${window ? `&window=${window}` : ""}`);
  await h.load(page, path);
  assert.equal(await page.evaluate(() => window.plim.poolWorkers()), workers);
  await page.fill("#click-height", "40");
  const all = [];
  for (const set of settings) {
    const since = await lastEveryLimit(page);
    await set(page);
    all.push(await tableRows(page, since));
  }
  assert.deepEqual(problems, []);
  await page.context().close();
  return all;
}

const SETTINGS = [
  (page) => h.setAnswers(page, "0.6", "12"),
  async (page) => {
    await h.setAnswers(page, "0.5", "255");
    await page.check("#second-run");
    await page.fill("#second-factor", "1");
    await page.fill("#second-limit", "7");
  },
  (page) => page.check("#mend"),
];

test("slices of whole blocks give the rows one worker gives for the whole file, mono and stereo", async () => {
  const length = 12 * BLOCK + 1234;
  const mono = edgy(length);
  const monoPath = writeScratch("edgy.u8", mono);
  const [split, one] = [await rowsOf(monoPath, 5, SETTINGS), await rowsOf(monoPath, 1, SETTINGS)];
  assert.deepEqual(split, one, "mono: five slices against one");
  for (const limit of [0, 12, 100]) {
    const want = referenceFigures([mono], [runPlim(mono, `0.6 ${limit} 0`).bytes], { ...PAGE_RULE, height: 40 });
    assert.deepEqual(split[0][limit].slice(1), asShown(want), `mono, limit ${limit}: build/plim's figures`);
  }
  const first = runPlim(mono, "0.5 255 0").bytes;
  const want = referenceFigures([mono], [mended(runPlim(first, "1 30 0").bytes, "30")], { ...PAGE_RULE, height: 40 });
  assert.deepEqual(split[2][30].slice(1), asShown(want), "mono, two runs mended at 30: build/plim's figures");

  const right = edgy(length).reverse();
  const frames = new Uint8Array(2 * length);
  for (let i = 0; i < length; i++) [frames[2 * i], frames[2 * i + 1]] = [mono[i], right[i]];
  const stereoPath = writeScratch("edgy.wav", wav({ channels: 2, samples: frames }));
  const stereo = await rowsOf(stereoPath, 4, SETTINGS.slice(0, 1));
  assert.deepEqual(stereo, await rowsOf(stereoPath, 1, SETTINGS.slice(0, 1)), "stereo: four slices against one");
});

test("windows of a few blocks give the rows of one window over the whole slice, every way the runs go", async () => {
  const length = 12 * BLOCK + 1234;
  const settings = [...SETTINGS, (page) => page.uncheck("#second-run")];
  const mono = edgy(length);
  const monoPath = writeScratch("edgy_windows.u8", mono);
  const whole = await rowsOf(monoPath, 1, settings);
  // Windows of one block and of two, their edges on the clicked block edges,
  // in one slice and in slices whose edges fall inside a window.
  for (const [workers, window] of [
    [1, 2],
    [3, 1],
    [2, 2],
  ]) {
    assert.deepEqual(await rowsOf(monoPath, workers, settings, window), whole, `mono: ${workers} slices in windows of ${window} blocks`);
  }
  const frames = new Uint8Array(2 * length);
  const right = edgy(length).reverse();
  for (let i = 0; i < length; i++) [frames[2 * i], frames[2 * i + 1]] = [mono[i], right[i]];
  const stereoPath = writeScratch("edgy_windows.wav", wav({ channels: 2, samples: frames }));
  const stereo = settings.slice(0, 2);
  assert.deepEqual(await rowsOf(stereoPath, 2, stereo, 3), await rowsOf(stereoPath, 1, stereo), "stereo: 2 slices in windows of 3 blocks");
});

// build/plim's output of the file at `path`, as bytes.
function plimOutput(path, answers) {
  const out = `${path}.${answers.replaceAll(" ", "_")}.out`;
  runPlimOn(path, out, answers);
  const bytes = readFileSync(out);
  rmSync(out);
  return bytes;
}

// A large file of a tone with clicks, a MiB repeated.
function clickedFile(name, size) {
  return bigFile(name, size, null, toneWithClicks(MiB, 8000, 300));
}

for (const size of [40, 100]) {
  test(`every limit of a ${size} MiB file held by the large file's worker: build/plim's figures`, async () => {
    const path = clickedFile(`clicked${size}m.u8`, size * MiB);
    const input = readFileSync(path);
    const { page, problems } = await h.openPage(env.browser, env.server.url);
    await h.load(page, path);
    assert.match(await page.locator("#file-status").textContent(), /in the background/);
    const since = await lastEveryLimit(page);
    await h.setAnswers(page, "0.7", "20");
    const rows = await tableRows(page, since);
    assert.equal(rows.length, 256);
    for (const limit of [0, 20, 255]) {
      const want = referenceFigures([input], [plimOutput(path, `0.7 ${limit} 0`)], PAGE_RULE);
      assert.deepEqual(rows[limit].slice(1), asShown(want), `${size} MiB, limit ${limit}`);
    }
    assert.deepEqual(problems, []);
    await page.context().close();
    rmSync(path);
  });
}

test("a setting changed while every limit of a large file is worked out: the rows are the new setting's, none of the old's", async () => {
  const path = clickedFile("changed40m.u8", 40 * MiB);
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, path);
  let since = await lastEveryLimit(page);
  await h.setAnswers(page, "0.5", "20");
  const old = await tableRows(page, since);
  since = await lastEveryLimit(page);
  await page.fill("#factor", "0.8");
  const fresh = await tableRows(page, since);
  // Every limit of the old setting under way again, some of its rows in, when the
  // factor changes.
  since = await lastEveryLimit(page);
  await page.fill("#factor", "0.5");
  await page.waitForFunction(() => document.querySelectorAll("#every-limit-rows tr td:nth-child(2)").length > 3);
  await page.fill("#factor", "0.8");
  const rows = await tableRows(page, since);
  assert.deepEqual(rows, fresh, "the new setting's rows");
  // Where the limit lets the factor through, the two settings' rows differ.
  for (let limit = 100; limit < 256; limit++) assert.notDeepEqual(rows[limit], old[limit], `limit ${limit}: not the old setting's row`);
  assert.deepEqual(problems, []);
  await page.context().close();
  rmSync(path);
});
