// The page's figures worked out here, straight from their definitions, for
// the tests to hold the page's against: samples about 128, each channel
// with its own neighbours, over the input x and the program's output y.
export function referenceFigures(inputs, outputs, height) {
  let found = 0;
  let sx = 0;
  let sy = 0;
  let dx = 0;
  let dy = 0;
  const clicks = [];
  inputs.forEach((bytes, c) => {
    const x = new Int16Array(bytes.length);
    const y = new Int16Array(bytes.length);
    for (let i = 0; i < bytes.length; i++) {
      x[i] = bytes[i] - 128;
      y[i] = outputs[c][i] - 128;
    }
    const n = x.length;
    const d = (s, i) => Math.abs(s[i] - (s[i - 1] + s[i + 1]) / 2);
    const mine = [];
    for (let i = 1; i < n - 1; i++) {
      const here = d(x, i);
      if (here < height) continue;
      if (i - 1 >= 1 && d(x, i - 1) > here) continue;
      if (i + 1 <= n - 2 && d(x, i + 1) > here) continue;
      mine.push(i);
    }
    const out = new Uint8Array(n);
    for (const i of mine) out[i - 1] = out[i] = out[i + 1] = 1;
    for (let i = 0; i < n; i++) {
      if (out[i]) continue;
      sx += x[i] ** 2;
      sy += y[i] ** 2;
      if (i >= 1 && !out[i - 1]) {
        dx += (x[i] - x[i - 1]) ** 2;
        dy += (y[i] - y[i - 1]) ** 2;
      }
    }
    found += mine.length;
    clicks.push({ at: mine, y, d });
  });
  const level = Math.sqrt(sy / sx);
  const treble = Math.sqrt(dy / dx) / level;
  const left = clicks.map(({ at, y, d }) => at.filter((i) => d(y, i) >= height * level));
  return { found, level, treble, left: left.reduce((s, l) => s + l.length, 0), clicks: clicks.map((c) => c.at), leftAt: left };
}
