#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs the ones named (all when none).
# Each benchmark repeats its runs and interleaves them (benchmarks/support) and
# prints its ratios as the median of the paired repetitions with their range.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build=${RELLIX_BENCH_BUILD_DIR:-$root/build/bench}
bash "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DRELLIX_BUILD_TESTS=OFF -DRELLIX_BUILD_BENCHMARKS=ON
shopt -s nullglob
for bin in "$build"/benchmarks/*/bench_*; do
  name=$(basename "$bin")
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    echo "== $name"
    case "$name" in
      # Single-threaded codec work: one core, the last one, away from where
      # the system tends to put interrupts.
      bench_protobuf) taskset -c "$(($(nproc) - 1))" "$bin" ;;
      *) "$bin" ;;
    esac
  fi
done
