#!/bin/sh
# Draws the seven button bitmaps and the window icon into this folder, then
# reads every file back with ImageMagick and fails if a size or depth is wrong
# or if a picture holds one of the greys that the image loader swaps for the
# system's 3-D colours (128,128,128 / 192,192,192 / 223,223,223).
# Needs python3, imagemagick, fonts-liberation and fonts-dejavu-core.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/draw_images.py" "$here"

status=0
check() {
  file=$1 want=$2
  got=$(identify -format '%wx%h ' "$here/$file" 2>/dev/null | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    echo "$file: size $got, expected $want" >&2
    status=1
  fi
  greys=$(convert "$here/$file" -alpha off -unique-colors -depth 8 txt:- |
    grep -E 'srgb\((128,128,128|192,192,192|223,223,223)\)|#(808080|C0C0C0|DFDFDF) ' || true)
  if [ -n "$greys" ]; then
    echo "$file holds a system grey:" >&2
    echo "$greys" >&2
    status=1
  fi
}

check direction.bmp 90x20
check address_up.bmp 15x14
check address_down.bmp 15x14
check stop.bmp 40x40
check start.bmp 105x20
check exit.bmp 65x20
check internet.bmp 65x20
check panel.ico 32x32

# The stored bit depths: 4 bits with a palette, 24 bits for the two arrows.
for f in direction stop start exit internet; do
  bits=$(od -An -tu2 -j28 -N2 "$here/$f.bmp" | tr -d ' ')
  [ "$bits" = 4 ] || { echo "$f.bmp: $bits bits per pixel, expected 4" >&2; status=1; }
done
for f in address_up address_down; do
  bits=$(od -An -tu2 -j28 -N2 "$here/$f.bmp" | tr -d ' ')
  [ "$bits" = 24 ] || { echo "$f.bmp: $bits bits per pixel, expected 24" >&2; status=1; }
done
bits=$(od -An -tu2 -j36 -N2 "$here/panel.ico" | tr -d ' ')
[ "$bits" = 4 ] || { echo "panel.ico: $bits bits per pixel, expected 4" >&2; status=1; }

exit $status
