#!/usr/bin/env bash
# tools/build.sh <build-dir> [extra cmake arguments...]
# Configures (once) and builds the tree into <build-dir>.
#
# The job count is the smaller of the cores and what the free memory holds at
# RELLIX_JOB_MEMORY_MB per compile (a sanitizer build of our larger units
# takes close to 1 GB; the machine has no swap, so running out means the
# out-of-memory killer, not a slow build). RELLIX_JOBS overrides it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift

jobs=${RELLIX_JOBS:-}
if [ -z "$jobs" ]; then
  cores=$(nproc)
  avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  budget_kb=$(( ${RELLIX_JOB_MEMORY_MB:-1200} * 1024 ))
  by_memory=$(( avail_kb / budget_kb ))
  [ "$by_memory" -ge 1 ] || by_memory=1
  jobs=$(( cores < by_memory ? cores : by_memory ))
fi
# The generated API units and other heavy ones share a smaller pool.
heavy=${RELLIX_HEAVY_JOBS:-$(( jobs > 2 ? jobs / 2 : 1 ))}
echo "build: $jobs jobs ($heavy for heavy units) into $dir"

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DRELLIX_HEAVY_JOBS="$heavy" "$@"
else
  cmake -S "$root" -B "$dir" -DRELLIX_HEAVY_JOBS="$heavy" "$@" >/dev/null
fi
# The count on record beside the build (tools/run-tests.sh reports it).
echo "$jobs" > "$dir/build-jobs.txt"
cmake --build "$dir" --parallel "$jobs"
