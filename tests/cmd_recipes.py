#!/usr/bin/env python3
"""Runs the documents' recipes for Windows' cmd (each code block of
README.md or docs/*.md after a line "<!-- cmd recipe -->") with a Windows
plim.exe under Wine's cmd, one line at a time, in a fresh folder holding
plim.exe, in.u8 and answers.txt (the three answers and a CR LF, as a
Windows editor saves them). A block passes
when every line exits with 0 and says nothing on standard error, and
out.u8 then has in.u8's length.

Usage: tests/cmd_recipes.py PLIM_EXE [ROOT]   (ROOT: the repository,
default this script's parent folder)
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from doc_recipes import (documents, program_and_root,  # noqa: E402
                         readme_blocks, tone_with_clicks)


def run_block(plim_exe, block):
    """Runs one block; returns why it failed, or None."""
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(plim_exe, os.path.join(folder, "plim.exe"))
        with open(os.path.join(folder, "in.u8"), "wb") as f:
            f.write(tone_with_clicks(30000, 1))
        with open(os.path.join(folder, "answers.txt"), "wb") as f:
            f.write(b"0.7 10 1\r\n")
        env = dict(os.environ, WINEDEBUG="-all")
        for line in block.splitlines():
            if os.path.exists(os.path.join(folder, "out.u8")):
                os.remove(os.path.join(folder, "out.u8"))
            done = subprocess.run(["wine", "cmd", "/c", line], cwd=folder,
                                  env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=120)
            if done.returncode != 0 or done.stderr:
                return "%s: exit %d, standard error: %s" % (
                    line, done.returncode,
                    done.stderr.decode(errors="replace"))
            out = os.path.join(folder, "out.u8")
            if (not os.path.exists(out) or os.path.getsize(out) !=
                    os.path.getsize(os.path.join(folder, "in.u8"))):
                return "%s: out.u8 is not the input's length" % line
    return None


def main():
    plim_exe, root = program_and_root(__doc__)
    blocks = [(where, code) for where, text in documents(root)
              for _, code in readme_blocks(text, "cmd recipe")]
    failed = 0
    for where, block in blocks:
        why = run_block(plim_exe, block)
        print("%-5s %s: %s%s" % ("FAIL" if why else "ok", where,
                                 block.splitlines()[0],
                                 " (" + why + ")" if why else ""))
        failed += why is not None
    print("%d passed, %d failed" % (len(blocks) - failed, failed))
    return 1 if failed or not blocks else 0


if __name__ == "__main__":
    sys.exit(main())
