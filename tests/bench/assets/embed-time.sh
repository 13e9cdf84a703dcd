#!/usr/bin/env bash
# Build time of a page with one 6 MiB script, as the page generator sees it: the first run
# (nothing cached), a run with nothing changed, a run after a small file changed, and another
# program embedding the same page with the shared cache. Run after building the generator:
#   ninja -C <build> quilva_embed_assets
#   tests/bench/assets/embed-time.sh <build>
set -euo pipefail
build="${1:?usage: embed-time.sh <build folder>}"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
tool="$build/tools/embed-assets/quilva_embed_assets"
icon="$root/quilva-shell/context/icon.ico"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/page"
cp "$root/tests/bench/startup/pages/big-asset/index.html" "$root/tests/bench/startup/pages/big-asset/main.js" "$work/page/"
sh "$root/tests/bench/startup/make-big-script.sh" "$work/page/big.js" 6291456
run() {
  local label="$1" out="$2"
  local start end
  start=$(date +%s.%N)
  "$tool" --page "$work/page" --out "$out" --icon-fallback "$icon" --cache "$work/cache" >/dev/null
  end=$(date +%s.%N)
  printf '%-44s %8.2f s\n' "$label" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}
run "first run, nothing cached" "$work/a/embedded_assets.cpp"
run "nothing changed" "$work/a/embedded_assets.cpp"
echo "// changed" >> "$work/page/main.js"
run "a small file changed" "$work/a/embedded_assets.cpp"
run "another program, same page, shared cache" "$work/b/embedded_assets.cpp"
