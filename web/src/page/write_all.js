// "Download all" and "Write into a folder": every file taken written at its
// own setting, with filter-all.sh, either as one zip (parts of one where it
// would pass 4 GiB) streamed into the file the browser's save picker gives
// or into a Blob downloaded as download.js saves one, or file by file into
// a folder the user picks. Each file's output is asked for only when it is
// written, its pieces written as they are made and let go after, so that
// the page never holds a whole output, let alone every one; the zip is made a piece at a time and never held whole by the
// page. Both show their progress, can be cancelled, and say why they fail.
import { filterAllScript, outputPath, splitPath, SCRIPT_NAME } from "../common/filter_all_script.js";
import { blobSink, writeParts } from "../common/zip_parts.js";
import { piecesOutput } from "../common/filtered_file.js";
import { mayClickForUser, saveLink, saveNow } from "./download.js";

const ZIP_NAME = "plim-filtered.zip";

// A zip past 4 GiB needs Zip64, which many unzip programs cannot read: the
// files go into parts of at most this many bytes (a file larger than that
// alone makes a part of its own). The page's address may lower it
// (`?zip-part=BYTES`), so that small files can be seen split.
const PART_BYTES = 2 ** 32 - 1;

export function partBytesFrom(search) {
  const asked = Number(new URLSearchParams(search).get("zip-part"));
  return Number.isInteger(asked) && asked > 0 ? asked : PART_BYTES;
}

/**
 * @typedef {object} Entry one file taken
 * @property {string} path its path in the folder, "/"-separated
 * @property {import("../common/wav.js").Sound} sound its description, as commandLines takes it
 * @property {string | string[]} runs its runs' answers, as commandLines takes them
 * @property {string | null} mend the mend's answers, or null
 * @property {{ passes: number, positions: string | null } | null} [clicks] the mend of clicks' passes and positions file, or null
 * @property {() => Promise<import("../common/filtered_file.js").Output>} output the bytes its single download gives, made a piece at a time as they are written
 */

// A failure said in the status line as it is.
class Said extends Error {}
const CANCELLED = "cancelled";

// What the browser's error means for the user.
function reason(error) {
  switch (error?.name) {
    case "QuotaExceededError":
      return "there is no room for it";
    case "NotAllowedError":
    case "SecurityError":
      return "the browser or the folder refused to let the page write there";
    case "NotFoundError":
      return "a file or folder went missing meanwhile";
    case "NotReadableError":
      return "a file could not be read";
    default:
      return error?.message || String(error);
  }
}

const files = (n) => `${n} file${n === 1 ? "" : "s"}`;

// The files refused, which are not written, named after what was: the
// first few by their paths, the rest counted.
const SHOWN_REFUSED = 3;
function leftOut(paths) {
  if (paths.length === 0) return "";
  const named = paths.slice(0, SHOWN_REFUSED).join(", ");
  const more = paths.length > SHOWN_REFUSED ? ` and ${paths.length - SHOWN_REFUSED} more` : "";
  return ` ${files(paths.length)} refused, not written: ${named}${more}.`;
}

const unread = (entry, error) => new Said(`${entry.path} could not be read (${reason(error)})`);

// An entry's output, whose failures, when asked for or while its pieces
// are made, name its file. It is kept in `open` until its last piece, so
// that one left unwritten by a job that stops is let go of all the same.
async function outputOf(entry, open) {
  let output;
  try {
    output = await entry.output();
  } catch (error) {
    throw unread(entry, error);
  }
  const reader = output.stream.getReader();
  open.add(reader);
  const stream = new ReadableStream(
    {
      async pull(controller) {
        const next = await reader.read().catch((error) => Promise.reject(unread(entry, error)));
        if (!next.done) return controller.enqueue(next.value);
        open.delete(reader);
        controller.close();
      },
      cancel: (why) => reader.cancel(why),
    },
    { highWaterMark: 0 },
  );
  return { size: output.size, stream };
}

// The outputs left open by a job that stopped, let go.
function letGo(open) {
  for (const reader of open) reader.cancel().catch(() => {});
  open.clear();
}

