#!/bin/bash
# Builds the audio packet-decoder fuzzers (G.722, Opus, CELT, comfort-noise
# SID, iLBC, iSAC) with clang (libFuzzer, ASan, UBSan) and runs each in turn. Inputs that
# make one fail land in the build's artifact folder; copy them to
# tests/ostra/codecs/fuzz-regressions/<decoder>/ so the test suite replays them.
#   tools/fuzz-audio.sh [seconds per decoder] [decoder ...]   (default 180, all six)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/audio-fuzz"
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(g722 opus celt cng ilbc isac)
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRELLIX_SANITIZE=ON -DRELLIX_FUZZ=ON -DRELLIX_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
for target in "${targets[@]}"; do
  cmake --build "$build" --target "fuzz_audio_$target" -j4
done
status=0
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$here/tests/ostra/codecs/fuzz-regressions/$target"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_audio_$target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$build/tests/ostra/codecs/fuzz_audio_$target" \
    -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$artifacts/" "$corpus" || status=1
done
exit $status
