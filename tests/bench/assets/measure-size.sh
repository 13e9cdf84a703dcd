#!/usr/bin/env bash
# What the embedded page adds to the program: quilva-shell (the real page) next to the same
# program built with a one-file page (bench-shell-one-file-page), both stripped of symbols and
# debug data. Run after building both targets:
#   ninja -C <build> quilva-shell bench-shell-one-file-page
#   tests/bench/assets/measure-size.sh <build>
set -euo pipefail
build="${1:?usage: measure-size.sh <build folder>}"
with="$build/quilva-shell/quilva-shell"
without="$build/shells/bench-shell-one-file-page/bench-shell-one-file-page"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
strip -o "$tmp/with" "$with"
strip -o "$tmp/without" "$without"
size_of() { stat -c %s "$1"; }
rodata_of() { size -A "$1" | awk '$1 == ".rodata" { print $2 }'; }
printf '%-28s %12s %12s\n' "" "file bytes" ".rodata"
printf '%-28s %12s %12s\n' "with the page" "$(size_of "$tmp/with")" "$(rodata_of "$tmp/with")"
printf '%-28s %12s %12s\n' "with a one-file page" "$(size_of "$tmp/without")" "$(rodata_of "$tmp/without")"
printf '%-28s %12s %12s\n' "the page's table adds" "$(( $(size_of "$tmp/with") - $(size_of "$tmp/without") ))" \
  "$(( $(rodata_of "$tmp/with") - $(rodata_of "$tmp/without") ))"
page="$build/frontend/dist"
if [ -d "$page" ]; then
  printf 'page folder: %s files, %s bytes\n' "$(find -L "$page" -type f | wc -l)" \
    "$(find -L "$page" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')"
fi
