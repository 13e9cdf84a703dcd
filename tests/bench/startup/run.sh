#!/usr/bin/env bash
# Builds the start-up benchmark (Release) and runs it: N start-ups of each program, medians,
# then the bridge round trip and the memory at rest.
#
#   tests/bench/startup/run.sh [runs]    (default 15; build folder build/bench)
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${QUILVA_BENCH_BUILD:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILVA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_startup
exec "$build/tests/bench/startup/bench_startup" "${1:-15}"
