#!/usr/bin/env bash
# The page's mend of clicks measured against a declicker: for each sound of
# the tests whose clean copy is known (web/tests/clean_sounds.mjs, with
# clicks one, two and three samples wide placed one in about 500), the true
# SNR against the clean sound of
#   - the mend of clicks after plim at factor 1 and limit 255 (the file as
#     it was), 1 pass for one-sample clicks and 12 for wider ones, written
#     with plim and plim-splice by the command lines the page shows;
#   - the best setting of plim without it (one run at factor 1 or 0.5 at
#     limits 0 to 255, with and without the blocks' last bytes mended);
#   - the setting the page's "Find a setting" sets at the level wanted
#     100%, the mend of clicks in its search (its download, from the page
#     in PLIM_PAGE, by default build-web/plim.html, in Chromium);
#   - ffmpeg's adeclick at its defaults, its output brought back to 8 bits
#     at the same level.
# Installs Debian's ffmpeg where it is missing (as root, apt-get), and needs
# espeak-ng and SoX for the speech (as the page's tests do).
#
# Usage: bench/declick.sh [BUILD]   (default build: plim and plim-splice)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
if ! command -v ffmpeg > /dev/null; then
  apt-get install -y ffmpeg > /dev/null
fi
PLIM_PAGE="${PLIM_PAGE:-$root/build-web/plim.html}" PLIM_BINARY="$build/plim" PLIM_SPLICE="$build/plim-splice" node "$root/bench/declick.mjs"
