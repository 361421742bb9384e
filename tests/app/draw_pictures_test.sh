#!/bin/sh
# draw.py remakes the committed pictures byte for byte: run in a folder of its
# own, every XPM source and the PNG icon it writes equal those beside it in
# the tree (its PNG leaves out the time chunks, its colours are reduced
# without dithering, so nothing varies between runs).
set -eu
images="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$images/draw.py" "$work/"
python3 "$work/draw.py" >/dev/null
status=0
for made in "$work"/*.xpm "$work"/*.png; do
  name=$(basename "$made")
  if ! cmp -s "$made" "$images/$name"; then
    echo "draw.py makes a different $name"
    status=1
  fi
done
exit $status
