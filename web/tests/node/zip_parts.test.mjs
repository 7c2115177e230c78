// The zip streamed in parts: with the part limit lowered, files of several
// sizes go into as few whole zips as fit within it (a file larger than the
// limit alone in its own), in their order, each part with filter-all.sh,
// each read by Python's zipfile with every file's bytes; and every file's
// output is read once, as its part reaches it, its pieces as they come.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { noise } from "../sounds.mjs";
import { predictLength } from "client-zip";
import { blobSink, writeParts } from "../../src/common/zip_parts.js";
import { piecesOutput } from "../../src/common/filtered_file.js";
import { SCRIPT_NAME } from "../../src/common/filter_all_script.js";

// Each file of a zip's bytes, by name, as Python's zipfile reads them.
function unzipped(bytes) {
  const read = `import sys, zipfile, io, json, base64
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
assert z.testzip() is None
print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode(), i.external_attr >> 16] for i in z.infolist()]))`;
  const listed = JSON.parse(execFileSync("python3", ["-c", read], { input: bytes }).toString());
  return listed.map(([name, data, mode]) => ({ name, bytes: Buffer.from(data, "base64"), mode }));
}

async function zipInParts(sizes, partBytes) {
  const entries = sizes.map((size, k) => ({ path: `f${k}/s ${k}.u8`, bytes: noise(size, k + 1) }));
  const reads = [];
  const sinks = [];
  const script = new Blob(["#!/usr/bin/env bash\n"]);
  const parts = await writeParts(entries, script, partBytes, {
    read: async (entry) => {
      reads.push(entry.path);
      const half = entry.bytes.length >> 1;
      return piecesOutput([entry.bytes.subarray(0, half), entry.bytes.subarray(half)].values(), entry.bytes.length);
    },
    sinkFor: async () => {
      const sink = blobSink();
      sinks.push(sink);
      return sink.stream;
    },
    progress: () => {},
    signal: new AbortController().signal,
  });
  assert.equal(parts, sinks.length);
  const blobs = sinks.map((s) => s.blob());
  const zips = await Promise.all(blobs.map(async (b) => Buffer.from(await b.arrayBuffer())));
  return { entries, reads, zips };
}

// The length of a part of files of `sizes` as zipInParts names them, with
// its script.
function atLimit(sizes) {
  const files = sizes.map((size, k) => ({ name: `f${k}/s ${k}-filtered.u8`, size }));
  return Number(predictLength([...files, { name: SCRIPT_NAME, size: "#!/usr/bin/env bash\n".length }]));
}

// [what, sizes, part limit, files in each part]
const CASES = [
  ["one part under the limit", [1000, 2000, 3000], 2 ** 32 - 1, [3]],
  ["two a part", [1000, 1000, 1000, 1000, 1000], 2600, [2, 2, 1]],
  ["a file over the limit alone", [500, 5000, 500, 400], 1500, [1, 1, 2]],
  ["each file its own part", [3000, 3000], 3000, [1, 1]],
  ["a part exactly at its limit", [1000, 1000, 1000], atLimit([1000, 1000]), [2, 1]],
  ["a part a byte over its limit", [1000, 1000, 1000], atLimit([1000, 1000]) - 1, [1, 1, 1]],
];

for (const [what, sizes, partBytes, perPart] of CASES) {
  test(`zip parts: ${what}`, async () => {
    const { entries, reads, zips } = await zipInParts(sizes, partBytes);
    assert.deepEqual(
      reads,
      entries.map((e) => e.path),
      "each output read once, in order",
    );
    const files = zips.map(unzipped);
    assert.deepEqual(
      files.map((f) => f.length - 1),
      perPart,
      "files in each part",
    );
    const outputs = files.flatMap((f) => f.filter((x) => x.name !== SCRIPT_NAME));
    assert.deepEqual(
      outputs.map((x) => x.name),
      entries.map((e, k) => `f${k}/s ${k}-filtered.u8`),
    );
    outputs.forEach((x, k) => assert.ok(x.bytes.equals(Buffer.from(entries[k].bytes)), x.name));
    for (const [k, f] of files.entries()) {
      const script = f.find((x) => x.name === SCRIPT_NAME);
      assert.ok(script, `part ${k + 1} holds ${SCRIPT_NAME}`);
      assert.equal(script.mode & 0o777, 0o755, "the script runs when unzipped");
      if (f.length > 2) assert.ok(zips[k].length <= partBytes, `part ${k + 1}, ${zips[k].length} bytes, within the limit`);
    }
  });
}

test("zip parts: a cancelled zip stops, and its next file is not read", async () => {
  const stop = new AbortController();
  const reads = [];
  const writing = writeParts([{ path: "a.u8" }, { path: "b.u8" }], new Blob(["x"]), 2 ** 32 - 1, {
    read: async (entry) => {
      reads.push(entry.path);
      stop.abort();
      return new Blob([noise(100000)]);
    },
    sinkFor: async () => blobSink().stream,
    progress: () => {},
    signal: stop.signal,
  });
  await assert.rejects(writing, { name: "AbortError" });
  assert.deepEqual(reads, ["a.u8"]);
});
