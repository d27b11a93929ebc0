#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# with AddressSanitizer (leak checks on), and with ThreadSanitizer and
# UndefinedBehaviorSanitizer, each in a build folder of its own (the first
# two cannot be in one binary; the third costs the compiler far less beside
# ThreadSanitizer than beside AddressSanitizer). Arguments go to every ctest
# run (e.g. -R Fetcher).
#
#   RELLIX_TEST_SANITIZERS  which halves, in order (default "thread address")
#   RELLIX_TEST_BUILD_DIR   the AddressSanitizer build (default build/test)
#   RELLIX_TSAN_BUILD_DIR   the ThreadSanitizer build (default build/test-tsan)
#   RELLIX_JOBS             build jobs (default: from cores and free memory)
#   RELLIX_WERROR           warnings in our code are errors (default ON)
#   RELLIX_UNITY_BUILD      compile each component in batches (default ON)
#
# The order: the first half is built; the next half is built while the
# first one's tests run, at the lowest scheduling class, so that it takes
# only the cores the tests leave idle (they mostly wait on their peers);
# then the next half's tests. ThreadSanitizer's half goes first: its
# tests, slower and waiting more on their peers, leave far more of the
# machine to the other half's build than AddressSanitizer's would. The
# tests that measure real-time threads (label realtime) run last, with
# nothing else on the machine but the other half's.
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

read -r -a halves <<< "${RELLIX_TEST_SANITIZERS:-thread address}"
declare -A buildDir buildSeconds testSeconds jobsOf result
for sanitizer in "${halves[@]}"; do
  case $sanitizer in
    address) buildDir[$sanitizer]=${RELLIX_TEST_BUILD_DIR:-$root/build/test} ;;
    thread) buildDir[$sanitizer]=${RELLIX_TSAN_BUILD_DIR:-$root/build/test-tsan} ;;
    *) echo "run-tests: unknown sanitizer '$sanitizer' (address or thread)" >&2; exit 2 ;;
  esac
  testSeconds[$sanitizer]=0
  result[$sanitizer]=passed
done

# build <sanitizer>: configures and builds its half.
build() {
  local sanitizer=$1 flags
  case $sanitizer in
    address) flags=(-DRELLIX_SANITIZE=ON -DRELLIX_TSAN=OFF -DRELLIX_UBSAN=OFF) ;;
    thread) flags=(-DRELLIX_SANITIZE=OFF -DRELLIX_TSAN=ON -DRELLIX_UBSAN=ON) ;;
  esac
  # Warnings in our code are errors here (RELLIX_WERROR=OFF to look past them).
  # Line tables are all a sanitizer's report and a failed check need; the
  # full debug information would double the size of every test binary.
  bash "$root/tools/build.sh" "${buildDir[$sanitizer]}" -DCMAKE_BUILD_TYPE=Debug -DRELLIX_BUILD_TESTS=ON \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DRELLIX_WERROR="${RELLIX_WERROR:-ON}" -DRELLIX_UNITY_BUILD="${RELLIX_UNITY_BUILD:-ON}" "${flags[@]}"
}

# CTest counts in half cores (a window test takes one, others two).
testJobs=$(( 2 * $(nproc) ))

# failureExcerpt <build folder> <test>: the test's failure lines, each
# with a few after it, from the last run's log; 30 lines at most, each cut
# at 240 characters.
failureExcerpt() {
  awk -v name="$2" '
    index($0, " Test: " name) && substr($0, index($0, " Test: " name) + 7) == name { test = 1; next }
    test && !inside && /^Output:/ { getline; inside = 1; next }
    inside && /^<end of output>/ { exit }
    inside && (/Failure|FAILED|ERROR: |Sanitizer|timed out|Timeout/) { after = 6 }
    inside && after > 0 { print substr($0, 1, 240); after--; if (++n >= 30) exit }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
}

