// What the page holds of the file shown, as the modules that filter, draw,
// play and save it read it: its filtered streams, whether the setting
// shown has its filtered copy, and that copy's file.
import { soundBlob, bytesAround, fileType } from "../common/filtered_file.js";

// The filtered streams of a file held here, views of the engine's memory
// taken afresh, since memory that grows leaves older views empty.
export function outputsOf(page) {
  if (page.outputs && !page.background) page.outputs = page.engine.filtered();
  return page.outputs;
}

// Whether the setting shown has its filtered copy.
export const filteredShown = (page) => page.filtered === page.request;

// The file of request `id`, as createDownloads takes it: made here, or by
// the worker.
export async function fileOf(page, id) {
  if (page.filtered !== id) return { blob: null };
  if (page.background) return page.background.file(id);
  const sound = page.sound;
  const { head, tail } = bytesAround(sound);
  return { blob: soundBlob(head, outputsOf(page), tail, fileType(sound)) };
}
