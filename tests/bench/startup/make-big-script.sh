#!/bin/sh
# Writes a script of about $2 bytes to $1 that compresses like real bundled code: names and
# numbers vary, so Brotli cannot fold it into a few repeats.
exec awk -v size="$2" 'BEGIN {
  for (n = 0; written < size; n++) {
    a = (n * 7919) % 104729; b = (n * 104723) % 7907
    line = sprintf("export function handler_%d_%d(event, state) { const v%d = state.items[%d %% state.items.length] ?? %d; if (event.kind === \"k%d\") return { ...state, total: state.total + v%d * %d }; return state; }", n, a, b, a, b, b, b, n)
    print line
    written += length(line) + 1
  }
}' > "$1"
