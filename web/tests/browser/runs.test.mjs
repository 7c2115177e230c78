// The second run: over the first run's output, as plim run again on the
// file it wrote; the download, the figures and the command lines follow
// it, on the page's thread and in the background alike, and "Split into
// two runs" makes the README's recipe of a setting.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import * as h from "./harness.mjs";
import { plimPath, writeScratch, runPlim } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";
import { referenceFigures, PAGE_RULE } from "../figures_reference.mjs";
import { readSound } from "../../src/common/wav.js";

const env = h.useBrowser();
const tone = toneWithClicks(45001);

async function setSecond(page, factor, limit) {
  if (!(await page.isChecked("#second-run"))) await page.check("#second-run");
  await page.fill("#second-factor", factor);
  await page.fill("#second-limit", limit);
}

// What two runs of the program write, or the words the first to stop says.
function twoRuns(input, first, second) {
  const one = runPlim(input, first);
  return one.bytes ? runPlim(one.bytes, second) : one;
}

// The page's command lines run as shown in bash, in a folder holding the
// user's file under its own name, plim on the PATH; the bytes of the file
// the last line writes.
function runShownLines(lines, fileName, bytes) {
  const dir = `${writeScratch("lines", "")}.d`;
  mkdirSync(dir);
  writeFileSync(join(dir, fileName), bytes);
  execFileSync("bash", ["-euo", "pipefail", "-c", lines], {
    cwd: dir,
    env: { ...process.env, PATH: `${dirname(plimPath)}:${process.env.PATH}` },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const written = lines
    .trim()
    .split("\n")
    .at(-1)
    .trim()
    .split(/\s+/)
    .at(-1)
    .replace(/^'(.*)'$/, "$1");
  return readFileSync(join(dir, written));
}

const RUNS = [
  // first factor, first limit, second factor, second limit
  ["0.5", "255", "1", "20"],
  ["0.5", "255", "1", "0"],
  ["1", "10", "1", "10"],
  ["2", "30", "0.5", "255"],
  ["-1", "5", "0.7", "40"],
  ["0.3", "255", "1e-30", "3"],
  ["0.5", "0x10", "+.5", "010"],
];

test("two runs give the program's two runs, the figures follow the second", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const path = writeScratch("speech.u8", tone);
  await h.load(page, path);
  for (const [f1, l1, f2, l2] of RUNS) {
    await h.setAnswers(page, f1, l1);
    await setSecond(page, f2, l2);
    const where = `${f1}/${l1} then ${f2}/${l2}`;
    const want = twoRuns(tone, `${f1} ${l1} 0`, `${f2} ${l2} 0`).bytes;
    const got = await h.download(page);
    assert.ok(Buffer.compare(got, want) === 0, `${where}: the download is the program's two runs`);
    const lines = await page.locator("#command").textContent();
    assert.equal(lines.split("\n").filter((l) => l.includes("| plim ")).length, 2, `${where}: two runs shown:\n${lines}`);
    assert.ok(Buffer.compare(runShownLines(lines, basename(path), tone), want) === 0, `${where}: the lines shown write the download:\n${lines}`);
    await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
    const figures = referenceFigures([tone], [want], PAGE_RULE);
    assert.equal(await page.locator("#figure-left").textContent(), `${figures.left} of ${figures.found}`, where);
    assert.equal(await page.locator("#figure-level").textContent(), `${(100 * figures.level).toFixed(1)}%`, where);
  }
  // Off again: one run.
  await page.uncheck("#second-run");
  assert.ok(await page.locator("#second-factor").isHidden());
  assert.ok(Buffer.compare(await h.download(page), runPlim(tone, "0.5 0x10 0").bytes) === 0, "without the second run, the first alone");
  assert.deepEqual(problems, []);
});

test("two runs on WAV files: the download and the SoX lines shown", async () => {
  const right = tone.map((b) => 255 - b);
  const frames = Uint8Array.from({ length: 2 * tone.length }, (_, i) => (i % 2 ? right[i >> 1] : tone[i >> 1]));
  const cases = [
    ["speech.wav", wav({ channels: 1, rate: 11025, samples: tone }), [tone]],
    ["stereo.wav", wav({ channels: 2, samples: frames }), [tone, right]],
  ];
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [name, file, channels] of cases) {
    const path = writeScratch(name, file);
    await h.load(page, path);
    await h.setAnswers(page, "0.5", "255");
    await setSecond(page, "1", "20");
    const got = await h.download(page);
    const sound = readSound(new Uint8Array(got), name, 8000);
    const data = Buffer.from(got.subarray(sound.dataAt, sound.dataAt + sound.dataSize));
    const outs = channels.map((c) => twoRuns(c, "0.5 255 0", "1 20 0").bytes);
    const want = Buffer.from(Uint8Array.from({ length: data.length }, (_, i) => outs[i % outs.length][Math.floor(i / outs.length)]));
    assert.ok(Buffer.compare(data, want) === 0, `${name}: the samples are two runs of the program on each channel`);
    const shown = runShownLines(await page.locator("#command").textContent(), basename(path), file);
    const recipe = readSound(new Uint8Array(shown), name, 8000);
    assert.ok(Buffer.compare(Buffer.from(shown.subarray(recipe.dataAt, recipe.dataAt + recipe.dataSize)), want) === 0, `${name}: the lines shown give the same samples`);
  }
  assert.deepEqual(problems, []);
});

