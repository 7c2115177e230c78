// The settings kept for the next visit, in the browser's storage for this
// page: the fields of the table below, each saved as the settings change and
// put back when the page opens. The sound never is. Reset puts back the
// fields as the page was written and forgets what was kept.
const KEY = "plim.settings";

// Each field kept: its element's id, and the property that holds it.
const REMEMBERED = [
  ["factor", "value"],
  ["limit", "value"],
  ["second-run", "checked"],
  ["second-factor", "value"],
  ["second-limit", "value"],
  ["click-height", "value"],
  ["level-wanted", "value"],
  ["mend", "checked"],
  ["mend-clicks", "checked"],
  ["mend-passes", "value"],
  ["rate", "value"],
  ["search-every", "checked"],
  ["loop", "checked"],
  ["match-loudness", "checked"],
  ["stretch", "value"],
  // The switch's pressed state: what is heard.
  ["switch", "ariaPressed"],
];

// Each field as the page was written, taken before the kept settings are
// put back.
let written = {};

// The browser may refuse its storage (a private window, a page opened
// from disk with storage blocked): the page then remembers nothing.
function stored() {
  try {
    return JSON.parse(localStorage.getItem(KEY) ?? "{}") ?? {};
  } catch {
    return {};
  }
}

function store(values) {
  try {
    localStorage.setItem(KEY, JSON.stringify(values));
  } catch {
    // Nothing is kept where the browser keeps nothing.
  }
}

const fieldsOf = (byId) => REMEMBERED.map(([id, property]) => ({ id, property, element: byId(id) }));

// Puts the kept settings into their fields; gives whether any was kept.
export function restoreSettings(byId) {
  written = valuesOf(byId);
  const kept = stored();
  let any = false;
  for (const { id, property, element } of fieldsOf(byId)) {
    const value = kept[id];
    if (value === undefined || typeof value !== typeof element[property]) continue;
    element[property] = value;
    any = true;
  }
  return any;
}

const valuesOf = (byId) => Object.fromEntries(fieldsOf(byId).map(({ id, property, element }) => [id, element[property]]));

// Keeps the fields' values as they are now.
export function keepSettings(byId) {
  store(valuesOf(byId));
}

// Each field back as the page was written, and nothing kept.
export function resetSettings(byId) {
  for (const { id, property, element } of fieldsOf(byId)) element[property] = written[id];
  try {
    localStorage.removeItem(KEY);
  } catch {
    // As above: nothing was kept.
  }
}
