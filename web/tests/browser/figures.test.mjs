// The figures the page shows for a setting, against their definitions
// worked out here from the program's own output: on a tone with one-sample
// clicks at known places (one on a block's last byte), at a table of
// settings and click heights, over each channel of a stereo file, and in
// words where a figure cannot be formed.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";
import { referenceFigures, PAGE_RULE } from "../figures_reference.mjs";
import { FIGURES } from "../../src/common/figure_table.js";

const env = h.useBrowser();

// Two tones, with clicks standing out by more than 100 at known places.
function clickyTone(length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) {
    const t = (2 * Math.PI * i) / 8000;
    bytes[i] = Math.round(128 + 60 * Math.sin(330 * t) + 25 * Math.sin(1250 * t));
  }
  const at = [];
  for (let i = 137; i < length - 1; i += 1009) at.push(i);
  at.push(19999, 39999);
  at.sort((a, b) => a - b);
  for (const i of at) bytes[i] = bytes[i] < 128 ? 250 : 5;
  return { bytes, at };
}

const { bytes: tone, at: toneClicks } = clickyTone(45001);

// The figures as shown, by key, once the page has worked them out.
async function shownFigures(page) {
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return page.evaluate(
    (keys) => Object.fromEntries(keys.map((key) => [key, document.getElementById(`figure-${key}`).textContent])),
    FIGURES.map((f) => f.key),
  );
}

// The number a figure's text gives in its unit: a share for a percentage,
// or null where the text is not of that unit.
function shownNumber({ unit }, text) {
  const m = text.match(unit === "%" ? /^(-?[\d.]+)%$/ : unit === "dB" ? /^(-?[\d.]+) dB$/ : /^(\d+)( of \d+)?$/);
  return m ? Number(m[1]) / (unit === "%" ? 100 : 1) : null;
}

// Each figure shown against its definition's value, to its last digit
// shown; the clicks left of those found.
function assertFigures(shown, want, where) {
  for (const f of FIGURES) {
    const got = shownNumber(f, shown[f.key]);
    assert.ok(got !== null, `${where}: ${f.label} in ${f.unit} to ${f.digits} digits: ${shown[f.key]}`);
    const step = (f.unit === "%" ? 0.01 : 1) * 10 ** -f.digits;
    assert.ok(Math.abs(got - want[f.key]) < 0.51 * step, `${where}: ${f.label} ${shown[f.key]} against ${want[f.key]}`);
  }
  assert.equal(shown.left, `${want.left} of ${want.found}`, `${where}: clicks left`);
}

async function setHeight(page, height) {
  await page.fill("#click-height", height);
}

const SETTINGS = [
  // factor, limit, click height
  ["1", "255", "64"],
  ["0.5", "255", "64"],
  ["0.3", "255", "64"],
  ["-1", "255", "64"],
  ["1", "20", "64"],
  ["1", "0", "64"],
  ["0.5", "10", "64"],
  ["0.7", "40", "64"],
  ["2", "30", "64"],
  ["1", "20", "150"],
  ["1", "20", "8"],
  ["0.5", "10", "1"],
];

test("the figures are their definitions over the program's output, at a table of settings", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  const seen = {};
  for (const [factor, limit, height] of SETTINGS) {
    await setHeight(page, height);
    await h.setAnswers(page, factor, limit);
    const out = runPlim(tone, `${factor} ${limit} 0`).bytes;
    const want = referenceFigures([tone], [out], { ...PAGE_RULE, height: Number(height) });
    const where = `${factor}/${limit} at height ${height}`;
    if (height === "64") assert.deepEqual(want.clicks[0], toneClicks, "the test's own figures find the clicks made");
    assertFigures(await shownFigures(page), want, where);
    seen[`${factor}/${limit}/${height}`] = want;
  }
  // What the definitions promise, on this tone.
  const n = toneClicks.length;
  for (const factor of ["0.5", "0.3", "-1"]) {
    const v = seen[`${factor}/255/64`];
    assert.ok(v.left >= n - 1, `a change of volume alone leaves the clicks: ${v.left} of ${n} at ${factor}/255`);
    assert.ok(Math.abs(v.treble - 1) < 0.02, `and keeps the treble: ${v.treble} at ${factor}/255`);
  }
  const at20 = seen["1/20/64"];
  assert.ok(at20.left < seen["1/255/64"].left, "limit 20 leaves fewer clicks than 255");
  assert.ok(seen["1/0/64"].treble < at20.treble, "limit 0 keeps less treble than limit 20");
  for (const i of [19999, 39999]) assert.ok(at20.leftAt[0].includes(i), `a click on a block's last byte (${i}) is left at limit 20`);
  assert.deepEqual(problems, []);
});

