// The settings kept for the next visit, in the browser's storage for this
// page: the fields of the table below, each saved as the settings change and
// put back when the page opens. The sound never is. Reset puts back the
// fields' own defaults and forgets what was kept.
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
];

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

// Keeps the fields' values as they are now.
export function keepSettings(byId) {
  store(Object.fromEntries(fieldsOf(byId).map(({ id, property, element }) => [id, element[property]])));
}

// Each field back at its default (its value as the page was written), and
// nothing kept.
export function resetSettings(byId) {
  for (const { property, element } of fieldsOf(byId)) {
    if (property === "checked") element.checked = element.defaultChecked;
    else element.value = element.defaultValue;
  }
  try {
    localStorage.removeItem(KEY);
  } catch {
    // As above: nothing was kept.
  }
}
