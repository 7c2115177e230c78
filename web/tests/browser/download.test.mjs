// Downloading as its user does: a file the page makes after the moment a
// click gives it to save on its own is offered as a link, and the link
// saves plim's bytes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();

const tone = toneWithClicks(45001);

test("a file made after the click's moment has passed is offered as a link, saved when clicked", { timeout: 60000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "0.5", "20");
  // Once the moment the typing (and this call) gave has passed, a click
  // from a script carries no user activation, as a click whose file took
  // longer to make no longer does when the file is ready. The page is
  // watched from within meanwhile: the test's own calls would give it one.
  // The browser tells of no end of the activation, so each frame looks at
  // it; the link is waited for as the page adds it.
  const status = await page.evaluate(
    () =>
      new Promise((done) => {
        const offered = () => {
          const ready = () => {
            if (!document.getElementById("download-ready")) return false;
            done(document.getElementById("download-status").textContent);
            return true;
          };
          if (ready()) return;
          new MutationObserver((_, observer) => {
            if (ready()) observer.disconnect();
          }).observe(document.body, { childList: true, subtree: true });
        };
        const clickWhenPassed = () => {
          if (navigator.userActivation.isActive) return requestAnimationFrame(clickWhenPassed);
          document.getElementById("download").click();
          offered();
        };
        clickWhenPassed();
      }),
  );
  assert.match(status, /^The file is made: Save \d+-tone-filtered\.u8 \(45001 bytes\)\.$/);
  const link = page.locator("#download-ready");
  const [file] = await Promise.all([page.waitForEvent("download"), link.click()]);
  assert.ok(readFileSync(await file.path()).equals(runPlim(tone, "0.5 20 0").bytes), "plim's bytes");
  await h.statusReads(page, "#download-status", /^Saved as \d+-tone-filtered\.u8 \(45001 bytes\)\.$/);
  assert.deepEqual(problems, []);
});
