// The Download button: it saves the file of the setting shown at the click.
// Where that setting is still being filtered it says so and saves when the
// filtering ends; where the setting changes first, nothing is saved and it
// says so. "Saved" is said only once the browser has been handed the whole
// file. Where making the file outlasts the click, the user clicks a link to
// save it. Each file's address is kept while the file is chosen, so that the
// browser can read the whole of it however long that takes, and a second
// download of the same setting saves the same file.

// A browser lets a page save a file on its own only just after the user's
// click; a large file takes longer than that to make, and a save past it
// is held back or blocked as unasked for. Then the user is handed a link
// of their own to click.
export const mayClickForUser = () => !navigator.userActivation || navigator.userActivation.isActive;

// The file at `address` handed to the browser to save as `name`.
export function saveNow(address, name) {
  const a = document.createElement("a");
  a.href = address;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
}

// A link that saves the file at `address` as `name` when clicked, with
// `id`; `clicked()` is called once it has.
export function saveLink(address, name, id, clicked) {
  const a = document.createElement("a");
  a.href = address;
  a.download = name;
  a.id = id;
  a.textContent = `Save ${name}`;
  a.addEventListener("click", clicked, { once: true });
  return a;
}

// Saves the file at `address`, `size` bytes, as `name`, said in the
// Download's status line once the browser has been handed it.
function saveAs(ui, address, name, size) {
  const saved = () => {
    ui.downloadStatus.textContent = `Saved as ${name} (${size} bytes).`;
  };
  if (mayClickForUser()) {
    saveNow(address, name);
    saved();
    return;
  }
  // The link clicked goes with the words that replace it: the focus moves
  // to those words.
  const a = saveLink(address, name, "download-ready", () => {
    saved();
    ui.downloadStatus.focus();
  });
  ui.downloadStatus.replaceChildren("The file is made: ", a, ` (${size} bytes).`);
  a.focus();
}

// `ui.download`, `ui.downloadStatus`: the button and its status line.
// `source.file(id)` promises { blob } with the file of request `id` (a Blob,
// or a File on the browser's disk), or { blob: null } where that setting's
// copy is gone, with `room: false` where the browser had no room for it,
// or { lost } with the reason where the large file's worker failed;
// `source.name()` is the download's name.
export function createDownloads(ui, source) {
  let waitingFor = null;
  let kept = new Map();

  function save(id, blob) {
    let address = kept.get(id);
    if (!address) {
      address = URL.createObjectURL(blob);
      kept.set(id, address);
    }
    saveAs(ui, address, source.name(), blob.size);
  }

  const unsaved = (why) => {
    ui.downloadStatus.textContent = why;
  };

  async function saveNow(id) {
    ui.downloadStatus.textContent = "Making the file to download…";
    const { blob, room, lost } = await source.file(id);
    if (lost) {
      unsaved(`The page stopped working on this file (${lost}): nothing was saved.`);
    } else if (source.request() !== id) {
      unsaved("The setting changed before its file was made: nothing was saved. Press Download again for the setting shown.");
    } else if (blob) {
      save(id, blob);
    } else if (room === false && location.protocol === "file:") {
      unsaved(
        "The browser has no room for a file this large to download from a page opened from disk: open the page from a web server, or filter the file with plim itself. Nothing was saved.",
      );
    } else if (room === false) {
      unsaved(
        "The browser has no room for a file this large to download: free some of its storage for this page (in a private window it is memory), or filter the file with plim itself. Nothing was saved.",
      );
    } else {
      unsaved("No file: the program would stop.");
    }
  }

  // The address of the last file saved beside the output (the click
  // positions), let go when the next is made or another file is chosen.
  let besideAddress = null;
  const letBesideGo = () => {
    if (besideAddress) URL.revokeObjectURL(besideAddress);
    besideAddress = null;
  };

  return {
    // A file that goes with the output, `blob` saved as `name`, said in the
    // same status line as the output's.
    saveBeside(blob, name) {
      letBesideGo();
      besideAddress = URL.createObjectURL(blob);
      saveAs(ui, besideAddress, name, blob.size);
    },
    // Why a file asked for was not saved.
    unsaved,
    // The click: `ready` says whether request `id` has been filtered.
    click(id, ready) {
      if (ready) {
        waitingFor = null;
        saveNow(id);
        return;
      }
      waitingFor = id;
      ui.downloadStatus.textContent = "Waiting for the filtering of the setting shown to end; the file is saved then.";
    },
    // Request `id` has been filtered (with a file, or where the program stops).
    filtered(id) {
      if (waitingFor !== id) return;
      waitingFor = null;
      saveNow(id);
    },
    // A new setting: a download still waiting was for another one.
    changed(id) {
      if (waitingFor === null || waitingFor === id) return;
      waitingFor = null;
      ui.downloadStatus.textContent = "The setting changed before its filtering ended: nothing was saved. Press Download again for the setting shown.";
    },
    // The setting shown has been filtered: its file can be saved, or there
    // is none where the program would stop; what was said of the last
    // setting's file no longer holds.
    shown(available) {
      ui.downloadStatus.textContent = available ? "" : "No file: the program would stop.";
    },
    // Another file chosen, or none: the addresses kept for the last one go
    // (a download under way holds its Blob; the files on the browser's
    // disk stay until the page is opened again), and so does what was said
    // of them.
    reset() {
      waitingFor = null;
      ui.downloadStatus.textContent = "";
      for (const address of kept.values()) URL.revokeObjectURL(address);
      kept = new Map();
      letBesideGo();
    },
  };
}
