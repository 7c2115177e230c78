// The click finder's rule, a click height and a roughness other than the
// page's own, reaching every path that finds clicks: the figures worked
// out on the page's thread and the view's count of clicks, the rows of
// every limit from the workers' slices, and a large file's figures from the
// worker that holds it and its rows from the workers it hands slices to;
// each held against the figures worked out here under that rule, on a sound
// whose figures differ where either part of the rule is the page's own.
// A worker given no rule answers that it has none.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import * as h from "./harness.mjs";
import { writeScratch, runPlim, runPlimOn } from "../builds.mjs";
import { toneWithClicks, noise } from "../sounds.mjs";
import { referenceFigures, PAGE_RULE } from "../figures_reference.mjs";
import { POOL_WORKER } from "../../src/common/worker_messages.js";
import { MiB, bigFile, largeFileWorker } from "./large_files.mjs";

const env = h.useBrowser();

// Set by the click height field and by the page's address.
const RULE = { height: 40, roughness: 3 };
// The rule with one part of it the page's own: what a path that drops
// that part finds clicks by.
const DROPPED = [
  ["the height", { ...RULE, height: PAGE_RULE.height }],
  ["the roughness", { ...RULE, roughness: PAGE_RULE.roughness }],
];

// A tone with clicks of 255, and of a height between the rule's and the
// page's; and a stretch of noise whose jumps stand out from the roughness
// about them by more than three times, and less than six.
function ruled(length) {
  const bytes = toneWithClicks(length, 8000, 300);
  for (let i = 600; i < length; i += 2003) bytes[i] += bytes[i] < 128 ? 55 : -55;
  const rough = noise(4000, 9);
  for (let k = 0; k < rough.length; k++) bytes[20000 + k] = 96 + (rough[k] >> 2);
  return bytes;
}

const asShown = (f) => [`${(100 * f.level).toFixed(1)}%`, `${(100 * f.treble).toFixed(1)}%`, `${f.left} of ${f.found}`, `${f.snr.toFixed(1)} dB`];

// The figures under RULE, where those under either dropped rule differ
// from them as shown: else this sound could not tell a path that drops it.
function wanted(input, output) {
  const want = referenceFigures([input], [output], RULE);
  for (const [part, rule] of DROPPED) {
    assert.notDeepEqual(asShown(referenceFigures([input], [output], rule)), asShown(want), `without ${part}, the figures differ`);
  }
  return want;
}

async function shownFigures(page) {
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "", null, { timeout: 600000 });
  return page.evaluate(() => ["figure-level", "figure-treble", "figure-left", "figure-snr"].map((id) => document.getElementById(id).textContent));
}

// The table's rows once every limit is worked out after `since`.
async function tableRows(page, since) {
  await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? -1) > t && document.getElementById("every-limit-status").textContent === "", since, {
    timeout: 600000,
  });
  return page.$$eval("#every-limit-rows tr", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

const lastEveryLimit = (page) => page.evaluate(() => window.plim.lastEveryLimit()?.at ?? -1);

// The page under RULE, the pool's sound cut into `slices` where asked,
// with `path` loaded, set to factor 0.7 and limit 20; every limit's rows.
async function openRuled(path, slices = null) {
  const opened = await h.openPage(env.browser, `${env.server.url}?roughness=${RULE.roughness}${slices ? `&slices=${slices}` : ""}`);
  const { page } = opened;
  await h.load(page, path);
  await page.fill("#click-height", String(RULE.height));
  const since = await lastEveryLimit(page);
  await h.setAnswers(page, "0.7", "20");
  return { ...opened, rows: await tableRows(page, since) };
}

// The answer worker `worker` of the page posts to `message`, taken before
// the page sees it: the message carries `id`, and the answer names it.
function answerOf(worker, messages, id) {
  return worker.evaluate(
    ([messages, id]) =>
      new Promise((done) => {
        const post = self.postMessage.bind(self);
        self.postMessage = (data, transfer) => {
          if (data.id !== id && data.call !== id) return post(data, transfer);
          self.postMessage = post;
          done(data);
        };
        for (const data of messages) self.onmessage({ data });
      }),
    [messages, id],
  );
}

async function poolWorker(page) {
  for (const worker of page.workers()) {
    if ((await worker.evaluate(() => self.name).catch(() => null)) === POOL_WORKER) return worker;
  }
  throw new Error("no worker of the pool");
}

test("a file the page holds: its figures, the clicks in view and every limit's rows follow the rule", async () => {
  const input = ruled(45001);
  const path = writeScratch("ruled.u8", input);
  const { page, problems, rows } = await openRuled(path, 3);
  assert.deepEqual(await shownFigures(page), asShown(wanted(input, runPlim(input, "0.7 20 0").bytes)), "the figures");
  await h.showWhole(page);
  await page.waitForFunction(() => !document.getElementById("view-status").textContent.includes("being counted"));
  const found = referenceFigures([input], [input], RULE).found;
  assert.match(await page.locator("#view-status").textContent(), new RegExp(`Clicks in view: ${found} \\(the input's, at click height ${RULE.height}\\)`));
  for (const limit of [0, 20, 255]) {
    assert.deepEqual(rows[limit].slice(1), asShown(wanted(input, runPlim(input, `0.7 ${limit} 0`).bytes)), `limit ${limit}`);
  }
  assert.deepEqual(problems, []);

  // Last, since it leaves the worker on a job of its own.
  const worker = await poolWorker(page);
  const id = 2 ** 30;
  const unruled = await answerOf(
    worker,
    [
      { type: "job", id, before: "", factor: "0.7", mend: false },
      { type: "task", id, at: 0, share: { k: 0, of: 1 }, task: { kind: "limit", limit: 20 } },
    ],
    id,
  );
  assert.match(unruled.row.message, /no click rule/, "a job of the pool without a rule");
  await page.context().close();
});

test("a file held by the large file's worker: its figures and every limit's rows follow the rule", async () => {
  const piece = ruled(MiB);
  const path = bigFile("ruled34m.u8", 34 * MiB, null, piece);
  const input = readFileSync(path);
  const { page, problems, rows } = await openRuled(path);
  const worker = await largeFileWorker(page);
  for (const limit of [0, 20]) {
    const out = `${path}.${limit}.out`;
    runPlimOn(path, out, `0.7 ${limit} 0`);
    const want = wanted(input, readFileSync(out));
    rmSync(out);
    if (limit === 20) assert.deepEqual(await shownFigures(page), asShown(want), "the figures");
    assert.deepEqual(rows[limit].slice(1), asShown(want), `limit ${limit}`);
  }
  assert.deepEqual(problems, []);

  const id = 2 ** 30;
  const unruled = await answerOf(worker, [{ type: "filter", call: id, id, runs: ["0.7 20 0"], mend: null }], id);
  assert.match(unruled.error, /no click rule/, "a filter call without a rule");
  await page.context().close();
  rmSync(path);
});
