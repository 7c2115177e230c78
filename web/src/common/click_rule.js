// The click finder's rule as one value: the click height and the roughness
// a click must stand out from (figures.js), carried whole from the fields
// that give it to every path that finds clicks: the page's own thread, the
// pool's workers and the large file's worker. What was worked out
// under a rule is kept under its key, so that a change of either part finds
// the clicks anew.

/**
 * @typedef {object} ClickRule
 * @property {number} height    a click's least distance from its
 *                              neighbours' average, a whole number 1–255
 * @property {number} roughness how many times the median distance about it
 *                              a click must reach, above 0
 */

// The key of what was worked out under `rule`; none for no rule.
export const ruleKey = (rule) => (rule ? `${rule.height} ${rule.roughness}` : "");

// What a worker given no rule answers.
export const NO_RULE = "no click rule was given: a click height and a roughness, both above 0";

export const isRule = (rule) => Boolean(rule) && rule.height > 0 && rule.roughness > 0;

// `rule`, where it is one; else NO_RULE thrown, so that no clicks are ever
// found by some rule other than the one asked for.
export function givenRule(rule) {
  if (!isRule(rule)) throw new Error(NO_RULE);
  return rule;
}
