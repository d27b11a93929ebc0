#!/usr/bin/env bash
# Builds the benchmarks named in release mode and runs them (every one when
# none is named). The benchmarks that drive peers through the test fixtures (STUN,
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
# Only the benchmarks named are built when some are: the whole set is over
# a thousand steps, which a run of one benchmark need not wait for.
if [ $# -gt 0 ]; then
  named=""
  for target in $targets; do
    if printf '%s\n' "$@" | grep -qx "$(basename "$target")"; then named="$named $target"; fi
  done
  targets=$named
  if [ -z "$targets" ]; then
    echo "no benchmark named $* in $build" >&2
    exit 1
  fi
fi
# One benchmark that fails to build must not keep the others from running:
# build all that can be built, run those, and fail at the end.
build_status=0
# shellcheck disable=SC2086
ninja -C "$build" -j "$jobs" -k 0 $targets || build_status=1

load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }
# The last core this script may run on: under an inherited CPU mask
# (taskset -c 8-14) that is the mask's highest, not the machine's.
last=$(/usr/bin/python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
# Google Benchmark reports a run skipped with an error and still exits 0:
# such a run fails the script too.
run() {
  local out
  out=$(mktemp)
  local rc=0
  "$@" 2>&1 | tee "$out" || rc=1
  if grep -q 'ERROR OCCURRED' "$out"; then
    echo "$name: a benchmark stopped with an error" >&2
    rc=1
  fi
  rm -f "$out"
  return $rc
}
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
    bench_protobuf | bench_audio | bench_srtp) run taskset -c "$last" "$bin" || status=1 ;;
    # The fetcher pins its nginx to the last allowed core and itself to the others.
    *) run "$bin" || status=1 ;;
  esac
  load
done
exit $status
