#!/usr/bin/env python3
"""Keeps the documents true: runs every shell recipe of README.md and
docs/*.md (each code block after a line "<!-- recipe -->") and every
example of plim.1's EXAMPLES, as written, with the built plim first on the
PATH, in a fresh folder holding the files the recipe names (in.u8, a mono
or stereo in.wav, a few .u8 files). A recipe passes when it exits with 0
and says nothing on standard error; one marked "<!-- recipe: progress on
standard error -->" (GNU parallel's progress bar) may write there. Then
the sample dialogue (the code block after "<!-- dialogue: SIZE -->") is
compared with a real run at a terminal: plim on a SIZE-byte file in a
pseudo-terminal, each answer typed once its prompt has appeared, the
screen read back with its line ends as LF. Last, every link between the
documents (README.md, CONTRIBUTING.md, docs/*.md) must lead to a file of
the repository and, with a #fragment, to a heading of that document; and
every picture they show and every document the README links to must be in
packaging/documents.cmake, the one list of what the packages install
beside the README, so that the links hold there too.

A recipe that needs sox or GNU parallel is skipped, with the reason, where
that is missing;
the script then exits with 77 (CTest's "skipped") if nothing failed.

Usage: tests/doc_recipes.py PLIM [ROOT]   (ROOT: the repository, default
this script's parent folder)
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


def readme_blocks(text, marker):
    """The indented code blocks that follow a line `marker`, with the text
    after the marker's name: [(argument, code)]."""
    blocks = []
    lines = text.splitlines()
    for i, line in enumerate(lines):
        found = re.fullmatch(r"<!-- %s(?:: (.*))? -->" % marker, line.strip())
        if not found:
            continue
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        code = []
        while j < len(lines) and (lines[j].startswith("    ")
                                  or not lines[j].strip()):
            code.append(lines[j][4:])
            j += 1
        blocks.append((found.group(1), "\n".join(code).strip() + "\n"))
    return blocks


def documents(root):
    """The README and the documents beside it that hold recipes, README
    first: [(name relative to the repository, text)]."""
    names = ["README.md"] + sorted(
        os.path.join("docs", name)
        for name in os.listdir(os.path.join(root, "docs"))
        if name.endswith(".md"))
    found = []
    for name in names:
        with open(os.path.join(root, name)) as f:
            found.append((name, f.read()))
    return found


def heading_anchor(heading):
    """The fragment a Markdown viewer gives a heading: lower case, blanks as
    hyphens, punctuation but hyphens and underscores dropped."""
    words = re.sub(r"[^\w\- ]", "", heading.replace("`", "").strip().lower())
    return words.replace(" ", "-")


def links(text):
    """The targets of a Markdown text's links and pictures, outside code
    spans: [(is_picture, target)]."""
    prose = re.sub(r"`[^`]*`", "", text)
    return [(bang == "!", target) for bang, target in
            re.findall(r"(!?)\[[^\]]*\]\(([^)\s]+)\)", prose)]


def check_links(root, counts):
    """Follows every link between the documents to its file and heading;
    checks that the pictures shown and the documents the README links to
    are among the files the packages install."""
    names = ["README.md", "CONTRIBUTING.md"] + [
        name for name, _ in documents(root)[1:]]
    with open(os.path.join(root, "packaging", "documents.cmake")) as f:
        installed = set(re.findall(r"[\w./-]+\.(?:md|png)", f.read()))
    faults = []
    total = 0
    for name in names:
        with open(os.path.join(root, name)) as f:
            text = f.read()
        for is_picture, target in links(text):
            if re.match(r"[a-z]+:", target):
                continue
            total += 1
            path, _, fragment = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(name), path)
                                    if path else name)
            if not os.path.isfile(os.path.join(root, file)):
                faults.append("%s: %s: no such file" % (name, target))
                continue
            if fragment:
                with open(os.path.join(root, file)) as f:
                    anchors = {heading_anchor(h) for h in re.findall(
                        r"^#+ (.*)$", f.read(), re.M)}
                if fragment not in anchors:
                    faults.append("%s: %s: no such heading" % (name, target))
            shipped = is_picture or (name == "README.md"
                                     and file.endswith(".md"))
            if shipped and file not in installed:
                faults.append("%s: %s: not in packaging/documents.cmake" %
                              (name, target))
    for fault in faults:
        print("FAIL  link %s" % fault)
    counts["FAIL"] += len(faults)
    if not faults:
        print("ok    %d links between the documents lead to their files and "
              "headings" % total)
        counts["ok"] += 1


def man_examples(text):
    """The .nf/.fi blocks of the man page's EXAMPLES, as shell text."""
    section = text.split(".SH EXAMPLES", 1)[1].split("\n.SH ", 1)[0]
    blocks = re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.S | re.M)
    return [b.replace("\\-", "-").replace("\\e", "\\") for b in blocks]


def tone_with_clicks(n, seed):
    """Raw 8-bit samples of a tone with a full-scale click every 400."""
    data = bytearray(128 + int(90 * ((i * (seed + 3)) % 64 - 32) / 32)
                     for i in range(n))
    for at in range(200, n, 400):
        data[at] = 255
    return bytes(data)


