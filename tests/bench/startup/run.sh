#!/usr/bin/env bash
# Builds the start-up benchmark (Release) and runs it: start-up of the three programs over
# interleaved rounds, their cost at rest, the bridge round trip, then serving a large asset.
#
#   tests/bench/startup/run.sh [rounds] [quiet seconds] [sections]
#   (defaults 30, 30 and all of startup,rest,round-trip,large-asset; build folder build/bench)
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${QUILVA_BENCH_BUILD:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILVA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_startup bench_big_asset_shell bench_big_asset_decode
exec "$build/tests/bench/startup/bench_startup" "${1:-30}" "${2:-30}" "${3:-startup,rest,round-trip,large-asset}"
