// The exports of plim's filter compiled to WebAssembly (plim_web.cpp), as
// engine.js calls them: every pointer and size is a number, since the
// module's memory is 32-bit.
export interface PlimExports extends WebAssembly.Exports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  plim_answers(size: number): number;
  plim_read_answers(length: number): number;
  plim_failed_read(): number;
  plim_read_start(which: number): number;
  plim_read_end(which: number): number;
  plim_factor(): number;
  plim_limit(): number;
  plim_listing(): number;
  plim_message(): number;
  plim_chunk(): number;
  plim_chunk_size(): number;
  plim_make_room(size: number): number;
  plim_sound(): number;
  plim_filtered(): number;
  plim_filter_sound(at: number, count: number): number;
  plim_filter_sound_summed(at: number, count: number, from: number, to: number): number;
  plim_summed(): number;
  plim_columns(filtered: number, from: number, to: number, columns: number): number;
  plim_filtered_sums(at: number, count: number): number;
  plim_filtered_cross(at: number, count: number): number;
  plim_start_stream(): void;
  plim_take_frames(count: number, channels: number, frames: number, at: number): number;
  plim_filter(count: number): number;
  plim_vector_unit(): number;
}
