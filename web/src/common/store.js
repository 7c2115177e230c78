// Files to download kept on the browser's own disk (its origin private file
// system), where the page may use it: the browser holds a Blob in its
// memory, and refuses one beyond a few hundred MiB, while a file on disk it
// reads from for as long as a download takes. Each open page marks the
// files it stores with a name of its own, and holds a lock of that name
// for as long as it is open: a page clears only its own files, and, when
// it opens, those of pages no longer open, so that one page never removes
// a file another is still saving from.
const PREFIX = "plim-download-";
const LOCK = "plim-store-";

// This page's name for its files, its lock taken (where the browser has
// locks; without them it has no store either).
export function claimStore() {
  const owner = `${Date.now().toString(36)}${Math.random().toString(36).slice(2)}`;
  navigator.locks?.request(LOCK + owner, () => new Promise(() => {}));
  return owner;
}

const ownerOf = (name) => name.slice(PREFIX.length).split("-")[0];

// Writes the pieces, `size` bytes in all, to a new file of the store (in a
// worker, where the store is written to in place); the file, or null where
// there is no store or no room in it. `pieces()` gives them afresh for each
// attempt. The files kept for earlier downloads stay while there is room
// beside them (a download may still be reading one); where there is not,
// the page's own go, those but `latest` (the name of the one last offered,
// the likeliest still being saved) first. The room the browser tells of is
// not always there (a private window keeps its store in memory and cuts a
// large file short while reporting gigabytes free), so a file that comes
// out short is written again once older ones are gone.
export async function storeFile(owner, pieces, size, latest = null) {
  let root;
  try {
    root = await navigator.storage.getDirectory();
    // The browsers that give the page a disk of its own give both.
    const { quota, usage } = /** @type {{ quota: number, usage: number }} */ (await navigator.storage.estimate());
    if (quota - usage < size) await clearOwn(owner, latest);
  } catch {
    return null;
  }
  const file = await writeFile(root, owner, pieces(), size);
  if (file) return file;
  await clearOwn(owner, latest);
  const second = await writeFile(root, owner, pieces(), size);
  if (second || latest === null) return second;
  await clearOwn(owner);
  return writeFile(root, owner, pieces(), size);
}

// One attempt of storeFile: the whole file, or null, leaving nothing
// behind.
async function writeFile(root, owner, pieces, size) {
  const name = `${PREFIX}${owner}-${Date.now()}-${Math.random().toString(36).slice(2)}`;
  let access = null;
  try {
    const handle = await root.getFileHandle(name, { create: true });
    access = await handle.createSyncAccessHandle();
    let at = 0;
    for (const piece of pieces) {
      for (let done = 0; done < piece.length;) {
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

// Removes the store's files for which `gone(owner, name)` holds.
async function clearWhere(gone) {
  try {
    const root = await navigator.storage.getDirectory();
    const names = [];
    for await (const name of root.keys()) {
      if (name.startsWith(PREFIX) && gone(ownerOf(name), name)) names.push(name);
    }
    await Promise.all(names.map((name) => root.removeEntry(name).catch(() => {})));
  } catch {
    // No store here (a page opened from disk): nothing was kept in one.
  }
}

// Removes this page's files, but the one named `keep`.
const clearOwn = (owner, keep = null) => clearWhere((of, name) => of === owner && name !== keep);

// Removes the files of pages no longer open (their locks are let go when
// they close), keeping this page's and those of every page still open. The
// browser lets go of a closed page's lock a while after the page has gone
// (seconds on a loaded machine), so the files of a page whose lock is held
// now are removed once this page is given its lock. Gives, once the locks
// are looked at and the files of pages gone are removed, a promise for each
// page then open, kept once its files are removed after it.
export async function clearAbandoned(owner) {
  let held;
  try {
    // Every lock held has a name: the page asks for none without.
    const { held: locks } = /** @type {{ held: { name: string }[] }} */ (await navigator.locks.query());
    held = new Set(locks.map((lock) => lock.name));
  } catch {
    return [];
  }
  const open = new Set();
  await clearWhere((of) => {
    if (of === owner) return false;
    if (held.has(LOCK + of)) open.add(of);
    return !held.has(LOCK + of);
  });
  return [...open].map((other) => navigator.locks.request(LOCK + other, () => clearWhere((of) => of === other)));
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
