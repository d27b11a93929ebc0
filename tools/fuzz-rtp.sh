#!/bin/bash
# Builds the RTP, RTCP and video (VP8 descriptor, RED and FEC) fuzzers and
# the video SDK's header-extension and feedback fuzzers with clang (libFuzzer, ASan, UBSan) and runs each in turn
# over a copy of its seed corpus. Inputs that make one fail land in the
# build's artifact folder; copy them to the target's corpus folder
# (tests/ostra/modules/rtp_rtcp/fuzz-corpus/<target>/,
# tests/Vyr/MediaPayload/fuzz-corpus/extension/ or
# tests/Vyr/Rtp/fuzz-corpus/feedback/ or tests/Vyr/Rtp/fuzz-corpus/compound/ or
# tests/Vyr/Video/H264/PlugIn/Client/fuzz-corpus/frontend/) so the test suite replays them.
#   tools/fuzz-rtp.sh [seconds per target] [target ...]
#   (default 120; targets rtp, rtcp, video, vyr_extension, vyr_feedback, vyr_compound, vyr_h264_frontend;
#   default rtp, rtcp and video)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/rtp-fuzz"
seconds="${1:-120}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(rtp rtcp video)
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRELLIX_SANITIZE=ON -DRELLIX_FUZZ=ON -DRELLIX_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
for target in "${targets[@]}"; do
  cmake --build "$build" --target "fuzz_$target" -j3
done
status=0
for target in "${targets[@]}"; do
  case "$target" in
    vyr_extension) seeds="tests/Vyr/MediaPayload/fuzz-corpus/extension" binary="tests/Vyr/MediaPayload" ;;
    vyr_feedback) seeds="tests/Vyr/Rtp/fuzz-corpus/feedback" binary="tests/Vyr/Rtp" ;;
    vyr_compound) seeds="tests/Vyr/Rtp/fuzz-corpus/compound" binary="tests/Vyr/Rtp" ;;
    vyr_h264_frontend) seeds="tests/Vyr/Video/H264/PlugIn/Client/fuzz-corpus/frontend" binary="tests/Vyr/Video/H264/PlugIn/Client" ;;
    *) seeds="tests/ostra/modules/rtp_rtcp/fuzz-corpus/$target" binary="tests/ostra/modules/rtp_rtcp" ;;
  esac
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$here/$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_$target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$build/$binary/fuzz_$target" \
    -max_total_time="$seconds" -max_len=1500 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$artifacts/" "$corpus" || status=1
done
exit $status
