// What "Go to" takes, and the views the click buttons set, without a
// browser: the times and sample numbers read into samples, the words for
// those it refuses, the times as the page shows them, and a view centred
// near an end of the sound.
import { test } from "node:test";
import assert from "node:assert/strict";
import { formatTime, readPlace } from "../../src/page/time.js";
import { centredView, nextClick, previousClick, aroundStretch } from "../../src/page/clicks.js";

const RATE = 8000;
const LENGTH = 600000; // 75 seconds

test("Go to reads a sample number or a time into the sample it names", () => {
  const cases = [
    ["20000", 20000],
    ["  20000 ", 20000], // spaces around it
    ["0", 0],
    ["20,000", 20000], // thousands marked as the status may be copied
    ["599999", 599999], // the last sample
    ["62.5s", 500000],
    ["62.5 s", 500000],
    ["62.5S", 500000],
    [".5s", 4000],
    ["3s", 24000],
    ["1:02.5", 500000],
    ["1:02.500", 500000],
    ["0:02.500", 20000], // as the axis shows it
    ["0:00", 0],
    ["1:02", 496000],
    ["0:01.0001", 8001], // the nearest sample: 8000.8
    ["0:01.00006", 8000], // 8000.48
    ["0:00:03", 24000], // hours, minutes and seconds
    ["75s", 599999], // the file's length: its last sample
    ["1:15", 599999],
    ["74.99994s", 599999], // nearest the last sample
    ["70:00", null], // past the end: 33600000
  ];
  for (const [text, want] of cases) {
    const read = readPlace(text, RATE, LENGTH);
    if (want === null) assert.ok(read.message, `${text}: ${JSON.stringify(read)}`);
    else assert.deepEqual(read, { at: want }, text);
  }
});

test("Go to says why it takes no place from a text", () => {
  const cases = [
    ["", /^"" is neither a sample number \(20000\) nor a time \(1:02\.5, or 62\.5s\)\.$/],
    ["abc", /"abc" is neither/],
    ["1:70", /neither/], // seconds past 59
    ["1:60:00", /neither/], // minutes past 59 beside hours
    ["-5", /neither/],
    ["1e3", /neither/],
    ["2,00", /neither/], // not thousands
    ["1:2:3:4", /neither/],
    ["600000", /^Sample 600000 is past the end: the last sample is 599999 \(1:15\.000\)\.$/],
    ["75.0001s", /^The time 1:15\.000 is past the end: the last sample is 599999 \(1:15\.000\)\.$/],
    ["1:15.1", /^The time 1:15\.100 is past the end/],
    ["١٢", /neither/], // digits of another script
  ];
  for (const [text, want] of cases) {
    const read = readPlace(text, RATE, LENGTH);
    assert.equal(read.at, undefined, text);
    assert.match(read.message, want, text);
  }
  assert.match(readPlace("0", RATE, 0).message, /empty/);
});

test("times show as minutes and seconds to the thousandth, finer where asked", () => {
  const cases = [
    [0, 3, "0:00.000"],
    [2.5, 3, "0:02.500"],
    [62.5, 3, "1:02.500"],
    [59.9996, 3, "1:00.000"], // rounded up into the next minute, never 0:60.000
    [3600, 3, "60:00.000"],
    [0.00025, 4, "0:00.0003"],
    [0.000125, 5, "0:00.00013"],
  ];
  for (const [seconds, decimals, want] of cases) assert.equal(formatTime(seconds, decimals), want, `${seconds}`);
});

test("a click's view is 64 samples with the click in its middle, moved inside the sound at its ends", () => {
  const cases = [
    [20000, 60000, { from: 19968, to: 20032 }],
    [10, 60000, { from: 0, to: 64 }], // near the start
    [59990, 60000, { from: 59936, to: 60000 }], // near the end
    [5, 20, { from: 0, to: 20 }], // a sound shorter than the view
  ];
  for (const [at, length, want] of cases) assert.deepEqual(centredView(at, length), want, `${at} of ${length}`);
});

test("the next and the previous click from a sample, past the ends none", () => {
  const clicks = Int32Array.of(500, 7001, 19999, 25000);
  const cases = [
    // at, next, previous
    [0, 0, -1],
    [500, 1, -1],
    [501, 1, 0],
    [19999, 3, 1],
    [24999, 3, 2],
    [25000, -1, 2],
    [90000, -1, 3],
  ];
  for (const [at, next, previous] of cases) {
    assert.equal(nextClick(clicks, at), next, `next from ${at}`);
    assert.equal(previousClick(clicks, at), previous, `previous from ${at}`);
  }
  assert.equal(nextClick(new Int32Array(0), 0), -1);
  assert.equal(previousClick(new Int32Array(0), 0), -1);
});

test("the stretch heard around a sample is half a second either side, inside the sound", () => {
  assert.deepEqual(aroundStretch(20000, 60000, 8000), { from: 16000, to: 24000 });
  assert.deepEqual(aroundStretch(1000, 60000, 8000), { from: 0, to: 5000 });
  assert.deepEqual(aroundStretch(59000, 60000, 44100), { from: 36950, to: 60000 });
});