test("Split into two runs turns F/L into F at 255, then 1 at L", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  for (const [factor, limit] of [
    ["0.5", "20"],
    ["0.25", "0"],
    ["1", "7"],
  ]) {
    await page.uncheck("#second-run");
    await h.setAnswers(page, factor, limit);
    await page.click("#split");
    assert.deepEqual(await Promise.all(["#factor", "#limit", "#second-factor", "#second-limit"].map((s) => page.inputValue(s))), [factor, "255", "1", limit]);
    assert.ok(await page.isChecked("#second-run"));
    assert.ok(await page.locator("#second-limit").isVisible());
    assert.equal(await page.inputValue("#second-limit-slider"), limit, "the second limit's slider follows");
    const want = twoRuns(tone, `${factor} 255 0`, `1 ${limit} 0`).bytes;
    assert.ok(Buffer.compare(await h.download(page), want) === 0, `${factor}/${limit} split`);
  }
  assert.ok(await page.locator("#split").isDisabled(), "a second run is already there");
  assert.deepEqual(problems, []);
});

// Each slider moved sets its own field, and the page filters at once at
// what the fields then hold.
test("each run's sliders set their own fields, and the download follows them", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "1", "10");
  await setSecond(page, "1", "10");
  const fields = ["#factor", "#limit", "#second-factor", "#second-limit"];
  const moves = [
    ["#factor-slider", "0.5", ["0.5", "10", "1", "10"]],
    ["#limit-slider", "30", ["0.5", "30", "1", "10"]],
    ["#second-factor-slider", "-0.75", ["0.5", "30", "-0.75", "10"]],
    ["#second-limit-slider", "4", ["0.5", "30", "-0.75", "4"]],
  ];
  for (const [slider, value, want] of moves) {
    await page.fill(slider, value);
    assert.deepEqual(await Promise.all(fields.map((s) => page.inputValue(s))), want, `${slider} at ${value}`);
    const bytes = twoRuns(tone, `${want[0]} ${want[1]} 0`, `${want[2]} ${want[3]} 0`).bytes;
    assert.ok(Buffer.compare(await h.download(page), bytes) === 0, `${slider} at ${value}: the download is the fields' two runs`);
  }
  assert.deepEqual(problems, []);
});

test("the second run's answers are read as the program reads them, and its stop shown", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "0.5", "255");
  for (const [factor, limit] of [
    ["1", "x"],
    ["abc", "10"],
    ["1e39", "10"],
    ["1", "65546"],
    ["0x1p-1", " 12"],
  ]) {
    await setSecond(page, factor, limit);
    const want = twoRuns(tone, "0.5 255 0", `${factor} ${limit} 0`);
    const got = await h.download(page);
    const where = `second run ${JSON.stringify(factor)} ${JSON.stringify(limit)}`;
    if (want.bytes) {
      assert.ok(got && Buffer.compare(got, want.bytes) === 0, `${where}: the program's bytes`);
      assert.match(await page.locator("#reading").textContent(), /Second run: plim reads: /, where);
    } else {
      assert.equal(got, null, `${where}: the program stops, no file`);
      // The program's words, then (where plim stopped in a field) the page's.
      assert.ok((await page.locator("#reading").textContent()).includes(`Second run: ${want.message}`), `${where}: ${want.message}`);
    }
  }
  assert.deepEqual(problems, []);
});

test("a file filtered in the background takes both runs there, and its figures follow the second", async () => {
  const big = toneWithClicks(33 * 2 ** 20);
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("big.u8", big));
  assert.match(await page.locator("#file-status").textContent(), /in the background/);
  await h.setAnswers(page, "0.5", "255");
  await setSecond(page, "1", "20");
  const want = twoRuns(big, "0.5 255 0", "1 20 0").bytes;
  await page.waitForFunction(() => document.getElementById("progress-line").hidden && !document.getElementById("download").disabled);
  assert.ok(Buffer.compare(await h.download(page), want) === 0, "the download is the program's two runs");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  const figures = referenceFigures([big], [want], PAGE_RULE);
  assert.equal(await page.locator("#figure-left").textContent(), `${figures.left} of ${figures.found}`);
  assert.equal(await page.locator("#figure-treble").textContent(), `${(100 * figures.treble).toFixed(1)}%`);
  assert.deepEqual(problems, []);
});
