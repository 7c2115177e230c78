#!/usr/bin/env python3
"""Measures what a spike limit costs and what it buys, and draws
docs/limit-guide.png.

Test material at 8000 samples a second: loud tones (amplitude 100 of 127) at
250, 500, 1000 and 2000 Hz, and, where espeak-ng and sox are installed, real
speech. Each is written twice, clean and with full-scale one-sample clicks
every 400 samples. The built plim runs over both at factor 1 for every spike
limit from 0 to 127. For each limit it measures:

- level kept: the RMS of plim's output of the clean material against the
  RMS of the clean material itself (what the limit takes from the sound);
- click left: the largest difference between plim's outputs of the clicked
  and the clean material, against the height of the clicks (what is left of
  them, spread over their neighbours included).

It also measures, for each material, its largest natural step between
neighbouring samples and its largest distance from its neighbours' average,
the figure a limit is compared with. Everything is made here, without
randomness and without dither, so a second run draws the same picture.

Usage: docs/limit-guide.py [BUILD_DIR]   (default build; needs gnuplot)
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

RATE = 8000
SECONDS = 2
AMPLITUDE = 100
TONES = [250, 500, 1000, 2000]
CLICK_EVERY = 400
LIMITS = range(0, 128)
SPEECH = ("Spikes and clicks are gone, and the voice is still clear. "
          "Choose the limit from what the material needs.")


def tone(frequency):
    n = RATE * SECONDS
    return bytes(128 + round(AMPLITUDE * math.sin(2 * math.pi * frequency * i / RATE))
                 for i in range(n))


def speech(work):
    """Real speech as raw 8-bit samples, or None without espeak-ng and sox."""
    if not shutil.which("espeak-ng") or not shutil.which("sox"):
        return None
    wav = os.path.join(work, "speech.wav")
    raw = os.path.join(work, "speech-8k.u8")
    subprocess.run(["espeak-ng", "-w", wav, SPEECH], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["sox", "-D", wav, "-t", "u8", "-r", str(RATE), "-c", "1", raw,
                    "norm", "-2"], check=True)
    with open(raw, "rb") as f:
        return f.read()


def with_clicks(clean):
    clicked = bytearray(clean)
    for at in range(CLICK_EVERY // 2, len(clicked), CLICK_EVERY):
        clicked[at] = 255
    return bytes(clicked)


def plim(program, work, data, limit):
    """The bytes plim writes for `data` at factor 1 and the given limit."""
    source = os.path.join(work, "in.u8")
    target = os.path.join(work, "out.u8")
    with open(source, "wb") as f:
        f.write(data)
    subprocess.run([program, source, target], input=f"1\n{limit}\n0\n".encode(),
                   stdout=subprocess.DEVNULL, check=True)
    with open(target, "rb") as f:
        return f.read()


def rms(data):
    return math.sqrt(sum((b - 128) ** 2 for b in data) / len(data))


def largest_step(data):
    return max(abs(data[i + 1] - data[i]) for i in range(len(data) - 1))


def largest_curvature(data):
    """The largest distance of a sample from its neighbours' average."""
    return max(abs((data[i] - 128) - int(((data[i - 1] - 128) + (data[i + 1] - 128)) / 2))
               for i in range(1, len(data) - 1))


def measure(program, work, clean):
    clicked = with_clicks(clean)
    height = max(abs(a - b) for a, b in zip(clicked, clean))
    level = rms(clean)
    rows = []
    for limit in LIMITS:
        out_clean = plim(program, work, clean, limit)
        out_clicked = plim(program, work, clicked, limit)
        kept = rms(out_clean) / level
        left = max(abs(a - b) for a, b in zip(out_clicked, out_clean)) / height
        rows.append((limit, 100 * kept, 100 * left))
    return rows


def draw(work, names, out_png):
    plots_level = ", ".join(
        f'"{work}/{i}.dat" using 1:2 with lines lw 2 title "{name}"'
        for i, name in enumerate(names))
    plots_click = ", ".join(
        f'"{work}/{i}.dat" using 1:3 with lines lw 2 title "{name}"'
        for i, name in enumerate(names))
    script = f"""
set terminal pngcairo size 1400,520 font "DejaVu Sans,11"
set output "{out_png}"
set multiplot layout 1,2 title "plim at factor 1, 8000 samples a second, tones of amplitude 100"
set xrange [0:127]
set yrange [0:105]
set grid
set xlabel "spike limit"
set key bottom right
set title "level kept (RMS of the output / RMS of the input)"
set ylabel "%"
plot {plots_level}
set key top right
set title "click left (largest change a full-scale click still makes / its height)"
plot {plots_click}
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
    program = os.path.join(os.path.abspath(build), "plim")
    with tempfile.TemporaryDirectory() as work:
        materials = [(f"tone {f} Hz", tone(f)) for f in TONES]
        spoken = speech(work)
        if spoken is None:
            print("espeak-ng or sox not found: no speech in this run")
        else:
            materials.append(("speech (espeak-ng)", spoken))

        print(f"{'material':<20} {'step':>5} {'curve':>6}  "
              f"{'kept at 0':>9} {'kept at 10':>10} {'limit for 99%':>13} "
              f"{'click left there':>16}")
        for i, (name, clean) in enumerate(materials):
            rows = measure(program, work, clean)
            with open(os.path.join(work, f"{i}.dat"), "w") as f:
                for limit, kept, left in rows:
                    f.write(f"{limit} {kept:.3f} {left:.3f}\n")
            enough = next((r for r in rows if r[1] >= 99.0), None)
            print(f"{name:<20} {largest_step(clean):>5} {largest_curvature(clean):>6}  "
                  f"{rows[0][1]:>8.1f}% {rows[10][1]:>9.1f}% "
                  f"{enough[0] if enough else '-':>13} "
                  f"{(f'{enough[2]:.1f}%' if enough else '-'):>16}")
        draw(work, [name for name, _ in materials],
             os.path.join(root, "docs", "limit-guide.png"))
    print("wrote docs/limit-guide.png")


if __name__ == "__main__":
    main()
