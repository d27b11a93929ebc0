#!/usr/bin/env bash
# Builds every benchmark in release mode and runs the ones named (all when
# none). The benchmarks that drive peers through the test fixtures (STUN,
# transport, chat sync) need the test-support target, so the tree is
# configured with the tests on, but only the benchmarks and what they link are
# built. Each benchmark repeats its runs and interleaves them
# (benchmarks/support) and prints its ratios as the median of the paired
# repetitions with their range and the load they ran under; the machine's
# load is printed before and after each benchmark too. benchmarks/README.md
# says what each compares.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build=${RELLIX_BENCH_BUILD_DIR:-$root/build/bench}
jobs=${RELLIX_JOBS:-3}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRELLIX_BUILD_TESTS=ON \
    -DRELLIX_BUILD_BENCHMARKS=ON -DRELLIX_SANITIZE=OFF -DRELLIX_TSAN=OFF
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRELLIX_BUILD_TESTS=ON -DRELLIX_BUILD_BENCHMARKS=ON \
    -DRELLIX_SANITIZE=OFF -DRELLIX_TSAN=OFF >/dev/null
fi
targets=$(ninja -C "$build" -t targets all | sed -n 's|^\(benchmarks/[^:]*/bench_[A-Za-z0-9_]*\): .*|\1|p' | sort -u)
if [ -z "$targets" ]; then
  echo "no benchmark targets in $build" >&2
  exit 1
fi
# With names given, only those benchmarks are built.
if [ $# -gt 0 ]; then
  targets=$(for target in $targets; do printf '%s\n' "$@" | grep -qx "$(basename "$target")" && echo "$target"; done || true)
  if [ -z "$targets" ]; then
    echo "no benchmark named $*" >&2
    exit 1
  fi
fi
# One benchmark that fails to build must not keep the others from running:
# build all that can be built, run those, and fail at the end.
build_status=0
# shellcheck disable=SC2086
ninja -C "$build" -j "$jobs" -k 0 $targets || build_status=1

load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }
last=$(($(nproc) - 1))
status=$build_status
for target in $targets; do
  bin=$build/$target
  name=$(basename "$bin")
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  echo "== $name"
  if [ ! -x "$bin" ]; then
    echo "$name did not build" >&2
    status=1
    continue
  fi
  load
  case "$name" in
    # Single-threaded codec and transform work: one core, the last one, away
    # from where the system tends to put interrupts.
    bench_protobuf | bench_audio | bench_srtp) taskset -c "$last" "$bin" || status=1 ;;
    # The fetcher pins its nginx to the last core and itself to the others.
    *) "$bin" || status=1 ;;
  esac
  load
done
exit $status
