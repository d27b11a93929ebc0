#!/bin/bash
# Builds the protocol-buffer parser fuzzer with clang (libFuzzer, ASan, UBSan)
# and runs it. Inputs that make it fail are kept in the build's artifact
# folder; copy them to tests/ProtocolBuffers/fuzz-regressions/ so the test
# suite keeps them.
#   tools/fuzz-protobuf.sh [seconds]   (default 300)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-fuzz"
seconds="${1:-300}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRELLIX_SANITIZE=ON -DRELLIX_FUZZ=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target fuzz_protobuf_parser -j"$(nproc)"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
cp -n "$here"/tests/ProtocolBuffers/fuzz-regressions/* "$corpus"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 "$build/tests/ProtocolBuffers/fuzz_protobuf_parser" \
  -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$artifacts/" "$corpus"
