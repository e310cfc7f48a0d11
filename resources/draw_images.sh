#!/bin/sh
# Draws the seven button bitmaps (each at 100 %, 150 % and 200 %) and the
# window icon (16 to 64 pixels) into this folder, then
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

# Each bitmap at 100 %, 150 % and 200 %: name, then its three sizes.
while read -r name one half two; do
  check "$name.bmp" "$one"
  check "${name}_150.bmp" "$half"
  check "${name}_200.bmp" "$two"
done <<'SIZES'
direction 90x20 135x30 180x40
address_up 15x14 22x21 30x28
address_down 15x14 22x21 30x28
stop 40x40 60x60 80x80
start 105x20 158x30 210x40
exit 65x20 98x30 130x40
internet 65x20 98x30 130x40
SIZES

# The icon: one image per size, in this order.
sizes=$(identify -format '%wx%h ' "$here/panel.ico")
[ "$sizes" = "16x16 24x24 32x32 48x48 64x64 " ] ||
  { echo "panel.ico: sizes $sizes, expected 16 24 32 48 64" >&2; status=1; }
check panel.ico 16x16

# The stored bit depths: 4 bits with a palette, 24 bits for the two arrows.
for f in direction stop start exit internet; do
  for ending in "" _150 _200; do
    bits=$(od -An -tu2 -j28 -N2 "$here/$f$ending.bmp" | tr -d ' ')
    [ "$bits" = 4 ] || { echo "$f$ending.bmp: $bits bits per pixel, expected 4" >&2; status=1; }
  done
done
for f in address_up address_down; do
  for ending in "" _150 _200; do
    bits=$(od -An -tu2 -j28 -N2 "$here/$f$ending.bmp" | tr -d ' ')
    [ "$bits" = 24 ] || { echo "$f$ending.bmp: $bits bits per pixel, expected 24" >&2; status=1; }
  done
done
# Every directory entry of the icon: 4 bits per pixel.
count=$(od -An -tu2 -j4 -N2 "$here/panel.ico" | tr -d ' ')
for i in $(seq 0 $((count - 1))); do
  bits=$(od -An -tu2 -j$((6 + 16 * i + 6)) -N2 "$here/panel.ico" | tr -d ' ')
  [ "$bits" = 4 ] || { echo "panel.ico image $i: $bits bits per pixel, expected 4" >&2; status=1; }
done

exit $status
