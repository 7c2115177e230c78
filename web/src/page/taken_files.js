// The files taken at once: those a file button chose (a folder's with their
// paths in it) and those dropped on the page, a dropped folder walked into
// its subfolders; each with its path in the folder, "/"-separated. Only
// the File handles are kept here: nothing is read.

// The most files the page takes at once.
export const MAX_FILES = 10000;

/** @typedef {{ file: File, path: string }} TakenFile */

// The files a file button chose, by their paths in the folder chosen
// (webkitRelativePath), or their names.
/** @param {FileList} list @returns {TakenFile[]} */
export const chosenFiles = (list) => Array.from(list, (file) => ({ file, path: file.webkitRelativePath || file.name }));

// Every entry of a directory: the browser hands them out a batch at a time,
// an empty batch at the end.
/** @param {FileSystemDirectoryEntry} directory @returns {Promise<FileSystemEntry[]>} */
async function entriesOf(directory) {
  const reader = directory.createReader();
  const all = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) return all;
    all.push(...batch);
  }
}

// The files under `entry`, added to `into` until it holds MAX_FILES (one
// more, so that the caller knows there were more); an entry that cannot be
// read is left out.
/** @param {FileSystemEntry} entry @param {TakenFile[]} into */
async function walk(entry, into) {
  if (into.length > MAX_FILES) return;
  if (entry.isFile) {
    const file = await new Promise((resolve) => /** @type {FileSystemFileEntry} */ (entry).file(resolve, () => resolve(null)));
    if (file) into.push({ file, path: entry.fullPath.replace(/^\//, "") });
    return;
  }
  if (!entry.isDirectory) return;
  let children = [];
  try {
    children = await entriesOf(/** @type {FileSystemDirectoryEntry} */ (entry));
  } catch {
    return;
  }
  for (const child of children) await walk(child, into);
}

// The entries of a drop, taken while its event lasts (the browser empties
// its DataTransfer after), or null where it carries only plain files
// (no folder): those the caller takes as the file button's files.
/** @param {DataTransfer} transfer @returns {FileSystemEntry[] | null} */
export function droppedEntries(transfer) {
  const entries = Array.from(transfer.items ?? [])
    .filter((item) => item.kind === "file")
    .map((item) => item.webkitGetAsEntry?.())
    .filter((entry) => entry != null);
  return entries.some((entry) => entry.isDirectory) ? /** @type {FileSystemEntry[]} */ (entries) : null;
}

// The files under the entries of a drop, folders walked.
/** @param {FileSystemEntry[]} entries @returns {Promise<TakenFile[]>} */
export async function droppedFiles(entries) {
  const into = [];
  for (const entry of entries) await walk(entry, into);
  return into;
}
