#!/usr/bin/env bash
# tools/update-test-costs.sh [build-dir...]
# Rewrites tools/test-costs.txt from the test times CTest recorded in the
# given build folders (default: the two halves of tools/run-tests.sh), the
# longer of a test's times where both ran it. Run it after a full run of the
# suite when tests were added or grew slower.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/test" "$root/build/test-tsan"
files=()
for dir in "$@"; do
  file=$dir/Testing/Temporary/CTestCostData.txt
  if [ -f "$file" ]; then files+=("$file"); else echo "update-test-costs: no times in $dir" >&2; fi
done
[ ${#files[@]} -gt 0 ] || exit 1
out=$root/tools/test-costs.txt
{
  cat <<'HEAD'
# Seconds a test takes, for the tests of 2 s or more under either sanitizer,
# written by tools/update-test-costs.sh from a full run of the suite.
# tools/run-tests.sh gives them to CTest in a build folder without times of
# its own, so that even a first run starts the longest tests first instead of
# leaving them to the end, when few others are left to run beside them.
HEAD
  awk '$1 == "---" { nextfile } NF == 3 && $3 + 0 > cost[$1] + 0 { cost[$1] = $3 }
       END { for (t in cost) if (cost[t] >= 2) printf "%.1f %s\n", cost[t], t }' "${files[@]}" | sort -k1,1nr -k2
} > "$out"
echo "update-test-costs: $(grep -vc '^#' "$out") tests in $out"
