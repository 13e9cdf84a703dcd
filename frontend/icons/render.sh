#!/bin/sh
# Renders the icon set in frontend/public/ from the SVG sources in this folder. The outputs are
# committed: run this only after changing a source. Needs ImageMagick's convert with an SVG
# delegate (Debian: imagemagick and librsvg2-bin) and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../public"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Full-bleed variants of the mark: the platform masks (maskable) or rounds (touch icon) the
# square itself, so the drawing sits on an edge-to-edge background, shrunk into the safe zone.
body=$(sed -n '/<g id="q">/,/^  <\/g>$/p' "$here/mark.svg")
full_bleed() {
  offset=$(awk -v s="$1" 'BEGIN { printf "%.2f", 256 * (1 - s) }')
  printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">\n'
  printf '  <rect width="512" height="512" fill="#060D09"/>\n'
  printf '  <g transform="translate(%s %s) scale(%s)">\n%s\n  </g>\n</svg>\n' "$offset" "$offset" "$1" "$body"
}
full_bleed 0.70 > "$tmp/maskable.svg"
full_bleed 0.84 > "$tmp/touch.svg"

render() { # source size output
  convert -background none -density 384 "$1" -resize "$2x$2" -strip "PNG32:$3"
}

# Small sizes use the simplified mark: the scales turn to noise below 64 pixels.
for size in 16 32 48; do
  render "$here/mark-small.svg" "$size" "$out/favicon-$size.png"
done
# The .ico holds the three PNGs byte for byte. ImageMagick 6 would re-encode them as bitmaps,
# three times larger.
python3 - "$out/favicon.ico" "$out/favicon-16.png" "$out/favicon-32.png" "$out/favicon-48.png" <<'PY'
import struct, sys
out, pngs = sys.argv[1], [open(p, "rb").read() for p in sys.argv[2:]]
header = struct.pack("<HHH", 0, 1, len(pngs))
offset, entries = 6 + 16 * len(pngs), b""
for png in pngs:
    width, height = struct.unpack(">II", png[16:24])
    entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
open(out, "wb").write(header + entries + b"".join(pngs))
PY
render "$here/mark.svg" 192 "$out/icon-192.png"
render "$here/mark.svg" 512 "$out/icon-512.png"
render "$tmp/maskable.svg" 512 "$out/maskable-512.png"
render "$tmp/touch.svg" 180 "$out/apple-touch-icon.png"
cp "$here/mark-small.svg" "$out/favicon.svg"
