// Playback of the original and the filtered sound in step: both play from
// the same moment through a gain each, and the switch moves the gains, so
// that the sound changes at once and without a gap. The original may be
// played scaled, to hear it as loud as the filtered sound.
export const MAX_FRAMES = 1 << 23;
const SWITCH_TIME = 0.004;

// Frames [from, to) of the streams, each holding the file's frames from
// `offset` on, each sample scaled by `scale`.
function audioBuffer(context, streams, from, to, rate, offset, scale = 1) {
  const buffer = context.createBuffer(streams.length, to - from, rate);
  const gain = scale / 128;
  streams.forEach((stream, c) => {
    const samples = buffer.getChannelData(c);
    for (let i = from; i < to; i++) samples[i - from] = (stream[i - offset] - 128) * gain;
  });
  return buffer;
}

// The original's and the filtered sound's sources, each through a gain (1
// for the one heard, 0 for the other), started together at `startAt`,
// `into` seconds into their buffers.
function startSources(context, buffers, hearingFiltered, looped, startAt, into) {
  const gains = buffers.map((_, k) => {
    const gain = context.createGain();
    gain.gain.value = (k === 1) === hearingFiltered ? 1 : 0;
    gain.connect(context.destination);
    return gain;
  });
  const sources = buffers.map((buffer, k) => {
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.loop = looped;
    source.connect(gains[k]);
    source.start(startAt, into);
    return source;
  });
  return { gains, sources };
}

// Where playback is, in frames from the start of the file, or null.
function positionOf(context, nodes) {
  if (!nodes) return null;
  const elapsed = (context.currentTime - nodes.startedAt) * nodes.rate;
  const length = nodes.to - nodes.from;
  const done = nodes.loop ? elapsed % length : Math.min(elapsed, length);
  return nodes.from + Math.max(0, done);
}

// The player's state as a script reads it.
function stateOf(context, nodes, hearingFiltered) {
  return {
    playing: nodes !== null,
    hearingFiltered,
    time: context ? context.currentTime : 0,
    gains: nodes ? nodes.gains.map((g) => g.gain.value) : null,
    position: positionOf(context, nodes),
    stretch: nodes ? { from: nodes.from, to: nodes.to, loop: nodes.loop } : null,
    // The frame playback was started from.
    start: nodes ? nodes.start : null,
    inputScale: nodes ? nodes.inputScale : null,
  };
}

export function createPlayer(onChange) {
  let context = null;
  let nodes = null; // {sources, gains, startedAt, from, to, rate, loop, ownLoop}
  let hearingFiltered = true;
  let loop = true;

  const playing = () => nodes !== null;

  const position = () => positionOf(context, nodes);

  function stop() {
    if (!nodes) return;
    for (const s of nodes.sources) {
      s.onended = null;
      s.stop();
      s.disconnect();
    }
    nodes = null;
    onChange();
  }

  // Plays frames [from, to) of both, from frame `at` within them, looped
  // as setLoop says unless `ownLoop` (true or false) says otherwise for
  // this stretch; returns the frames it plays, fewer than asked where the
  // stretch is too long to hold in memory as sound. The streams may hold a
  // stretch only: the file's frames from `offset` on. The input is played
  // scaled by `inputScale` (the level kept, to hear it as loud as the
  // output).
  /** @param {boolean | undefined} [ownLoop] */
  async function play(inputs, outputs, from, to, rate, at = from, ownLoop = undefined, offset = 0, inputScale = 1) {
    const looped = ownLoop ?? loop;
    stop();
    if (!context) context = new AudioContext();
    await context.resume();
    to = Math.min(to, from + MAX_FRAMES);
    if (to <= from) return { from, to };
    const buffers = [inputs, outputs].map((s, k) => audioBuffer(context, s, from, to, rate, offset, k === 0 ? inputScale : 1));
    const startAt = context.currentTime + 0.02;
    const { gains, sources } = startSources(context, buffers, hearingFiltered, looped, startAt, (at - from) / rate);
    sources[0].onended = () => {
      if (nodes && nodes.sources === sources) {
        nodes = null;
        onChange();
      }
    };
    nodes = { sources, gains, buffers, inputScale, start: at, startedAt: startAt - (at - from) / rate, from, to, rate, loop: looped, ownLoop: ownLoop !== undefined };
    onChange();
    return { from, to };
  }

  function hearFiltered(filtered) {
    hearingFiltered = filtered;
    if (nodes) {
      const now = context.currentTime;
      nodes.gains[0].gain.setTargetAtTime(filtered ? 0 : 1, now, SWITCH_TIME);
      nodes.gains[1].gain.setTargetAtTime(filtered ? 1 : 0, now, SWITCH_TIME);
    }
    onChange();
  }

  function setLoop(on) {
    loop = on;
    if (!nodes || nodes.ownLoop) return;
    nodes.loop = on;
    for (const s of nodes.sources) s.loop = on;
  }

  // What the tests and a curious user can read of it.
  const state = () => stateOf(context, nodes, hearingFiltered);

  // `count` samples of the first channel handed to the audio graph from
  // frame `at` of the file on, of the input (`k` 0) or the output (1).
  function heard(k, at, count) {
    if (!nodes) return null;
    return Array.from(nodes.buffers[k].getChannelData(0).subarray(at - nodes.from, at - nodes.from + count));
  }

  return {
    play,
    stop,
    playing,
    position,
    hearFiltered,
    setLoop,
    state,
    heard,
    get nodes() {
      return nodes;
    },
  };
}
