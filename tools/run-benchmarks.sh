#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs the ones named (all when none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build=${RELLIX_BENCH_BUILD_DIR:-$root/build/bench}
bash "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DRELLIX_BUILD_TESTS=OFF -DRELLIX_BUILD_BENCHMARKS=ON
shopt -s nullglob
for bin in "$build"/benchmarks/*/bench_*; do
  name=$(basename "$bin")
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    echo "== $name"; "$bin"
  fi
done
