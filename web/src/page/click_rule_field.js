// The click finder's rule as the page's fields give it: the click height
// from its field, and the roughness, which no field sets yet. Read here
// alone, once for each reading of the settings (run_fields.js), so that the
// figures, the view's count, every limit and the search all take the same.
import { DEFAULT_ROUGHNESS } from "../common/figures.js";
import { readClickHeight, heightRefused } from "./figures_text.js";

// DEFAULT_ROUGHNESS, or the R above 0 the page's address asks for
// (?roughness=R), so that a test can show that every path finding clicks
// takes the rule's roughness.
function roughnessAsked() {
  const asked = Number(new URLSearchParams(globalThis.location?.search ?? "").get("roughness"));
  return Number.isFinite(asked) && asked > 0 ? asked : DEFAULT_ROUGHNESS;
}

// { rule, refused }: the rule the fields give, or null with the words that
// say why there is none.
export function readClickRule(ui) {
  const text = ui.clickHeight.value;
  const height = readClickHeight(text);
  if (height === null) return { rule: null, refused: heightRefused(text) };
  return { rule: { height, roughness: roughnessAsked() }, refused: "" };
}
