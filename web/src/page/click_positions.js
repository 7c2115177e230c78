// The "Download click positions" button: the positions file of the mend of
// clicks (one sample a line; for stereo, "left N" and "right N"), which the
// command lines shown read to write the download with plim and plim-splice.
// Shown only while the clicks are mended.
import { settle } from "./held_sound.js";
import { clicksName } from "../common/commands.js";
import { positionsText } from "../common/click_mend.js";

// `host.clickMend()` the mend of clicks of the setting shown, or null.
export function createClickPositions(ui, page, host) {
  // The address of the last file saved, let go when the next is made.
  let address = null;

  function shown() {
    ui.downloadClicks.hidden = host.clickMend() === null;
  }

  function save(text) {
    const name = clicksName(page.sound.name);
    const blob = new Blob([text], { type: "text/plain" });
    if (address) URL.revokeObjectURL(address);
    address = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = address;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    ui.downloadStatus.textContent = `Saved as ${name} (${blob.size} bytes).`;
  }

  function click() {
    const clickMend = host.clickMend();
    if (!page.held || !page.sound || clickMend === null) return;
    const held = page.held;
    settle(held.positions(clickMend.rule), (positions) => {
      if (held !== page.held) return;
      if (positions) save(positionsText(positions));
      else ui.downloadStatus.textContent = "The page stopped working on this file: no positions were saved.";
    });
  }

  return { shown, click };
}
