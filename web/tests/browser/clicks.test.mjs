// Finding the clicks in the page: Next and Previous visit the clicks found
// in order, each centred in a view 64 samples wide, the status naming it and
// whether it is left (as the figures' definition has it over the program's
// own output), with the note on a block's last byte; Go to a sample or a
// time; the channel shown; Listen around it; and the marks above the plot
// and the block boundaries drawn in it.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { wav } from "../sounds.mjs";
import { referenceFigures, PAGE_RULE } from "../figures_reference.mjs";

const env = h.useBrowser();

const RATE = 8000;
const CLICKS = [500, 7001, 19999, 25000, 39999, 52345];

// A quiet tone with full-scale one-sample clicks at `clicks`: none of the
// tone's own samples stands out from its neighbours, every click does.
function toneWith(clicks, length = 60000) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = Math.round(128 + 30 * Math.sin((2 * Math.PI * 440 * i) / RATE));
  for (const at of clicks) bytes[at] = 255;
  return bytes;
}
const tone = toneWith(CLICKS);

const text = (page, id) => page.locator(`#${id}`).textContent();

async function figuresWorkedOut(page) {
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
}

async function shownView(page) {
  const [, from, to] = (await text(page, "view-status")).match(/Showing samples (\d+) to (\d+)/).map(Number);
  return { from, to: to + 1 };
}

const time = (at) => {
  const s = at / RATE;
  return `${Math.floor(s / 60)}:${(s % 60).toFixed(3).padStart(6, "0")}`;
};

// The status the page should show for click k of `clicks`, left or not.
function statusOf(clicks, k, left, channel = "") {
  const at = clicks[k];
  const head = `Click ${k + 1} of ${clicks.length}${channel}, sample ${at} (${time(at)}): ${left ? "" : "not "}left at this setting.`;
  return left && (at + 1) % 20000 === 0 ? new RegExp(`^${escape(head)} It is on a block's last byte.*"Mend block ends"`) : new RegExp(`^${escape(head)}$`);
}
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

async function openWith(bytes, name = "tone.u8") {
  const opened = await h.openPage(env.browser, env.server.url);
  await h.load(opened.page, writeScratch(name, bytes));
  return opened;
}

test("Next and Previous visit the clicks found in order, centred, the status naming each and whether it is left", async () => {
  const { page, problems } = await openWith(tone);
  for (const [factor, limit] of [
    ["1", "20"],
    ["1", "255"],
    ["1", "0"],
    ["0.5", "10"],
  ]) {
    await h.setAnswers(page, factor, limit);
    await figuresWorkedOut(page);
    const want = referenceFigures([tone], [runPlim(tone, `${factor} ${limit} 0`).bytes], PAGE_RULE);
    assert.deepEqual(want.clicks[0], CLICKS, "the clicks made are the clicks found");
    const left = CLICKS.map((at) => want.leftAt[0].includes(at));
    const where = `${factor}/${limit}`;
    await h.showWhole(page);
    for (let k = 0; k < CLICKS.length; k++) {
      await page.click("#next-click");
      assert.deepEqual(await shownView(page), { from: CLICKS[k] - 32, to: CLICKS[k] + 32 }, `${where}: click ${k + 1} centred`);
      assert.match(await text(page, "click-status"), statusOf(CLICKS, k, left[k]), where);
    }
    await page.click("#next-click");
    assert.equal(await text(page, "click-status"), "No click after sample 52345 in this channel.");
    assert.deepEqual(await shownView(page), { from: 52313, to: 52377 }, "the view stays");
    for (let k = CLICKS.length - 2; k >= 0; k--) {
      await page.click("#previous-click");
      assert.match(await text(page, "click-status"), statusOf(CLICKS, k, left[k]), `${where}: back to click ${k + 1}`);
    }
    await page.click("#previous-click");
    assert.equal(await text(page, "click-status"), "No click before sample 500 in this channel.");
    if (where === "1/20") {
      assert.deepEqual(left, [false, false, true, false, true, false], "at 1/20 only the clicks on blocks' last bytes are left");
    }
  }
  // From the whole file Previous starts at the last click; a view moved
  // away from the click shown starts from its own edge.
  await h.showWhole(page);
  await page.click("#previous-click");
  assert.match(await text(page, "click-status"), /^Click 6 of 6, sample 52345/);
  await page.click("#zoom-out");
  await page.click("#pan-left");
  const view = await shownView(page);
  await page.click("#next-click");
  const first = CLICKS.findIndex((at) => at >= view.from);
  assert.match(await text(page, "click-status"), new RegExp(`^Click ${first + 1} of 6, sample ${CLICKS[first]} `), `the first click in ${JSON.stringify(view)}`);
  assert.deepEqual(problems, []);
});

