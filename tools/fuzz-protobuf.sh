#!/bin/bash
# Builds the protocol-buffer parser fuzzer with clang (libFuzzer, ASan, UBSan)
# and runs it. Inputs that make it fail are kept in the build's artifact
# folder; copy them to tests/ProtocolBuffers/fuzz-regressions/ so the test
# suite keeps them.
#   tools/fuzz-protobuf.sh [seconds]   (default 300)
# With --differential it instead feeds mutated inputs to our parser and to
# python3-protobuf (tests/ProtocolBuffers/differential) in batches for the
# given time and prints every disagreement that is not one we keep on
# purpose; such inputs are left in the build's differential/odd folder.
#   tools/fuzz-protobuf.sh --differential [seconds] [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--differential" ]; then
  seconds="${2:-600}"
  build="${3:-$here/build/fuzz-differential}"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target protobuf_differential_feed -j4
  work="$build/differential"
  mkdir -p "$work/pb2"
  protoc -I "$here/tests/ProtocolBuffers" --python_out="$work/pb2" "$here/tests/ProtocolBuffers/unittest.proto"
  end=$((SECONDS + seconds))
  seed=$(date +%s)
  status=0
  while [ $SECONDS -lt $end ]; do
    "$build/tests/ProtocolBuffers/protobuf_differential_feed" "$seed" 50000 "$work/batch.bin"
    echo "batch seed $seed"
    /usr/bin/python3 "$here/tests/ProtocolBuffers/differential/differential_check.py" "$work/pb2" \
      "$work/batch.bin" "$work/odd" 2>&1 | grep -v '^\[libprotobuf ERROR' || status=1
    seed=$((seed + 1))
  done
  rm -f "$work/batch.bin"
  exit $status
fi
build="$here/build-fuzz"
seconds="${1:-300}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRELLIX_SANITIZE=ON -DRELLIX_FUZZ=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target fuzz_protobuf_parser -j"${JOBS:-4}"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
cp -n "$here"/tests/ProtocolBuffers/fuzz-regressions/* "$corpus"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 "$build/tests/ProtocolBuffers/fuzz_protobuf_parser" \
  -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$artifacts/" "$corpus"
