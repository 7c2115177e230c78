#!/usr/bin/env python3
"""Measures what plim does to sound, prints the tables of the README's
"What plim does to your sound" and of docs/limits.md, and draws
docs/limit-guide.png.

Test material at 8000 samples a second: tones at 250, 500, 1000 and 2000 Hz,
each at 16 starting phases (where the samples fall on the wave changes what
a limit does to it), and, where espeak-ng and sox are installed, real speech.
Each is two seconds long (16000 samples), written clean and with a
full-scale one-sample click (the byte 255) at sample 200 and every 401
samples after it, and the built plim runs over both. Samples are rounded to
the nearest byte.

1. The limit guide: tones of amplitude 100 of 127 and speech at -2 dB, at
   factor 1, for every spike limit from 0 to 127. For each limit:
   - level kept: the RMS of plim's output of the clean material against the
     RMS of the clean material itself (what the limit takes from the sound);
   - click left: for each click, the largest difference between plim's
     outputs of the clicked and the clean material around it, against the
     click's height (what is left of it, spread over its neighbours
     included), taken as the mean over the clicks, which fall on every part
     of the wave in turn; the range over the clicks is given beside it.
   For the tones, the level is given as the range over the phases, and the
   picture draws the worst phase.
   It also measures each material's largest distance of a sample from its
   neighbours' average, the figure a limit is compared with, beside
   2A sin^2(pi f / r), its largest value over all phases.
2. The factor and the limit: the level kept at factors 0.5 and 2 for limits
   0, 10, 40, 127 and 255, on quieter material (tones of amplitude 50,
   speech at -8 dB) so that doubling it does not clip.
3. The recipes: volume alone, spikes alone and both in two runs, against
   both in one run, on the quieter 1000 Hz tone and speech with clicks.
4. The ends of the blocks: a click on the last byte of a block, at limits 0
   and 10, in one run, with a second run shifted by one byte over the whole
   output, and with only the blocks' last bytes taken from that second run.

Everything is made here, without randomness and without dither, so a second
run prints the same tables and draws the same picture.

Usage: docs/limit-guide.py [BUILD_DIR]   (default build; needs gnuplot for
the picture, espeak-ng and sox for the speech)
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

RATE = 8000
SECONDS = 2
BLOCK = 20000
TONES = [250, 500, 1000, 2000]
PHASES = [2 * math.pi * k / 16 for k in range(16)]
# Clicks 401 samples apart fall on every part of a tone's wave in turn.
CLICK_EVERY = 401
LIMITS = range(0, 128)
SPEECH = ("Spikes and clicks are gone, and the voice is still clear. "
          "Choose the limit from what the material needs.")


def tone(frequency, amplitude, phase=0.0, seconds=SECONDS):
    return bytes(128 + round(amplitude * math.sin(
        2 * math.pi * frequency * i / RATE + phase))
        for i in range(RATE * seconds))


def speech(work, gain_db):
    """Real speech as raw 8-bit samples, or None without espeak-ng and sox."""
    if not shutil.which("espeak-ng") or not shutil.which("sox"):
        return None
    wav = os.path.join(work, "speech.wav")
    raw = os.path.join(work, "speech-8k.u8")
    subprocess.run(["espeak-ng", "-w", wav, SPEECH], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["sox", "-D", wav, "-t", "u8", "-r", str(RATE), "-c", "1",
                    raw, "norm", str(gain_db)], check=True)
    with open(raw, "rb") as f:
        return f.read()


def with_clicks(clean):
    clicked = bytearray(clean)
    for at in range(CLICK_EVERY // 2, len(clicked), CLICK_EVERY):
        clicked[at] = 255
    return bytes(clicked)


def plim(program, work, data, factor, limit):
    """The bytes plim writes for `data` with the given answers."""
    source = os.path.join(work, "in.u8")
    target = os.path.join(work, "out.u8")
    with open(source, "wb") as f:
        f.write(data)
    subprocess.run([program, source, target],
                   input=f"{factor}\n{limit}\n0\n".encode(),
                   stdout=subprocess.DEVNULL, check=True)
    with open(target, "rb") as f:
        return f.read()


def rms(data):
    return math.sqrt(sum((b - 128) ** 2 for b in data) / len(data))


def largest_curvature(data):
    """The largest distance of a sample from its neighbours' average."""
    return max(abs((data[i] - 128)
                   - int(((data[i - 1] - 128) + (data[i + 1] - 128)) / 2))
               for i in range(1, len(data) - 1))