test("Go to takes a sample number or a time and centres the view there", async () => {
  const { page, problems } = await openWith(tone);
  await h.setAnswers(page, "1", "20");
  await figuresWorkedOut(page);
  const cases = [
    // typed, the sample in the middle, the view, the status
    ["25000", 25000, { from: 24968, to: 25032 }, /^Click 4 of 6, sample 25000 \(0:03\.125\): not left at this setting\.$/],
    ["3.125s", 25000, { from: 24968, to: 25032 }, /^Click 4 of 6, sample 25000 /],
    ["0:02.499875", 19999, { from: 19967, to: 20031 }, /^Click 3 of 6, sample 19999 \(0:02\.500\): left at this setting\. It is on a block's last byte/],
    ["0:00.0625", 500, { from: 468, to: 532 }, /^Click 1 of 6, sample 500 /],
    ["10000", 10000, { from: 9968, to: 10032 }, /^6 clicks found in this channel; none at sample 10000 \(0:01\.250\), the middle of the view\.$/],
    ["7.4999s", 59999, { from: 59936, to: 60000 }, /none at sample 59999 \(0:07\.500\), the last sample\.$/], // the view stops at the end
    ["7.5s", 59999, { from: 59936, to: 60000 }, /none at sample 59999 \(0:07\.500\), the last sample\.$/], // the file's length
    ["59990", 59990, { from: 59936, to: 60000 }, /none at sample 59990 \(0:07\.49\d\), in a view that ends at the last sample\.$/],
    ["0", 0, { from: 0, to: 64 }, /none at sample 0 \(0:00\.000\), the first sample\.$/],
    ["10", 10, { from: 0, to: 64 }, /none at sample 10 \(0:00\.001\), in a view that starts at the first sample\.$/],
  ];
  for (const [typed, at, view, status] of cases) {
    await page.fill("#go-to", typed);
    await page.press("#go-to", "Enter");
    assert.deepEqual(await shownView(page), view, typed);
    assert.match(await text(page, "click-status"), status, typed);
    // Next and Previous go on from the place gone to, wherever it sits in the view.
    await page.click("#next-click");
    const next = CLICKS.find((c) => c > at);
    if (next === undefined) assert.match(await text(page, "click-status"), new RegExp(`^No click after sample ${at} `));
    else assert.match(await text(page, "click-status"), new RegExp(`sample ${next} `), `next after ${typed}`);
  }
  await page.fill("#go-to", "10000");
  await page.click("#go");
  await page.click("#previous-click");
  assert.match(await text(page, "click-status"), /^Click 2 of 6, sample 7001 /, "Go's button, then Previous");
  for (const [typed, message] of [
    ["abc", /^"abc" is neither a sample number \(20000\) nor a time \(1:02\.5, or 62\.5s\)\.$/],
    ["60000", /^Sample 60000 is past the end: the last sample is 59999 \(0:07\.500\)\.$/],
    ["1:00", /^The time 1:00\.000 is past the end/],
  ]) {
    const before = await shownView(page);
    await page.fill("#go-to", typed);
    await page.press("#go-to", "Enter");
    assert.match(await text(page, "click-status"), message, typed);
    assert.deepEqual(await shownView(page), before, `${typed} leaves the view`);
  }
  assert.deepEqual(problems, []);
});

test("a new file's clicks are its own, never those of the file before it", async () => {
  const { page, problems } = await openWith(tone);
  await figuresWorkedOut(page);
  const other = [3000, 33333];
  await h.load(page, writeScratch("other.u8", toneWith(other)));
  // At once, before its figures are worked out, and once they are.
  await page.click("#next-click");
  const early = await text(page, "click-status");
  assert.ok(/^The clicks are not found yet/.test(early) || /^Click 1 of 2, sample 3000 /.test(early), early);
  await figuresWorkedOut(page);
  await h.showWhole(page);
  await page.click("#next-click");
  assert.match(await text(page, "click-status"), /^Click 1 of 2, sample 3000 /);
  assert.deepEqual(problems, []);
});

// A stereo WAV file whose left channel has no click and whose right has three.
test("the clicks are those of the channel shown, and the status follows the setting", async () => {
  const right = [4000, 19999, 30000];
  const l = toneWith([], 40000);
  const r = toneWith(right, 40000);
  const samples = new Uint8Array(80000);
  for (let i = 0; i < 40000; i++) {
    samples[2 * i] = l[i];
    samples[2 * i + 1] = r[i];
  }
  const { page, problems } = await openWith(wav({ channels: 2, samples }), "stereo.wav");
  await h.setAnswers(page, "1", "20");
  await figuresWorkedOut(page);
  await page.click("#next-click");
  assert.equal(await text(page, "click-status"), "No click is found in this channel at this click height.");
  await page.selectOption("#channel", "1");
  await page.click("#next-click");
  assert.match(await text(page, "click-status"), /^Click 1 of 3 in the right channel, sample 4000 \(0:00\.500\): not left at this setting\.$/);
  await h.setAnswers(page, "1", "255");
  await figuresWorkedOut(page);
  assert.match(await text(page, "click-status"), /^Click 1 of 3 in the right channel, sample 4000 \(0:00\.500\): left at this setting\.$/, "the status follows the setting");
  await page.fill("#click-height", "200");
  await figuresWorkedOut(page);
  assert.equal(await text(page, "click-status"), "No click is found in this channel at this click height.", "and the click height");
  assert.deepEqual(problems, []);
});

test("Listen around it plays a second about the middle of the view, looped, the switch working", async () => {
  const { page, problems } = await openWith(tone);
  await figuresWorkedOut(page);
  await page.uncheck("#loop");
  await page.fill("#go-to", "25000");
  await page.press("#go-to", "Enter");
  await page.click("#listen-around");
  await page.waitForFunction(() => window.plim.player().playing && window.plim.player().time > 0.1);
  const state = await page.evaluate(() => window.plim.player());
  assert.deepEqual(state.stretch, { from: 21000, to: 29000, loop: true }, "half a second either side, looped though Loop is off");
  assert.deepEqual(state.gains, [0, 1]);
  await page.click("#switch");
  await page.waitForFunction(() => window.plim.player().gains[0] > 0.99);
  const switched = await page.evaluate(() => window.plim.player());
  assert.deepEqual(switched.stretch, state.stretch, "the switch keeps the stretch");
  assert.ok(switched.position >= 21000 && switched.position < 29000, `at ${switched.position}`);
  // A new setting plays the same stretch with its own output.
  await h.setAnswers(page, "0.5", "10");
  await page.waitForFunction(() => window.plim.player().playing);
  assert.deepEqual((await page.evaluate(() => window.plim.player())).stretch, state.stretch);
  // Play, from here on, is the stretch chosen beside it again.
  await page.click("#play");
  await page.click("#play");
  await page.waitForFunction(() => window.plim.player().playing);
  assert.deepEqual((await page.evaluate(() => window.plim.player())).stretch, { from: 0, to: 60000, loop: false });
  // Near the start the stretch stops at the file's first sample.
  await page.fill("#go-to", "1000");
  await page.press("#go-to", "Enter");
  await page.click("#listen-around");
  await page.waitForFunction(() => window.plim.player().stretch?.to === 5000);
  assert.deepEqual((await page.evaluate(() => window.plim.player())).stretch, { from: 0, to: 5000, loop: true });
  assert.deepEqual(problems, []);
});

// The plot's canvas, read back: for each pixel column of the marks' room
// above the plot, whether it holds a diamond's red or a ring's dark grey;
// and the columns of the plot holding a long run of the boundaries' grey.
async function drawn(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector("#plot canvas");
    const { width, height } = canvas;
    const pixels = canvas.getContext("2d").getImageData(0, 0, width, height).data;
    const at = (x, y) => pixels.subarray(4 * (y * width + x), 4 * (y * width + x) + 4);
    const runs = (test, rows) => {
      const columns = [];
      for (let x = 0; x < width; x++) {
        let count = 0;
        for (const y of rows) if (test(at(x, y))) count++;
        columns.push(count);
      }
      // Neighbouring columns with a mark are one mark.
      const marks = [];
      columns.forEach((count, x) => {
        if (count === 0) return;
        if (marks.length && x - marks[marks.length - 1].last <= 1) marks[marks.length - 1].last = x;
        else marks.push({ first: x, last: x, count });
      });
      return marks;
    };
    const top = Array.from({ length: 12 }, (_, y) => y);
    const plotRows = Array.from({ length: height - 60 }, (_, y) => y + 20);
    return {
      diamonds: runs(([r, g, b, a]) => a > 200 && r > 150 && g < 60 && b < 80, top).length,
      rings: runs(([r, g, b, a]) => a > 100 && r < 140 && Math.abs(r - g) < 8 && Math.abs(g - b) < 8, top).length,
      boundaries: runs(([r, g, b, a]) => a === 255 && r === 0x5a && g === 0x5a && b === 0x5a, plotRows).filter((m) => m.count > 40).length,
    };
  });
}

