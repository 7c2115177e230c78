// The settings under a user's hands: a rate typo keeps the file, the
// messages name the field plim stopped in and what it read there, answers
// of any length (and with control characters) are read as the program
// reads them, and the limit slider shows what plim acts on.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { noise, toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001);

async function loaded(name = "tone.u8", bytes = tone) {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch(name, bytes));
  return { page, problems };
}

const text = (page, id) => page.locator(`#${id}`).textContent();

test("a typo in the rate is told, the last good rate kept, and the file stays", async () => {
  const { page, problems } = await loaded();
  const before = await h.download(page);
  for (const typo of ["8000x", "", "2999", "8000.5", "abc"]) {
    await page.fill("#rate", typo);
    await page.locator("#rate").dispatchEvent("change");
    assert.match(
      await text(page, "rate-status"),
      new RegExp(`The sample rate "${typo.replace(".", "\\.")}" is not a whole number from 3000 to 768000; the page keeps 8000 per second\\.`),
    );
    assert.match(await text(page, "file-status"), /45001 samples at 8000 per second/, `${typo}: the file stays`);
    assert.ok(Buffer.compare(await h.download(page), before) === 0, `${typo}: Download still gives the file`);
    assert.equal(await page.locator("#play").isDisabled(), false, `${typo}: Play stays`);
    assert.match(await text(page, "view-status"), /Showing samples 0 to 45000/, `${typo}: the plot stays`);
  }
  await page.fill("#rate", "11025");
  await page.locator("#rate").dispatchEvent("change");
  assert.equal(await text(page, "rate-status"), "");
  assert.match(await text(page, "file-status"), /at 11025 per second/);
  // A raw file chosen while the field holds a typo takes the last good rate.
  await page.fill("#rate", "1x");
  await page.locator("#rate").dispatchEvent("change");
  await h.load(page, writeScratch("other.u8", noise(3000, 4)));
  assert.match(await text(page, "file-status"), /3000 samples at 11025 per second/);
  assert.ok(await h.download(page), "the new file is taken");
  assert.deepEqual(problems, []);
});

// The program's own words, then the page's: the field and what plim made of
// the text before it.
const MESSAGES = [
  ["0,5", "10", 'plim: cannot read spike limit: not a number. The factor field: plim reads 0 and cannot go on at ",5"; plim takes a point, 0.5.'],
  ["50%", "10", 'plim: cannot read spike limit: not a number. The factor field: plim reads 50 and cannot go on at "%"; plim takes a plain number, 0.5.'],
  ["", "10", "plim: cannot read listing answer: standard input ended before the answer. The factor field is empty."],
  ["   ", "10", "plim: cannot read listing answer: standard input ended before the answer. The factor field is empty."],
  ["1", "", "plim: cannot read listing answer: standard input ended before the answer. The limit field is empty."],
  ["1", "30.5", 'plim: cannot read listing answer: not a number. The limit field: plim reads 30 and cannot go on at ".5"; the limit is a whole number.'],
  ["abc", "10", 'plim: cannot read volume factor: not a number. The factor field: plim finds no number at "abc".'],
  ["1", "x10", 'plim: cannot read spike limit: not a number. The limit field: plim finds no number at "x10".'],
  ["1 2", "x", 'plim: cannot read listing answer: not a number. The limit field: plim finds no number at "x".'],
];

test("a message names the field plim stopped in and what it read there, beside the program's words", async () => {
  const { page, problems } = await loaded();
  for (const [factor, limit, words] of MESSAGES) {
    await h.setAnswers(page, factor, limit);
    const program = runPlim(tone, `${factor} ${limit} 0`);
    assert.ok(words.startsWith(program.message), `${factor}/${limit}: the program says ${program.message}`);
    assert.equal(await text(page, "reading"), words, `${JSON.stringify(factor)} / ${JSON.stringify(limit)}`);
    assert.equal(await h.download(page), null);
  }
  await h.setAnswers(page, "1e39", "10");
  assert.equal(await text(page, "reading"), "Floating point error: Overflow.", "a stop of the program's own has its words alone");
  assert.deepEqual(problems, []);
});

