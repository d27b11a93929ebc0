#!/bin/sh
# Makes the README's pictures (docs/screens/*.png) from the screen tour:
# runs `rellix --headless --screenshot` into a scratch folder and keeps a
# handful of its 568-point screens at one pixel per point in 64 colours, so
# that the files stay small. Run it after a change to what those screens
# draw and commit the pictures with the change.
#
#   tools/make-readme-screens.sh [build-folder]     (default: build/test)
#
# Needs ImageMagick's convert (tools/packages.txt).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
binary="$build/RellixApp/Source/rellix"
[ -x "$binary" ] || { echo "no $binary: build the rellix target first" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ASAN_OPTIONS=detect_leaks=0 "$binary" --headless --screenshot "$scratch/tour" >/dev/null
mkdir -p "$root/docs/screens"
for screen in typing group-settings invitation toast-and-call-bar; do
  shot=$(ls "$scratch/tour/"*"-$screen-568.png")
  convert "$shot" -resize 50% -colors 64 "PNG8:$root/docs/screens/$screen.png"
done
ls -l "$root/docs/screens"
