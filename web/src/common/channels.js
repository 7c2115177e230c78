// Channel interleaving: a stereo file's samples come a frame at a time, one
// sample of each channel in turn, while the filter, the figures, the plot
// and the player take each channel as a stream of its own; and a stretch
// of the streams copied, as the workers pass them on.

// Channel `c` of the interleaved `frames` of `channels` channels, written
// into `into` (one sample a frame).
function takeChannel(frames, channels, c, into) {
  const count = frames.length / channels;
  for (let i = 0, k = c; i < count; i++, k += channels) into[i] = frames[k];
}

// The interleaved frames as one stream a channel; a mono file's is the
// frames themselves, not a copy.
export function splitFrames(frames, channels) {
  if (channels === 1) return [frames];
  return Array.from({ length: channels }, (_, c) => {
    const stream = new Uint8Array(frames.length / channels);
    takeChannel(frames, channels, c, stream);
    return stream;
  });
}

// Frames [from, to) of the streams, interleaved again; a single stream's
// is a view of it, not a copy.
export function interleave(streams, from, to) {
  const n = streams.length;
  if (n === 1) return streams[0].subarray(from, to);
  const frames = new Uint8Array((to - from) * n);
  for (let c = 0; c < n; c++) {
    const samples = streams[c];
    for (let i = from, k = c; i < to; i++, k += n) frames[k] = samples[i];
  }
  return frames;
}

// Frames [from, to) of each of `streams`, copied: into the buffers of
// `spare` (one a stream, as a piece handed back gives them) where they have
// room, so that pieces passed from worker to worker reuse their buffers
// rather than leave one behind for each.
/**
 * @param {Uint8Array[]} streams
 * @param {number} from
 * @param {number} to
 * @param {Uint8Array[] | null} [spare]
 */
export function framesOf(streams, from, to, spare = null) {
  return streams.map((s, c) => {
    const buffer = spare?.[c]?.buffer;
    if (!buffer || buffer.byteLength < to - from) return s.slice(from, to);
    const copy = new Uint8Array(buffer, 0, to - from);
    copy.set(s.subarray(from, to));
    return copy;
  });
}