def make_fixtures(folder, recipe):
    """Writes what the recipe names into `folder`; returns a reason to skip
    it, or None."""
    with open(os.path.join(folder, "in.u8"), "wb") as f:
        f.write(tone_with_clicks(30000, 1))
    if re.search(r"\bparallel ", recipe) and not shutil.which("parallel"):
        return "GNU parallel is not installed"
    if "*.u8" in recipe:
        for i, name in enumerate(["a.u8", "with blank.u8", "-dash.u8"]):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(tone_with_clicks(5000 + i, i))
    if "in.wav" in recipe:
        if not shutil.which("sox"):
            return "sox is not installed"
        channels = ["sine 440", "sine 660"] if "remix 2" in recipe else [
            "sine 440"]
        subprocess.run(["sox", "-n", "-r", "22050", "-b", "16", "-c",
                        str(len(channels)), os.path.join(folder, "in.wav"),
                        "synth", "1"] + " ".join(channels).split(),
                       check=True)
    return None


def run_recipe(plim_dir, recipe, may_tell):
    """Runs one recipe; returns (outcome, detail) with outcome "ok", "skip"
    or "FAIL". With `may_tell`, what it writes on standard error is not a
    failure."""
    with tempfile.TemporaryDirectory() as folder:
        reason = make_fixtures(folder, recipe)
        if reason:
            return "skip", reason
        env = dict(os.environ, PATH=plim_dir + os.pathsep + os.environ["PATH"])
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", recipe],
                              cwd=folder, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        if done.returncode != 0 or (done.stderr and not may_tell):
            return "FAIL", "exit %d, standard error: %s" % (
                done.returncode, done.stderr.decode(errors="replace"))
        return "ok", ""


def typed_run(plim, size, answers):
    """plim on a `size`-byte file in a pseudo-terminal, each answer typed
    after its prompt; the screen, CR LF read as LF."""
    prompts = [b"Enter volume factor:  ",
               b"Enter spike limit (0=smoothest, 255=spikiest):  ",
               b"(file is 12 times the size of the input file.) "]
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "in.u8"), "wb") as f:
            f.write(tone_with_clicks(size, 2))
        pid, master = pty.fork()
        if pid == 0:
            os.chdir(folder)
            os.execv(plim, [plim, "in.u8", "out.u8"])
        screen = b""
        pending = list(zip(prompts, answers))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if pending and screen.endswith(pending[0][0]):
                os.write(master, pending.pop(0)[1].encode() + b"\n")
            ready, _, _ = select.select([master], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            screen += chunk
        os.waitpid(pid, 0)
        os.close(master)
        return screen.replace(b"\r\n", b"\n").decode()


def check_dialogue(plim, where, text, counts):
    """Compares a document's sample dialogue with a typed run."""
    for size, shown in readme_blocks(text, "dialogue"):
        answers = []
        for line in shown.splitlines():
            for prompt in ("Enter volume factor:  ",
                           "Enter spike limit (0=smoothest, 255=spikiest):  ",
                           "(file is 12 times the size of the input file.) "):
                if line.startswith(prompt):
                    answers.append(line[len(prompt):])
        screen = typed_run(plim, int(size), answers)
        if screen == shown:
            print("ok    the sample dialogue (%s bytes) is what a typed run "
                  "shows" % size)
            counts["ok"] += 1
        else:
            print("FAIL  the sample dialogue differs from a typed run:\n"
                  "--- %s\n%s--- typed run\n%s" % (where, shown, screen))
            counts["FAIL"] += 1


def program_and_root(usage):
    """The program and the repository named on the command line, the
    repository this script's parent folder by default; `usage` where the
    words are off."""
    if len(sys.argv) not in (2, 3):
        sys.exit(usage)
    root = sys.argv[2] if len(sys.argv) == 3 else os.path.dirname(
        os.path.dirname(os.path.realpath(__file__)))
    return os.path.realpath(sys.argv[1]), root


def main():
    plim, root = program_and_root(__doc__)
    texts = documents(root)
    with open(os.path.join(root, "plim.1")) as f:
        manual = f.read()
    recipes = [(where, code, note == "progress on standard error")
               for where, text in texts
               for note, code in readme_blocks(text, "recipe")]
    recipes += [("plim.1 EXAMPLES", code, False)
                for code in man_examples(manual)]
    # The recipes call plim by name: a folder holding only it goes first on
    # the PATH.
    counts = {"ok": 0, "skip": 0, "FAIL": 0}
    with tempfile.TemporaryDirectory() as bin_dir:
        os.symlink(plim, os.path.join(bin_dir, "plim"))
        for where, recipe, may_tell in recipes:
            outcome, detail = run_recipe(bin_dir, recipe, may_tell)
            counts[outcome] += 1
            first = recipe.splitlines()[0]
            print("%-5s %s: %s%s" % (outcome.lower() if outcome != "FAIL"
                                     else outcome, where, first,
                                     " (" + detail + ")" if detail else ""))
    for where, text in texts:
        check_dialogue(plim, where, text, counts)
    check_links(root, counts)
    print("%d passed, %d failed, %d skipped" % (
        counts["ok"], counts["FAIL"], counts["skip"]))
    if counts["FAIL"]:
        return 1
    return SKIPPED if counts["skip"] else 0


if __name__ == "__main__":
    sys.exit(main())
