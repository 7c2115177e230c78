// The "Download click positions" button: the positions file of the mend of
// clicks (one sample a line; for stereo, "left N" and "right N"), which the
// command lines shown read to write the download with plim and plim-splice.
// Shown only while the clicks are mended; the text is worked out as soon
// as they are, for "Download all"'s filter-all.sh (shown_entry.js), as
// `page.positions` ({ held, key, text }, the sound held and the click
// rule's key it is of).
import { settle } from "./held_sound.js";
import { clicksName } from "../common/commands.js";
import { positionsText } from "../common/click_mend.js";
import { ruleKey } from "../common/click_rule.js";

// The positions text of the sound held under `rule`, where it is known.
export function knownPositions(page, rule) {
  const known = page.positions;
  return known && known.held === page.held && known.key === ruleKey(rule) ? known.text : null;
}

// `host.clickMend()` the mend of clicks of the setting shown, or null;
// `host.save(blob, name)` saves the positions file and says so where the
// Download says what it saved, `host.unsaved(why)` why it saved none.
export function createClickPositions(ui, page, host) {
  function shown() {
    const clickMend = host.clickMend();
    ui.downloadClicks.hidden = clickMend === null;
    if (clickMend === null || !page.held || knownPositions(page, clickMend.rule) !== null) return;
    const held = page.held;
    const key = ruleKey(clickMend.rule);
    settle(held.positions(clickMend.rule), (positions) => {
      if (positions && held === page.held) page.positions = { held, key, text: positionsText(positions) };
    });
  }

  function save(text) {
    host.save(new Blob([text], { type: "text/plain" }), clicksName(page.sound.name));
  }

  function click() {
    const clickMend = host.clickMend();
    if (!page.held || !page.sound || clickMend === null) return;
    const held = page.held;
    const known = knownPositions(page, clickMend.rule);
    if (known !== null) return save(known);
    settle(held.positions(clickMend.rule), (positions) => {
      if (held !== page.held) return;
      if (positions) save(positionsText(positions));
      else host.unsaved("The page stopped working on this file: no positions were saved.");
    });
  }

  return { shown, click };
}