def clicks_left(clean, clicked, out_clean, out_clicked):
    """For each click: what is left of it, against its height."""
    left = []
    for at in range(CLICK_EVERY // 2, len(clean) - 2, CLICK_EVERY):
        height = abs(clicked[at] - clean[at])
        if height == 0:
            continue
        change = max(abs(out_clicked[i] - out_clean[i])
                     for i in range(at - 2, at + 3))
        left.append(change / height)
    return left


def mean(values):
    return sum(values) / len(values)


def every_limit(program, work, clean, with_click_figures):
    """(limit, % level kept, mean % click left, [% left of each click]) at
    factor 1 for every limit."""
    clicked = with_clicks(clean)
    level = rms(clean)
    rows = []
    for limit in LIMITS:
        out_clean = plim(program, work, clean, 1, limit)
        left = [0.0]
        if with_click_figures:
            out_clicked = plim(program, work, clicked, 1, limit)
            left = [100 * x for x in
                    clicks_left(clean, clicked, out_clean, out_clicked)]
        rows.append((limit, 100 * rms(out_clean) / level, mean(left), left))
    return rows


def span(values, digits=1):
    low, high = min(values), max(values)
    if round(low, digits) == round(high, digits):
        return f"{low:.{digits}f}"
    return f"{low:.{digits}f}–{high:.{digits}f}"


def guide(program, work, materials):
    """The limit guide's table; returns the worst-phase curves to draw."""
    print("1. Limit guide: factor 1; tones of amplitude 100 over 16 phases, "
          "speech at -2 dB")
    print(f"{'material':<9} {'distance':>9} {'2A sin²':>7}  {'kept at 0':>11} "
          f"{'kept at 10':>11} {'99% from':>8} {'click left at 0':>15} "
          f"{'click left there':>16}")
    curves = []
    for name, frequency, variants in materials:
        runs = [every_limit(program, work, clean, i == 0)
                for i, clean in enumerate(variants)]
        # The worst phase at each limit; the clicks walk through the phases
        # in the first.
        worst = [(limit, min(r[limit][1] for r in runs), runs[0][limit][2])
                 for limit in LIMITS]
        curves.append((name, worst))
        distance = max(largest_curvature(clean) for clean in variants)
        rule = (f"{2 * 100 * math.sin(math.pi * frequency / RATE) ** 2:.1f}"
                if frequency else "-")
        enough = [next(r[0] for r in run if r[1] >= 99.0) for run in runs]
        there = runs[0][max(enough)]
        print(f"{name:<9} {distance:>9} {rule:>7}  "
              f"{span([r[0][1] for r in runs]) + '%':>11} "
              f"{span([r[10][1] for r in runs]) + '%':>11} "
              f"{span(enough, 0):>8} "
              f"{runs[0][0][2]:>5.0f}% ({span(runs[0][0][3], 0)}%)"
              f"{there[2]:>6.0f}% ({span(there[3], 0)}%)")
    return curves


def factor_table(program, work, materials):
    print()
    print("2. Level kept at factors 0.5 and 2: tones of amplitude 50 "
          "(range over 16 phases), speech at -8 dB")
    limits = [0, 10, 40, 127, 255]
    print(f"{'material':<9} {'factor':>6}  " + " ".join(
        f"{'limit ' + str(limit):>11}" for limit in limits))
    for name, variants in materials:
        for factor in (0.5, 2):
            cells = []
            for limit in limits:
                kept = [100 * rms(plim(program, work, clean, factor, limit))
                        / rms(clean) for clean in variants]
                cells.append(span(kept, 0) + "%")
            print(f"{name:<9} {factor:>6}  "
                  + " ".join(f"{cell:>11}" for cell in cells))


def two_runs(program, work, data, factor, limit):
    louder = plim(program, work, data, factor, 255)
    return plim(program, work, louder, 1, limit)


def recipes(program, work, materials, tone_phases):
    """The recipe table on `materials` (the 1000 Hz tone at phase 0 first),
    and the spikes-alone recipe's level over all of `tone_phases`."""
    print()
    print("3. Recipes at factor 0.5, limit 10: level kept, click left "
          "(against the clicks' height at factor 1)")
    ways = [
        ("volume alone (0.5 at limit 255)",
         lambda d: plim(program, work, d, 0.5, 255)),
        ("spikes alone (1 at limit 10)",
         lambda d: plim(program, work, d, 1, 10)),
        ("both, two runs (0.5 at 255, then 1 at 10)",
         lambda d: two_runs(program, work, d, 0.5, 10)),
        ("both in one run (0.5 at limit 10)",
         lambda d: plim(program, work, d, 0.5, 10)),
    ]
    print(f"{'recipe':<42} " + " ".join(f"{name:>18}" for name, _ in
                                        materials))
    for title, way in ways:
        cells = []
        for _, clean in materials:
            clicked = with_clicks(clean)
            out_clean = way(clean)
            out_clicked = way(clicked)
            kept = 100 * rms(out_clean) / rms(clean)
            left = 100 * mean(clicks_left(clean, clicked, out_clean,
                                          out_clicked))
            cells.append(f"{kept:.0f}%, {left:.0f}%")
        print(f"{title:<42} " + " ".join(f"{cell:>18}" for cell in cells))
    kept = [100 * rms(plim(program, work, clean, 1, 10)) / rms(clean)
            for clean in tone_phases]
    print(f"spikes alone, 1000 Hz over its {len(kept)} phases: level kept "
          f"{span(kept)}%")


def last_bytes_from(once, shifted):
    """`once` with the last byte of each of its blocks taken from
    `shifted`, as the README's recipe does with dd."""
    out = bytearray(once)
    for at in range(BLOCK - 1, len(out) - 1, BLOCK):
        out[at] = shifted[at]
    return bytes(out)


def block_ends(program, work):
    print()
    print("4. A full-scale click on the last byte of the first block, "
          "1000 Hz tone of amplitude 50")
    clean = tone(1000, 50, seconds=5)
    clicked = bytearray(clean)
    clicked[BLOCK - 1] = 255
    clicked[BLOCK // 2] = 255
    for limit in (0, 10):
        one = plim(program, work, bytes(clicked), 1, limit)
        one_clean = plim(program, work, clean, 1, limit)
        # The second run sees every byte one place later, so that the last
        # byte of a block of the first run lies inside a block.
        two = plim(program, work, b"\x80" + one, 1, limit)[1:]
        two_clean = plim(program, work, b"\x80" + one_clean, 1, limit)[1:]
        ends = last_bytes_from(one, two)
        ends_clean = last_bytes_from(one_clean, two_clean)
        for title, out, base in (("one run", one, one_clean),
                                 ("then a run shifted by one byte", two,
                                  two_clean),
                                 ("its bytes at the blocks' ends alone", ends,
                                  ends_clean)):
            left = [max(abs(out[i] - base[i]) for i in range(at - 2, at + 3))
                    / (255 - clean[at]) for at in (BLOCK // 2, BLOCK - 1)]
            print(f"limit {limit:<3} {title:<36} click inside a block "
                  f"{100 * left[0]:.0f}% left, on a block's last byte "
                  f"{100 * left[1]:.0f}% left; level kept "
                  f"{100 * rms(base) / rms(clean):.1f}%")


def draw(work, curves, out_png):
    styles = [
        'lc rgb "#1b9e77" dt 1 pt 4',
        'lc rgb "#d95f02" dt 2 pt 6',
        'lc rgb "#7570b3" dt 3 pt 8',
        'lc rgb "#e7298a" dt 4 pt 10',
        'lc rgb "#000000" dt 1 pt 12',
    ]
    for i, (_, rows) in enumerate(curves):
        with open(os.path.join(work, f"{i}.dat"), "w") as f:
            for limit, kept, left in rows:
                f.write(f"{limit} {kept:.3f} {left:.3f}\n")
    rules = [(2 * 100 * math.sin(math.pi * f / RATE) ** 2, f) for f in TONES]

    def plots(column):
        return ", ".join(
            f'"{work}/{i}.dat" using 1:{column} with linespoints lw 2 '
            f'{styles[i]} pi 12 ps 1.2 title "{name}"'
            for i, (name, _) in enumerate(curves))

    marks = "\n".join(
        f'set arrow from {x:.2f},0 to {x:.2f},110 nohead dt 3 lc rgb "#888888"\n'
        f'set label "{f} Hz" at {x:.2f},{56 - 6 * i} '
        f'left offset 0.5,0 font ",9" tc rgb "#555555"'
        for i, (x, f) in enumerate(rules))
    script = f"""
set terminal pngcairo size 1400,560 font "DejaVu Sans,11"
set output "{out_png}"
set multiplot layout 1,2 title "What each spike limit keeps of tones and speech, and leaves of clicks: factor 1, 8000 samples a second,\\ntones of amplitude 100 (level: the worst of 16 sampling phases), speech at -2 dB; dotted: each tone's limit by the rule of thumb, 2A sin²(πf/r)"
set xrange [0:127]
set yrange [0:110]
set grid
set xlabel "spike limit"
set ylabel "%"
{marks}
set key at graph 0.98, graph 0.80 box opaque
set title "level kept (RMS of the output / RMS of the input)"
plot {plots(2)}
unset label
set key at graph 0.98, graph 0.45 box opaque
set title "click left (what a full-scale click still changes / its height, mean over the clicks)"
plot {plots(3)}
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
    program = os.path.join(os.path.abspath(build), "plim")
    if not os.access(program, os.X_OK):
        sys.exit(f"limit-guide.py: no plim at {program}: build it first, or "
                 f"name the build folder")
    if not shutil.which("gnuplot"):
        sys.exit("limit-guide.py: gnuplot is needed to draw the picture "
                 "(Debian: apt-get install gnuplot-nox)")
    with tempfile.TemporaryDirectory() as work:
        loud = [(f"{f} Hz", f, [tone(f, 100, p) for p in PHASES])
                for f in TONES]
        quiet = [(f"{f} Hz", [tone(f, 50, p) for p in PHASES])
                 for f in (250, 1000)]
        loud_speech, quiet_speech = speech(work, -2), speech(work, -8)
        if loud_speech is None:
            print("espeak-ng or sox not found: no speech in this run")
        else:
            loud.append(("speech", 0, [loud_speech]))
            quiet.append(("speech", [quiet_speech]))
        curves = guide(program, work, loud)
        factor_table(program, work, quiet)
        recipes(program, work, [(f"1000 Hz", quiet[1][1][0])] + (
            [("speech", quiet_speech)] if quiet_speech else []), quiet[1][1])
        block_ends(program, work)
        draw(work, curves, os.path.join(root, "docs", "limit-guide.png"))
    print("wrote docs/limit-guide.png")


if __name__ == "__main__":
    main()