# runTests <sanitizer> <what> <ctest selection...>: one ctest run of a half.
failedTests=()
runTests() {
  local sanitizer=$1 what=$2; shift 2
  local dir=${buildDir[$sanitizer]} start
  start=$(date +%s)
  echo "== $sanitizer sanitizer: running the $what tests"
  # CTest starts the tests that took longest before first, so that they do
  # not all fall into the run's last minutes; a new build folder has no
  # times of its own yet and takes them from the list kept beside this
  # script (tools/update-test-costs.sh writes it from a run).
  local costs=$dir/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/tools/test-costs.txt" "$costs"
  fi
  if ! (cd "$dir" && ctest --output-on-failure --parallel "$testJobs" --timeout 300 "$@" "${ctestArgs[@]}"); then
    result[$sanitizer]=FAILED
    # The failed names again, so that they stand in the last lines of a long log.
    if [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
      failedTests+=("$sanitizer ($what):")
      while IFS= read -r line; do
        failedTests+=("  $line")
        # And the first lines of what it reported, which a long log's
        # tail would otherwise not show.
        while IFS= read -r said; do failedTests+=("    $said"); done < <(failureExcerpt "$dir" "${line#*:}")
      done < "$dir/Testing/Temporary/LastTestsFailed.log"
    fi
  fi
  testSeconds[$sanitizer]=$(( ${testSeconds[$sanitizer]} + $(date +%s) - start ))
}

# What a half leaves out: a test that cannot run under ThreadSanitizer
# carries the label no-tsan and is left out of that half rather than
# skipped, so that a skip always means something is missing.
mainTests() { [ "$1" = thread ] && echo '^(realtime|no-tsan)$' || echo '^realtime$'; }
runRealtimeTests() {
  if [ "$1" = thread ]; then
    runTests "$1" realtime -L '^realtime$' -LE '^no-tsan$'
  else
    runTests "$1" realtime -L '^realtime$'
  fi
}
ctestArgs=("$@")

# The next half builds beside the tests only where memory holds both and
# the disk another half as large as this one; otherwise after them (and
# the disk may need this half's folder gone).
diskHoldsAnother() {
  local used_kb free_kb
  used_kb=$(du -sk "${buildDir[$1]}" | cut -f1)
  free_kb=$(df -Pk "${buildDir[$1]}" | awk 'NR == 2 {print $4}')
  [ "$free_kb" -ge "$used_kb" ]
}
enoughForBoth() {
  diskHoldsAnother "$1" && [ "$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)" -ge $(( 12 * 1024 * 1024 )) ]
}

first=${halves[0]}
start=$(date +%s)
echo "== $first sanitizer: building into ${buildDir[$first]}"
build "$first"
buildSeconds[$first]=$(( $(date +%s) - start ))
jobsOf[$first]=$(cat "${buildDir[$first]}/build-jobs.txt")

realtimeLeft=()
for ((i = 0; i < ${#halves[@]}; i++)); do
  sanitizer=${halves[$i]}
  next=${halves[$((i + 1))]:-}
  buildPid=
  if [ -n "$next" ] && enoughForBoth "$sanitizer"; then
    # Beside the tests, the build keeps 8 GB free for them.
    avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
    by_memory=$(( (avail_kb - 8 * 1024 * 1024) / (1200 * 1024) ))
    [ "$by_memory" -ge 1 ] || by_memory=1
    backgroundJobs=${RELLIX_JOBS:-$(( $(nproc) < by_memory ? $(nproc) : by_memory ))}
    log=$(mktemp "${TMPDIR:-/tmp}/rellix-build-$next.XXXXXX")
    echo "== $next sanitizer: building into ${buildDir[$next]} beside the $sanitizer tests (log: $log)"
    nextStart=$(date +%s)
    (
      # The idle class where the system allows it, and the lowest priority
      # either way; what the build starts inherits both.
      renice -n 19 -p $BASHPID > /dev/null 2>&1 || true
      chrt --idle -p 0 $BASHPID > /dev/null 2>&1 || true
      status=0
      RELLIX_JOBS=$backgroundJobs build "$next" > "$log" 2>&1 || status=$?
      echo "$status" > "$log.status"
      date +%s > "$log.end"
    ) &
    buildPid=$!
  fi
  runTests "$sanitizer" main -LE "$(mainTests "$sanitizer")"
  if [ -n "$next" ] && [ -z "$buildPid" ]; then
    # Alone: this half's real-time tests now, since its folder may go.
    runRealtimeTests "$sanitizer"
  else
    realtimeLeft+=("$sanitizer")
  fi
  if [ -n "$next" ]; then
    if [ -n "$buildPid" ]; then
      wait "$buildPid" || true
      echo "== $next sanitizer: its build's output"
      cat "$log"
      buildSeconds[$next]=$(( $(cat "$log.end") - nextStart ))
      status=$(cat "$log.status")
      rm -f "$log" "$log.status" "$log.end"
      [ "$status" -eq 0 ] || { echo "run-tests: the $next build failed" >&2; exit 1; }
    else
      if ! diskHoldsAnother "$sanitizer"; then
        echo "== $sanitizer sanitizer: removing ${buildDir[$sanitizer]} to leave room for the $next half"
        rm -rf "${buildDir[$sanitizer]}"
      fi
      nextStart=$(date +%s)
      echo "== $next sanitizer: building into ${buildDir[$next]}"
      build "$next"
      buildSeconds[$next]=$(( $(date +%s) - nextStart ))
    fi
    jobsOf[$next]=$(cat "${buildDir[$next]}/build-jobs.txt")
  fi
done
# Both halves' real-time tests at once: one test of each beside the other,
# a few cores in all, leaves their threads the rest of the machine.
realtimeLogs=()
for sanitizer in "${realtimeLeft[@]}"; do
  log=$(mktemp "${TMPDIR:-/tmp}/rellix-realtime-$sanitizer.XXXXXX")
  realtimeLogs+=("$log")
  ( before=${#failedTests[@]}
    runRealtimeTests "$sanitizer" > "$log" 2>&1
    { echo "${testSeconds[$sanitizer]}"; echo "${result[$sanitizer]}"
      [ ${#failedTests[@]} -eq "$before" ] || printf '%s\n' "${failedTests[@]:$before}"; } > "$log.result" ) &
done
wait
i=0
for sanitizer in "${realtimeLeft[@]}"; do
  log=${realtimeLogs[$i]}; i=$((i + 1))
  cat "$log"
  { read -r seconds; read -r outcome; mapfile -t failures; } < "$log.result"
  testSeconds[$sanitizer]=$seconds
  result[$sanitizer]=$outcome
  failedTests+=("${failures[@]}")
  rm -f "$log" "$log.result"
done

# Every run's time on record, in the last lines of its log.
uptimeNow=$(uptime)
failed=()
for sanitizer in "${halves[@]}"; do
  printf 'run-tests: %-7s build %5d s, tests %5d s, %s jobs, %s half-core test slots, %s\n' "$sanitizer" \
    "${buildSeconds[$sanitizer]}" "${testSeconds[$sanitizer]}" "${jobsOf[$sanitizer]}" "$testJobs" "${result[$sanitizer]}"
  [ "${result[$sanitizer]}" = passed ] || failed+=("$sanitizer")
done
echo "run-tests: $(nproc) cores, $(( $(date +%s) - start )) s in all, load ${uptimeNow##*load average: }"
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-tests: failures under the ${failed[*]} sanitizer(s)" >&2
  [ ${#failedTests[@]} -eq 0 ] || printf '%s\n' "${failedTests[@]}" >&2
  exit 1
fi
