#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# with AddressSanitizer and UndefinedBehaviorSanitizer (leak checks on), and
# with ThreadSanitizer, each in a build folder of its own (the two cannot be
# in one binary). Arguments go to both ctest runs (e.g. -R Fetcher).
#
#   RELLIX_TEST_SANITIZERS  which runs, in order (default "address thread")
#   RELLIX_TEST_BUILD_DIR   the AddressSanitizer build (default build/test)
#   RELLIX_TSAN_BUILD_DIR   the ThreadSanitizer build (default build/test-tsan)
#   RELLIX_JOBS             build jobs (default: from cores and free memory)
#   RELLIX_WERROR           warnings in our code are errors (default ON)
#   RELLIX_UNITY_BUILD      compile each component in batches (default ON)
#
# The last lines give each half's build and test seconds and job counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A report fails its test through the exit code at the end (66), after the
# whole report is printed; the second stack shows where the other lock was taken.
# Reports from inside third-party code built without it are suppressed there.
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:exitcode=66:suppressions=$root/tools/tsan-suppressions.txt}

failed=()
failedTests=()
timings=()
for sanitizer in ${RELLIX_TEST_SANITIZERS:-address thread}; do
  case $sanitizer in
    address)
      build=${RELLIX_TEST_BUILD_DIR:-$root/build/test}
      flags=(-DRELLIX_SANITIZE=ON -DRELLIX_TSAN=OFF)
      leftOut=() ;;
    thread)
      build=${RELLIX_TSAN_BUILD_DIR:-$root/build/test-tsan}
      flags=(-DRELLIX_SANITIZE=OFF -DRELLIX_TSAN=ON)
      # A test that cannot run under ThreadSanitizer carries the label
      # no-tsan and is left out of this run rather than skipped, so that a
      # skip always means something is missing.
      leftOut=(-LE no-tsan) ;;
    *)
      echo "run-tests: unknown sanitizer '$sanitizer' (address or thread)" >&2; exit 2 ;;
  esac
  echo "== $sanitizer sanitizer: building into $build"
  start=$(date +%s)
  # Warnings in our code are errors here (RELLIX_WERROR=OFF to look past them).
  # Line tables are all a sanitizer's report and a failed check need; the
  # full debug information would double the size of every test binary.
  bash "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DRELLIX_BUILD_TESTS=ON \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DRELLIX_WERROR="${RELLIX_WERROR:-ON}" -DRELLIX_UNITY_BUILD="${RELLIX_UNITY_BUILD:-ON}" "${flags[@]}"
  built=$(date +%s)
  jobs=$(cat "$build/build-jobs.txt")
  testJobs=$(nproc)
  echo "== $sanitizer sanitizer: running the tests"
  # CTest starts the tests that took longest before first, so that they do
  # not all fall into the run's last minutes; a new build folder has no
  # times of its own yet and takes them from the list kept beside this
  # script (tools/update-test-costs.sh writes it from a run).
  costs=$build/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/tools/test-costs.txt" "$costs"
  fi
  if (cd "$build" && ctest --output-on-failure --parallel "$testJobs" --timeout 300 "${leftOut[@]}" "$@"); then
    result=passed
  else
    result=FAILED; failed+=("$sanitizer")
    # The failed names again, so that they stand in the last lines of a long log.
    if [ -f "$build/Testing/Temporary/LastTestsFailed.log" ]; then
      failedTests+=("$sanitizer:")
      while IFS= read -r line; do failedTests+=("  $line"); done < "$build/Testing/Temporary/LastTestsFailed.log"
    fi
  fi
  done_at=$(date +%s)
  echo "== $sanitizer sanitizer: $result (build $(( built - start )) s, tests $(( done_at - built )) s)"
  timings+=("$(printf 'run-tests: %-7s build %5d s, tests %5d s, %s jobs, %s tests at once, %s' \
    "$sanitizer" $(( built - start )) $(( done_at - built )) "$jobs" "$testJobs" "$result")")
  # Where the disk could not hold another half as large as this one beside
  # it, this half's folder goes before the next is built (its failures are
  # already listed above); a later run builds it again from the cache.
  used_kb=$(du -sk "$build" | cut -f1)
  free_kb=$(df -Pk "$build" | awk 'NR == 2 {print $4}')
  if [ "$free_kb" -lt $(( 2 * used_kb )) ]; then
    echo "== $sanitizer sanitizer: removing $build ($(( used_kb / 1048576 )) GB) to leave room, $(( free_kb / 1048576 )) GB free"
    rm -rf "$build"
  fi
done

# Every run's time on record, in the last lines of its log.
uptimeNow=$(uptime)
printf '%s\n' "${timings[@]}"
echo "run-tests: $(nproc) cores, load ${uptimeNow##*load average: }"
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-tests: failures under the ${failed[*]} sanitizer(s)" >&2
  [ ${#failedTests[@]} -eq 0 ] || printf '%s\n' "${failedTests[@]}" >&2
  exit 1
fi
