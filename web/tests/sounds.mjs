// The sounds the tests feed the page and the program, built in memory the
// same on every run: noise, a tone with clicks, and 8-bit WAV files around
// any samples. Nothing here needs a browser.

// Bytes from a little generator, the same every run.
export function noise(length, seed = 1) {
  const bytes = new Uint8Array(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// A tone with full-scale clicks in it.
export function toneWithClicks(length, rate = 8000, hz = 440) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = Math.round(128 + 90 * Math.sin((2 * Math.PI * hz * i) / rate));
  for (let i = 137; i < length; i += 1009) bytes[i] = 255;
  return bytes;
}

// The body of a "fmt " chunk of `size` bytes (16 for PCM) for the format.
export function fmtBody({ channels = 1, rate = 8000, bits = 8, tag = 1, size = 16 } = {}) {
  const b = Buffer.alloc(size);
  b.writeUInt16LE(tag, 0);
  b.writeUInt16LE(channels, 2);
  b.writeUInt32LE(rate, 4);
  b.writeUInt32LE((rate * channels * bits) / 8, 8);
  b.writeUInt16LE((channels * bits) / 8, 12);
  b.writeUInt16LE(bits, 14);
  return b;
}

// An 8-bit WAV file: its chunks in the order given, "data" with the samples.
export function wav({ channels = 1, rate = 8000, bits = 8, tag = 1, samples, before = [] }) {
  const chunk = (id, body) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, "latin1");
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
  };
  const fmt = fmtBody({ channels, rate, bits, tag });
  const body = Buffer.concat([Buffer.from("WAVE"), chunk("fmt ", fmt), ...before.map(([id, b]) => chunk(id, b)), chunk("data", Buffer.from(samples))]);
  const riff = Buffer.alloc(8);
  riff.write("RIFF", 0, "latin1");
  riff.writeUInt32LE(body.length, 4);
  return Buffer.concat([riff, body]);
}
