// The two figures the page shows for a setting, as the README defines them:
// the level kept (the RMS of the output against that of the input, samples
// taken about 128) and the click left (on a copy with a full-scale click,
// the byte 255, at sample 200 and every 401 samples after it: the largest
// change a click still makes to the output within two samples of it, over
// its height, the mean over the clicks).

export const FIRST_CLICK = 200;
export const CLICK_EVERY = 401;
const CLICK_REACH = 2;

function levelKept(inputs, outputs) {
  let inSum = 0;
  let outSum = 0;
  for (let c = 0; c < inputs.length; c++) {
    const a = inputs[c];
    const b = outputs[c];
    for (let i = 0; i < a.length; i++) {
      const x = a[i] - 128;
      const y = b[i] - 128;
      inSum += x * x;
      outSum += y * y;
    }
  }
  return inSum === 0 ? null : Math.sqrt(outSum / inSum);
}

export function withClicks(samples) {
  const clicked = samples.slice();
  for (let i = FIRST_CLICK; i < clicked.length; i += CLICK_EVERY) clicked[i] = 255;
  return clicked;
}

// `clean` and `clicked` are the filtered streams of each channel and of its
// copy withClicks; null where no click fits or every click has no height.
function clickLeft(inputs, clean, clicked) {
  let sum = 0;
  let clicks = 0;
  for (let c = 0; c < inputs.length; c++) {
    const n = inputs[c].length;
    for (let i = FIRST_CLICK; i < n; i += CLICK_EVERY) {
      const height = 255 - inputs[c][i];
      if (height === 0) continue;
      let change = 0;
      for (let j = Math.max(0, i - CLICK_REACH); j <= Math.min(n - 1, i + CLICK_REACH); j++) {
        change = Math.max(change, Math.abs(clicked[c][j] - clean[c][j]));
      }
      sum += change / height;
      clicks++;
    }
  }
  return clicks === 0 ? null : sum / clicks;
}

// Both figures for `outputs`, the filtered `inputs`, with the engine's
// settings of the moment: the clicked copies (made once by the caller,
// withClicks of each input) are filtered through `engine` as passing copies.
export function figures(engine, inputs, clickedInputs, outputs) {
  const level = levelKept(inputs, outputs);
  const clicked = [];
  for (const input of clickedInputs) {
    const output = new Uint8Array(input.length);
    if (engine.filterStream(input, output)) return { level, click: null };
    clicked.push(output);
  }
  return { level, click: clickLeft(inputs, outputs, clicked) };
}