test("the clicks are marked above the plot, those left as diamonds, and each block boundary in view is a line", async () => {
  const { page, problems } = await openWith(tone);
  const cases = [
    // factor/limit, what the whole file shows: clicks left, clicks taken
    ["1/255", 6, 0],
    ["1/20", 2, 4],
  ];
  for (const [setting, diamonds, rings] of cases) {
    const [factor, limit] = setting.split("/");
    await h.setAnswers(page, factor, limit);
    await figuresWorkedOut(page);
    const marks = await drawn(page);
    assert.equal(marks.diamonds, diamonds, `${setting}: diamonds`);
    assert.equal(marks.rings, rings, `${setting}: rings`);
    assert.equal(marks.boundaries, 2, `${setting}: the boundaries at 20000 and 40000`);
  }
  for (const [place, boundaries, diamonds, rings] of [
    ["10000", 0, 0, 0],
    ["20000", 1, 1, 0],
    ["7001", 0, 0, 1],
  ]) {
    await page.fill("#go-to", place);
    await page.press("#go-to", "Enter");
    const marks = await drawn(page);
    assert.deepEqual(marks, { boundaries, diamonds, rings }, `zoomed in at ${place}`);
  }
  assert.deepEqual(problems, []);
});

test("a factor plim stops on keeps the clicks found, which the input alone gives, in their field and on the plot", async () => {
  const { page, problems } = await openWith(tone);
  await figuresWorkedOut(page);
  await page.fill("#factor", "0,5");
  await page.waitForFunction(() => document.getElementById("reading").className === "stopped");
  assert.equal(await text(page, "figure-found"), "6");
  assert.equal(await text(page, "figure-level"), "—", "no level kept without an output");
  // Nothing filters the clicks: each is marked as left.
  const marks = await drawn(page);
  assert.deepEqual([marks.diamonds, marks.rings], [6, 0]);
  await page.click("#next-click");
  assert.match(await text(page, "click-status"), /^Click 1 of 6, sample 500 /);
  // A file taken anew with the factor still bad finds them too.
  await page.setInputFiles("#file", writeScratch("again.u8", tone));
  await page.waitForFunction(() => /again\.u8: /.test(document.getElementById("file-status").textContent));
  await page.waitForFunction(() => document.getElementById("figure-found").textContent === "6");
  assert.deepEqual(problems, []);
});