test("each channel of a stereo file has its own neighbours", async () => {
  const left = clickyTone(30001).bytes;
  const right = toneWithClicks(30001, 8000, 600);
  const samples = new Uint8Array(2 * left.length);
  for (let i = 0; i < left.length; i++) {
    samples[2 * i] = left[i];
    samples[2 * i + 1] = right[i];
  }
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("stereo.wav", wav({ channels: 2, samples })));
  for (const [factor, limit] of [
    ["1", "20"],
    ["0.6", "255"],
    ["0.8", "5"],
  ]) {
    await h.setAnswers(page, factor, limit);
    const answers = `${factor} ${limit} 0`;
    const want = referenceFigures([left, right], [runPlim(left, answers).bytes, runPlim(right, answers).bytes], PAGE_RULE);
    assertFigures(await shownFigures(page), want, `stereo ${factor}/${limit}`);
  }
  assert.deepEqual(problems, []);
});

test("a click is a sample at least the click height from its neighbours' average, and no less than its neighbours", async () => {
  // Two clicks standing out by exactly 64 and by 100, on silence but for a
  // slow ramp that gives the level something to count.
  const bytes = new Uint8Array(4000);
  for (let i = 0; i < bytes.length; i++) bytes[i] = 100 + Math.floor(i / 400);
  bytes[1000] += 64;
  bytes[3001] -= 100;
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("two.u8", bytes));
  await h.setAnswers(page, "1", "255");
  for (const [height, found] of [
    ["64", "2"],
    ["65", "1"],
    ["100", "1"],
    ["101", "none at this height"],
    ["1", "2"],
    ["", "2"],
    [" 32 ", "2"],
  ]) {
    await setHeight(page, height);
    assert.equal((await shownFigures(page)).found, found, `height ${JSON.stringify(height)}`);
  }
  for (const height of ["0", "256", "abc", "6.5", "-3"]) {
    await setHeight(page, height);
    await h.statusReads(page, "#figures-status", `The click height "${height}" is not a whole number from 1 to 255.`);
    await h.statusReads(page, "#figure-found", "—");
  }
  assert.deepEqual(problems, []);
});

test("a figure that cannot be formed says so in words", async () => {
  const silent = new Uint8Array(5000).fill(128);
  const clicksOnSilence = silent.slice();
  clicksOnSilence[700] = 250;
  clicksOnSilence[2100] = 3;
  const cases = [
    [
      "a tone without clicks",
      clickyTone(5000).bytes.map((b, i) => 128 + Math.round(60 * Math.sin(i / 20))),
      "1",
      "20",
      { found: "none at this height", left: "none: no click is found" },
    ],
    [
      "a tone kept as it was",
      clickyTone(5000).bytes.map((b, i) => 128 + Math.round(60 * Math.sin(i / 20))),
      "1",
      "255",
      { snr: "no error found: the output is the input at the level kept" },
    ],
    [
      "silence",
      silent,
      "1",
      "20",
      {
        found: "none at this height",
        level: "cannot be formed: the input is silent outside its clicks",
        treble: "cannot be formed: the input is silent outside its clicks",
        left: "none: no click is found",
        snr: "cannot be formed: the input is silent outside its clicks",
      },
    ],
    [
      "clicks on silence",
      clicksOnSilence,
      "1",
      "20",
      { found: "2", level: "cannot be formed: the input is silent outside its clicks", left: "cannot be formed without the level kept" },
    ],
    [
      "a tone made silent",
      toneWithClicks(5000),
      "0",
      "255",
      { level: "0.0%", treble: "cannot be formed: the output is silent", snr: "cannot be formed: the output does not follow the input" },
    ],
  ];
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [name, bytes, factor, limit, want] of cases) {
    await h.load(page, writeScratch("case.u8", bytes));
    await h.setAnswers(page, factor, limit);
    const shown = await shownFigures(page);
    for (const [key, text] of Object.entries(want)) assert.equal(shown[key], text, `${name}: ${key}`);
  }
  assert.deepEqual(problems, []);
});

test("each figure is defined in a sentence beside it", async () => {
  const { page } = await h.openPage(env.browser, env.server.url);
  const defined = [
    ["Clicks found", "figure-found", /click height/],
    ["Level kept", "figure-level", /RMS of the output over the RMS of the input/],
    ["Treble kept", "figure-treble", /steps from sample to sample/],
    ["Clicks left", "figure-left", /click height times the level kept/],
    ["Estimated SNR", "figure-snr", /straight line through the output two samples either side/],
  ];
  assert.deepEqual(
    await page.$$eval("#figures dt", (dts) => dts.map((dt) => dt.textContent)),
    defined.map(([name]) => name),
    "every figure shown, in order",
  );
  for (const [name, id, words] of defined) {
    const dd = page.locator(`#${id}`).locator("xpath=..");
    assert.equal(await dd.locator("xpath=preceding-sibling::dt[1]").textContent(), name);
    assert.match(await dd.locator(".definition").textContent(), words);
    assert.ok(await dd.locator(".definition").isVisible(), `${name}'s definition is shown`);
  }
  assert.equal(await page.getByLabel("Click height").inputValue(), "64");
});
