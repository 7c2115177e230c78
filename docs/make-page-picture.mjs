// Draws the pictures of the page in docs/page.md: the built page
// (build-web/plim.html) in headless Chromium.
// - docs/page.png: five seconds of a tone with clicks, the view zoomed in
//   to single samples and their windows about the end of the first block,
//   whose last byte is its own reference.
// - docs/page-click.png: the window of a laptop, 1366×768, on eight seconds
//   of two tones with one-sample clicks, at factor 1 and limit 20, Next
//   click pressed until the click on the first block's last byte is in view.
//   node docs/make-page-picture.mjs
import { join } from "node:path";
import * as h from "../web/tests/browser/harness.mjs";
import { root, writeScratch } from "../web/tests/builds.mjs";
import { toneWithClicks } from "../web/tests/sounds.mjs";

// Two quiet tones with clicks of either sign, one on the first block's last byte.
function tonesWithClicks(length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) {
    const t = (2 * Math.PI * i) / 8000;
    bytes[i] = Math.round(128 + 40 * Math.sin(330 * t) + 15 * Math.sin(1250 * t));
  }
  for (const [k, at] of [3001, 11017, 19999, 26003, 33331, 39999, 47123, 55555, 61001].entries()) bytes[at] = k % 2 ? 10 : 250;
  return bytes;
}

const settled = (page) => page.waitForFunction(() => document.getElementById("figures-status").textContent === "");

const browser = await h.launch();
try {
  const { page } = await h.openPage(browser, h.fileUrl());
  await page.setViewportSize({ width: 1100, height: 800 });
  await h.load(page, writeScratch("tone-with-clicks.u8", toneWithClicks(40000)));
  await h.setAnswers(page, "0.7", "10");
  await settled(page);
  for (let i = 0; i < 5; i++) await page.click("#zoom-in");
  await page.mouse.move(0, 0);
  await page.screenshot({ path: join(root, "docs/page.png"), fullPage: true });

  await page.setViewportSize({ width: 1366, height: 768 });
  await h.load(page, writeScratch("tones-with-clicks.u8", tonesWithClicks(64000)));
  await h.setAnswers(page, "1", "20");
  await settled(page);
  for (let i = 0; i < 3; i++) await page.click("#next-click");
  await page.mouse.move(0, 0);
  await page.screenshot({ path: join(root, "docs/page-click.png") });
} finally {
  await browser.close();
}
