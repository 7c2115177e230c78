// Files to download kept on the browser's own disk (its origin private file
// system), where the page may use it: the browser holds a Blob in its
// memory, and refuses one beyond a few hundred MiB, while a file on disk it
// reads from for as long as a download takes. The files are the page's
// own, named with PREFIX, and removed when it no longer offers them.
const PREFIX = "plim-download-";

// Writes the pieces, `size` bytes in all, to a new file of the store (in a
// worker, where the store is written to in place); the file, or null where
// there is no store or no room in it. The files kept for earlier downloads
// stay while there is room beside them (a download may still be reading
// one); where there is not, they go.
export async function storeFile(pieces, size) {
  let root;
  try {
    root = await navigator.storage.getDirectory();
    const { quota, usage } = await navigator.storage.estimate();
    if (quota - usage < size) await clearStore();
  } catch {
    return null;
  }
  const name = `${PREFIX}${Date.now()}-${Math.random().toString(36).slice(2)}`;
  let access = null;
  try {
    const handle = await root.getFileHandle(name, { create: true });
    access = await handle.createSyncAccessHandle();
    let at = 0;
    for (const piece of pieces) {
      for (let done = 0; done < piece.length; ) {
        const written = access.write(piece.subarray(done), { at: at + done });
        if (written <= 0) throw new Error("no room");
        done += written;
      }
      at += piece.length;
    }
    access.flush();
    access.close();
    access = null;
    const file = await handle.getFile();
    if (file.size !== size) throw new Error("no room");
    return file;
  } catch {
    if (access) access.close();
    await root.removeEntry(name).catch(() => {});
    return null;
  }
}

// Removes the store's files but those named in `keep`.
export async function clearStore(keep = []) {
  try {
    const root = await navigator.storage.getDirectory();
    const names = [];
    for await (const name of root.keys()) {
      if (name.startsWith(PREFIX) && !keep.includes(name)) names.push(name);
    }
    await Promise.all(names.map((name) => root.removeEntry(name).catch(() => {})));
  } catch {
    // No store here (a page opened from disk): nothing was kept in one.
  }
}

// Whether the browser can read the whole of a Blob it made (it gives an
// unreadable one where it had no room).
export async function readable(blob) {
  if (blob.size === 0) return true;
  try {
    await blob.slice(blob.size - 1).arrayBuffer();
    return true;
  } catch {
    return false;
  }
}