// `ui.downloadAll`, `ui.writeFolder`, `ui.cancel`: the buttons;
// `ui.folderMissing` the reason beside a folder button the browser cannot
// use; `ui.status` the status line; `ui.section` the section, hidden until
// a file is taken. `source.entries()` gives an Entry for each file taken,
// in the list's order, `source.refused()` the paths of those refused.
// `partBytes` is the largest part of a zip.
export function createWriteAll(ui, source, partBytes = PART_BYTES) {
  let job = null;
  // The addresses of the last zips offered, kept until the next job so
  // that the browser can read them however long saving takes.
  let offered = [];
  const canPickFolder = "showDirectoryPicker" in window;
  ui.writeFolder.disabled = !canPickFolder;
  ui.folderMissing.hidden = canPickFolder;

  const say = (text) => {
    ui.status.textContent = text;
  };
  const progress = laterSaid(say);

  // A job begun: the buttons held until it ends, Cancel shown.
  function begin() {
    for (const address of offered) URL.revokeObjectURL(address);
    offered = [];
    job = new AbortController();
    ui.downloadAll.disabled = true;
    ui.writeFolder.disabled = true;
    ui.cancel.hidden = false;
    return job;
  }

  function end() {
    progress.stop();
    const focused = document.activeElement === ui.cancel;
    job = null;
    ui.downloadAll.disabled = false;
    ui.writeFolder.disabled = !canPickFolder;
    ui.cancel.hidden = true;
    if (focused) ui.status.focus();
  }

  // The words for a job that did not end well: cancelled, or its failure.
  function stopped(error, signal, cancelled, failed) {
    if (signal.aborted) return say(cancelled);
    return say(failed(error instanceof Said ? error.message : reason(error)));
  }

  // The parts made as Blobs offered as links (or the one zip saved at
  // once, where the click still lets the page): `saved` names the part
  // already written into a picked file, if any.
  function offer(blobs, names, saved, count) {
    const bytes = blobs.reduce((sum, b) => sum + b.size, saved.bytes);
    const allSaved = () => say(`Saved ${[...saved.names, ...names].join(", ")}: ${files(count)}, ${bytes} bytes.${leftOut(source.refused())}`);
    const addresses = blobs.map((b) => URL.createObjectURL(b));
    offered = addresses;
    if (blobs.length === 1 && saved.names.length === 0 && mayClickForUser()) {
      saveNow(addresses[0], names[0]);
      allSaved();
      return;
    }
    let left = blobs.length;
    const links = addresses.map((address, k) =>
      saveLink(address, names[k], `write-all-ready-${k + 1}`, () => {
        if (--left === 0) {
          allSaved();
          ui.status.focus();
        }
      }),
    );
    const parts = saved.names.length + blobs.length;
    const words = [parts === 1 ? "The zip is made: " : `The zip is made in ${parts} parts: `];
    if (saved.names.length) words.push(`${saved.names[0]} is saved; `);
    links.forEach((a, k) => words.push(...(k ? [", "] : []), a, ` (${blobs[k].size} bytes)`));
    ui.status.replaceChildren(...words, ".");
    links[0].focus();
  }

  async function downloadAll() {
    const entries = source.entries();
    const { signal } = begin();
    const open = new Set();
    let firstSaved = "";
    try {
      // The picker must be asked before anything else, while the click
      // lets the page.
      const picked = "showSaveFilePicker" in window ? await pickFile() : null;
      if (picked === CANCELLED) return say("No file was chosen: nothing was saved.");
      const stem = (picked?.name ?? ZIP_NAME).replace(/\.zip$/i, "");
      const blobs = [];
      const saved = { names: /** @type {string[]} */ ([]), bytes: 0 };
      const sinkFor = async (part) => {
        if (part === 1 && picked) return picked.createWritable();
        // A part is asked for only once the one before it is closed, so
        // the file picked holds a whole first part from here on.
        if (part === 2 && picked) firstSaved = picked.name;
        const sink = blobSink();
        blobs.push(sink);
        return sink.stream;
      };
      const script = new Blob([filterAllScript(entries)]);
      const read = (entry) => outputOf(entry, open);
      const told = (k) => progress.tell(`Writing ${k} of ${files(entries.length)}…`);
      const parts = await writeParts(entries, script, partBytes, { read, sinkFor, progress: told, signal });
      const names = Array.from({ length: parts }, (_, k) => (parts === 1 ? `${stem}.zip` : `${stem}-${k + 1}.zip`));
      if (picked) {
        saved.names.push(picked.name);
        saved.bytes = (await picked.getFile()).size;
        names.shift();
      }
      if (blobs.length === 0) {
        say(`Saved ${picked.name}: ${files(entries.length)}, ${saved.bytes} bytes.${leftOut(source.refused())}`);
        return;
      }
      offer(
        blobs.map((b) => b.blob()),
        names,
        saved,
        entries.length,
      );
    } catch (error) {
      const kept = firstSaved ? `only ${firstSaved}, the first part, was saved` : "nothing was saved";
      stopped(error, signal, `Cancelled: ${kept}.`, (why) => `${kept[0].toUpperCase()}${kept.slice(1)}: ${why}.`);
    } finally {
      letGo(open);
      end();
    }
  }

  async function writeFolder() {
    const entries = source.entries();
    const { signal } = begin();
    const open = new Set();
    let written = 0;
    let folderName = "";
    const writes = overlappedWrites(() => {
      written++;
    });
    try {
      const folder = await pickFolder();
      if (folder === CANCELLED) return say("No folder was chosen: nothing was written.");
      folderName = folder.name || "the folder chosen";
      let bytes = 0;
      for (const [k, entry] of entries.entries()) {
        signal.throwIfAborted();
        progress.tell(`Writing ${k + 1} of ${files(entries.length)}…`);
        const output = await outputOf(entry, open);
        const path = outputPath(entry.path);
        bytes += output.size;
        if (output.size <= HELD_BYTES) {
          // Its pieces read now, so that the next output may be made
          // while this one is written.
          const pieces = await piecesOf(output.stream);
          await writes.add(() => writeFile(folder, path, piecesOutput(pieces.values(), output.size).stream, signal), output.size);
        } else {
          await writes.settled();
          await writeFile(folder, path, output.stream, signal);
          written++;
        }
      }
      await writes.settled();
      const script = new Blob([filterAllScript(entries)]);
      await writeFile(folder, SCRIPT_NAME, script.stream(), signal);
      say(`Wrote ${files(written)} and ${SCRIPT_NAME} into ${folderName}: ${bytes + script.size} bytes.${leftOut(source.refused())}`);
    } catch (error) {
      // The files still being written end first, so that those written are counted.
      await writes.settled().catch(() => {});
      const into = `${files(written)} of ${entries.length} into ${folderName}`;
      const failed = (why) => (folderName ? `Stopped after writing ${into}: ${why}.` : `Nothing was written: ${why}.`);
      stopped(error, signal, `Cancelled after writing ${into}.`, failed);
    } finally {
      letGo(open);
      end();
    }
  }

  ui.downloadAll.addEventListener("click", downloadAll);
  ui.writeFolder.addEventListener("click", writeFolder);
  ui.cancel.addEventListener("click", () => {
    if (!job) return;
    progress.stop();
    say("Cancelling…");
    job.abort();
  });

  return {
    // The files taken may have changed: the section shows while there is one.
    update() {
      ui.section.hidden = source.entries().length === 0;
    },
  };
}

