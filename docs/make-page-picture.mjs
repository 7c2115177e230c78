// Draws docs/page.png, the README's picture of the page: the built page
// (build-web/plim.html) in headless Chromium, on five seconds of a tone with
// clicks, the view zoomed in to single samples and their windows about the
// end of the first block, whose last byte is its own reference.
//   node docs/make-page-picture.mjs
import { join } from "node:path";
import * as h from "../web/tests/harness.mjs";

const browser = await h.launch();
try {
  const { page } = await h.openPage(browser, h.fileUrl());
  await page.setViewportSize({ width: 1100, height: 800 });
  await h.load(page, h.writeScratch("tone-with-clicks.u8", h.toneWithClicks(40000)));
  await h.setAnswers(page, "0.7", "10");
  await page.waitForFunction(() => document.getElementById("figures").textContent.includes("Click left: "));
  for (let i = 0; i < 5; i++) await page.click("#zoom-in");
  await page.mouse.move(0, 0);
  await page.screenshot({ path: join(h.root, "docs/page.png"), fullPage: true });
} finally {
  await browser.close();
}
