#!/usr/bin/env bash
# Writes tools/test-costs.txt, the test times a new build folder's first
# run is ordered by, from the times a finished run in <build> recorded:
# the tests of half a second or more, one "<name> 1 <seconds>" line each.
# Names with spaces (a parameter's description) are left out: CTest's
# reader splits at spaces.
#
#   bash tools/update-test-costs.sh [build]   (default build/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-$root/build/test}/Testing/Temporary/CTestCostData.txt
[ -s "$data" ] || { echo "update-test-costs: no times in $data; run the tests there first" >&2; exit 1; }
awk '$0 == "---" { exit } NF == 3 && $3 >= 0.5 { printf "%s 1 %.1f\n", $1, $3 }' "$data" | LC_ALL=C sort > "$root/tools/test-costs.txt"
echo "update-test-costs: $(wc -l < "$root/tools/test-costs.txt") tests in tools/test-costs.txt"
