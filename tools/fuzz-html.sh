#!/bin/bash
# Builds the localized-text markup fuzzer with clang (libFuzzer, ASan,
# UBSan) and runs it over a copy of the seed corpus. Inputs that make it
# fail land in the build's artifact folder; copy them to
# tests/Framework/Source/fuzz/corpus/ so that the fuzz build's test replays
# them.
#   tools/fuzz-html.sh [seconds]   (default 120)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/html-fuzz"
seconds="${1:-120}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRELLIX_SANITIZE=ON -DRELLIX_FUZZ=ON -DRELLIX_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target fuzz_html -j3
corpus="$build/fuzz-corpus/html"
artifacts="$build/fuzz-artifacts/html"
mkdir -p "$corpus" "$artifacts"
cp -n "$here/tests/Framework/Source/fuzz/corpus"/* "$corpus"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 "$build/tests/Framework/Source/fuzz_html" \
  -max_total_time="$seconds" -max_len=512 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$artifacts/" "$corpus"