// The progress said at most every PROGRESS_MS, the latest words at the end
// of the wait: each saying is laid out and announced again, which for 500
// small files took longer than writing them. `tell(text)` says it or
// keeps it for later; `stop()` forgets what is kept, as the job's last
// words are said.
const PROGRESS_MS = 250;
function laterSaid(say) {
  let kept = "";
  let timer = 0;
  let saidAt = -Infinity;
  const sayKept = () => {
    timer = 0;
    saidAt = performance.now();
    say(kept);
  };
  return {
    tell(text) {
      kept = text;
      if (timer) return;
      const wait = saidAt + PROGRESS_MS - performance.now();
      if (wait <= 0) sayKept();
      else timer = setTimeout(sayKept, wait);
    },
    stop() {
      clearTimeout(timer);
      timer = 0;
    },
  };
}

// The file the user picks for the zip, or CANCELLED where they pick none.
async function pickFile() {
  try {
    // @ts-expect-error: the DOM's types here have no save picker yet.
    return await window.showSaveFilePicker({ suggestedName: ZIP_NAME, types: [{ description: "Zip", accept: { "application/zip": [".zip"] } }] });
  } catch (error) {
    if (error instanceof DOMException && error.name === "AbortError") return CANCELLED;
    throw error;
  }
}

// The files written into a folder at once, and the most bytes of theirs
// held meanwhile: each file written waits on the browser's round trips
// (its handle, its writer, its pieces, its closing), which overlap when
// several are under way.
const WRITES_AT_ONCE = 8;
const HELD_BYTES = 16 << 20;

// Writes under way at once: add(write, size) waits until there is room
// for one more, then starts it; settled() waits for every one, and either
// throws the first failure. `written()` is told of each that ends well.
function overlappedWrites(written) {
  const under = new Set();
  let held = 0;
  let failure = null;
  const thrown = () => {
    if (failure) throw failure.error;
  };
  async function add(write, size) {
    while (under.size >= WRITES_AT_ONCE || (under.size > 0 && held + size > HELD_BYTES)) await Promise.race(under);
    thrown();
    held += size;
    const job = write().then(written, (error) => {
      failure ??= { error };
    });
    const ended = job.finally(() => {
      under.delete(ended);
      held -= size;
    });
    under.add(ended);
  }
  async function settled() {
    await Promise.all(under);
    thrown();
  }
  return { add, settled };
}

// Every piece of `stream`, read.
async function piecesOf(stream) {
  const pieces = [];
  for (const reader = stream.getReader(); ;) {
    const { done, value } = await reader.read();
    if (done) return pieces;
    pieces.push(value);
  }
}

async function pickFolder() {
  try {
    // @ts-expect-error: the DOM's types here have no folder picker yet.
    return await window.showDirectoryPicker({ mode: "readwrite" });
  } catch (error) {
    if (error instanceof DOMException && error.name === "AbortError") return CANCELLED;
    throw error;
  }
}

// The bytes of `stream` written at `path` in `folder` as they come, its
// subfolders made as needed; a file cancelled midway is left as it was.
async function writeFile(folder, path, stream, signal) {
  const { folder: within, name } = splitPath(path);
  let at = folder;
  for (const part of within.split("/").filter(Boolean)) at = await at.getDirectoryHandle(part, { create: true });
  const file = await at.getFileHandle(name, { create: true });
  await stream.pipeTo(await file.createWritable(), { signal });
}