// Fields the program reads whole, and the page must too: long runs of
// blanks and digits, and control characters.
const LONG = [
  ["4092 blanks after 0.5", `0.5${" ".repeat(4092)}`, "10"],
  ["5000 characters of factor", `${"0".repeat(4999)}1`, "10"],
  ["a factor of 5001 zeros then a 1", `0.${"0".repeat(5000)}1`, "255"],
  ["a limit after 100000 blanks", "0.5", `${" ".repeat(100000)}10`],
  ["100000 digits of limit", "1", `${"0".repeat(99998)}20`],
  ["a NUL after the factor", "0.5\0", "10"],
  ["a NUL in the limit", "0.5", "1\u00000"],
  ["a tab and a newline", "\t0.5\n", "\n10\t"],
  ["a carriage return", "2\r", "40"],
];

test("answers of any length, and with control characters, are read as the program reads them", async () => {
  const { page, problems } = await loaded();
  for (const [what, factor, limit] of LONG) {
    await h.putAnswers(page, factor, limit);
    const program = runPlim(tone, `${factor} ${limit} 0`);
    const got = await h.download(page);
    if (program.bytes) {
      assert.ok(got, `${what}: the program writes a file, the page gives none (${await text(page, "reading")})`);
      assert.ok(Buffer.compare(got, program.bytes) === 0, `${what}: the bytes differ`);
    } else {
      assert.equal(got, null, `${what}: the program stops, the page gives a file`);
      assert.ok((await text(page, "reading")).startsWith(program.message), what);
    }
  }
  assert.deepEqual(problems, []);
});

const slider = (page) =>
  page.evaluate(() => {
    const s = document.getElementById("limit-slider");
    return { value: s.value, text: s.getAttribute("aria-valuetext"), beyond: s.classList.contains("beyond"), mark: document.getElementById("limit-beyond").textContent };
  });

test("the limit slider shows what plim acts on, at its end and marked where the text is beyond it", async () => {
  const { page, problems } = await loaded();
  const cases = [
    ["300", { value: "255", text: "300, beyond the slider's greatest, 255", beyond: true, mark: "▶ 300 is beyond 255" }],
    ["-3", { value: "0", text: "-3, beyond the slider's least, 0", beyond: true, mark: "◀ -3 is beyond 0" }],
    ["65546", { value: "10", text: null, beyond: false, mark: "" }],
    ["0x20", { value: "32", text: null, beyond: false, mark: "" }],
    ["65535", { value: "0", text: "-1, beyond the slider's least, 0", beyond: true, mark: "◀ -1 is beyond 0" }],
    ["40", { value: "40", text: null, beyond: false, mark: "" }],
  ];
  for (const [limit, want] of cases) {
    await h.setAnswers(page, "1", limit);
    assert.deepEqual(await slider(page), want, `limit ${limit}`);
  }
  // The factor's slider likewise.
  await h.setAnswers(page, "0x1p-1", "10");
  assert.equal(await page.inputValue("#factor-slider"), "0.5");
  await h.setAnswers(page, "300", "10");
  assert.equal(await page.inputValue("#factor-slider"), "4");
  assert.equal(await text(page, "factor-beyond"), "▶ 300 is beyond 4");
  // Moving the slider from a mark beyond it takes its value again.
  await h.setAnswers(page, "1", "300");
  await page.locator("#limit-slider").focus();
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.inputValue("#limit"), "254");
  assert.deepEqual(await slider(page), { value: "254", text: null, beyond: false, mark: "" });
  assert.deepEqual(problems, []);
});

test("a second run's message names its own field", async () => {
  const { page, problems } = await loaded();
  await h.setAnswers(page, "0.5", "255");
  await page.check("#second-run");
  for (const [factor, limit, words] of [
    ["1", "30.5", 'Second run: plim: cannot read listing answer: not a number. The second limit field: plim reads 30 and cannot go on at ".5"; the limit is a whole number.'],
    ["0,5", "10", 'Second run: plim: cannot read spike limit: not a number. The second factor field: plim reads 0 and cannot go on at ",5"; plim takes a point, 0.5.'],
    ["", "10", "Second run: plim: cannot read listing answer: standard input ended before the answer. The second factor field is empty."],
  ]) {
    await page.fill("#second-factor", factor);
    await page.fill("#second-limit", limit);
    assert.ok((await text(page, "reading")).endsWith(words), await text(page, "reading"));
    assert.equal(await h.download(page), null);
  }
  assert.deepEqual(problems, []);
});
