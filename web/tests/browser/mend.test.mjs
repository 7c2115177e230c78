// "Mend block ends": the download is what the README's recipe gives, run
// in bash on the user's file under its own name, for one run and for two,
// raw and WAV; the command lines the page shows are that recipe; and the
// note at a click on a block's last byte names the box, off and on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as h from "./harness.mjs";
import { plimPath, scratch, writeScratch, runPlim } from "../builds.mjs";
import { wav } from "../sounds.mjs";

const env = h.useBrowser();

const bin = join(scratch, "mend-bin");
mkdirSync(bin, { recursive: true });
symlinkSync(plimPath, join(bin, "plim"));
const PATH = `${bin}:${process.env.PATH}`;

// The README's recipe for the blocks' last bytes, as it stands there, after
// the runs given, on in.u8 into out.u8.
const recipe = (runs, limit) =>
  [
    ...runs.map(
      (answers, k) =>
        `printf '${answers}' | plim ${k === 0 ? "in.u8" : "between.u8"} ${k === runs.length - 1 ? "out.u8" : "between.u8.tmp"}${k < runs.length - 1 ? " && mv between.u8.tmp between.u8" : ""}`,
    ),
    "{ printf '\\200'; cat out.u8; } > shifted.u8",
    `printf '1 ${limit} 0' | plim shifted.u8 shifted-out.u8`,
    "size=$(wc -c < out.u8)",
    "for at in $(seq 19999 20000 $((size - 2))); do",
    '  dd if=shifted-out.u8 of=out.u8 bs=1 skip=$((at + 1)) seek="$at" count=1 conv=notrunc status=none',
    "done",
  ].join("\n");

const bash = (lines, dir) => {
  const run = spawnSync("bash", ["-euo", "pipefail", "-c", lines], { cwd: dir, env: { ...process.env, PATH }, encoding: "utf8" });
  assert.equal(run.status, 0, `${lines}\n${run.stderr}`);
};

// Two tones with clicks inside the blocks and on the blocks' last bytes.
const tone = Uint8Array.from({ length: 65001 }, (_, i) => Math.round(128 + 60 * Math.sin(i / 20) + 10 * Math.sin(i / 7)));
for (const at of [1146, 7001, 25000, 39999, 52345, 59999]) tone[at] = tone[at] < 128 ? 250 : 5;
// A click of its own size on the first block's last byte: one run at limit
// 30 leaves it, and the mend takes it.
tone[19999] -= 90;

test("the download with the block ends mended is the README's recipe, and so are the lines shown", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [name, make] of [
    ["my sound.u8", (b) => b],
    ["a voice.wav", (b) => wav({ samples: b })],
  ]) {
    const dir = mkdtempSync(join(scratch, "mend-"));
    writeFileSync(join(dir, name), make(tone));
    await h.load(page, join(dir, name));
    for (const [runs, second] of [
      [["0.5 10 0"], null],
      [
        ["0.5 255 0", "1 20 0"],
        ["1", "20"],
      ],
    ]) {
      const [factor, limit] = runs[0].split(" ");
      await h.setAnswers(page, factor, limit);
      await page.setChecked("#second-run", second !== null);
      if (second) {
        await page.fill("#second-factor", second[0]);
        await page.fill("#second-limit", second[1]);
      }
      await page.setChecked("#mend", true);
      const got = await h.download(page);
      // The recipe as the README gives it, on the samples.
      const own = mkdtempSync(join(scratch, "recipe-"));
      writeFileSync(join(own, "in.u8"), tone);
      bash(recipe(runs, runs[runs.length - 1].split(" ")[1]), own);
      const want = readFileSync(join(own, "out.u8"));
      // A WAV file's samples follow its 44 bytes of header.
      const samples = name.endsWith(".wav") ? got.subarray(44, 44 + tone.length) : got;
      assert.ok(samples.equals(want), `${name}, ${runs.join(" then ")}: the download is the recipe's`);
      assert.ok(!want.equals(runPlim(runs.length === 1 ? tone : runPlim(tone, runs[0]).bytes, runs[runs.length - 1]).bytes), "the mend changes the file");
      // The lines shown, run in the folder of the user's file.
      const lines = await page.locator("#command").textContent();
      assert.match(lines, /seq 19999 20000/);
      bash(lines, dir);
      const written = readFileSync(join(dir, name.replace(/(\.\w+)$/, "-filtered$1")));
      assert.ok(written.equals(got), `${name}, ${runs.join(" then ")}: the lines shown write the download`);
    }
  }
  assert.deepEqual(problems, []);
});

test("the note at a click on a block's last byte names the box, and says when it took the byte", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "1", "30");
  const status = async (words) => {
    await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
    await page.fill("#go-to", "19999");
    await page.press("#go-to", "Enter");
    await h.statusReads(page, "#click-status", words);
  };
  await page.setChecked("#mend", false);
  await status(
    /sample 19999 \(0:02\.500\): left at this setting\. It is on a block's last byte, which the filter takes as its own reference, so no limit takes it in one run, nor in a second; the "Mend block ends" box \(the README's "The last byte of every 20000-byte block", in "What plim does to your sound"\) takes those bytes/,
  );
  await page.setChecked("#mend", true);
  await status(
    /sample 19999 \(0:02\.500\): not left at this setting\. It is on a block's last byte: "Mend block ends" \(the README's .*\) took that byte from a run over the output shifted by one byte\.$/,
  );
  // At a limit the shifted run leaves it too, the note says so.
  await page.fill("#limit", "255");
  await status(/left at this setting\. It is on a block's last byte: "Mend block ends" .* took that byte .*, and it is still left at that run's limit\.$/);
  // A click inside a block has no such note, left or not.
  await page.fill("#limit", "30");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  await page.fill("#go-to", "1146");
  await page.press("#go-to", "Enter");
  await h.statusReads(page, "#click-status", /sample 1146 \([^)]*\): (not )?left at this setting\.$/);
  assert.deepEqual(problems, []);
});
