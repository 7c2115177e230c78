// The live regions that follow the settings keep quiet while a setting
// moves step by step (a slider's arrow held, a number typed), so that a
// screen reader is told where it came to once, when it rests, and not each
// step on the way, nor each error a number makes as it is typed.

// How long a setting stands still before it is told, in milliseconds.
export const REST_MS = 700;

// `told`: the regions whose words are said, in one sentence, once the
// setting rests (where they changed); `quiet`: those that keep quiet while
// it moves and say nothing of it after (their words are read where they
// stand, the view's on the plot); `say` the region that says it.
export function createRest({ told, quiet, say }) {
  let timer = 0;
  /** @type {Map<Element, string> | null} */
  let before = null;
  let rests = 0;
  // The words of the regions told as they stood at the last rest.
  let said = told.map((region) => (region.textContent ?? "").trim());
  const all = [...told, ...quiet];
  // Each region's own liveness, put back once the setting rests.
  const own = new Map(all.map((region) => [region, region.getAttribute("aria-live")]));

  function hush() {
    before = new Map(all.map((region) => [region, region.textContent ?? ""]));
    for (const region of all) region.setAttribute("aria-live", "off");
    document.body.dataset.settling = "true";
  }

  // Told once: what changed of the regions told, in their order.
  function rested() {
    clearTimeout(timer);
    if (before === null) return;
    const changed = told.map((region) => (region.textContent ?? "").trim()).filter((text, k) => text !== "" && text !== (before?.get(told[k]) ?? "").trim());
    for (const [region, live] of own) {
      if (live === null) region.removeAttribute("aria-live");
      else region.setAttribute("aria-live", live);
    }
    before = null;
    rests++;
    delete document.body.dataset.settling;
    if (changed.length > 0) say.textContent = changed.join(" ");
    said = told.map((region) => (region.textContent ?? "").trim());
  }

  // A setting moved a step: told once it has stood still for REST_MS.
  function moved() {
    if (before === null) hush();
    clearTimeout(timer);
    timer = window.setTimeout(rested, REST_MS);
  }

  // A region told that changes once the setting has rested (figures that
  // come late, as a large file's worker's do) is heard where it stands:
  // what the region that says it held of it is gone, so that it never says
  // what is no longer shown.
  const late = new MutationObserver(() => {
    if (before === null && say.textContent !== "" && told.some((region, k) => (region.textContent ?? "").trim() !== said[k])) say.textContent = "";
  });
  for (const region of told) late.observe(region, { childList: true, characterData: true, subtree: true });

  return { moved, rested, rests: () => rests };
}
