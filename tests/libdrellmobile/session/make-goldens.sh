#!/bin/sh
# Rewrites the golden session stanzas from what the writers print now.
# Usage: tests/libdrellmobile/session/make-goldens.sh [build-dir]
# Read every changed file against the message's definition before committing
# it: a golden only guards what someone checked by hand.
set -eu
build=${1:-build/session}
cmake --build "$build" --target drell_session_tests --parallel 4
SESSION_GOLDEN_UPDATE=1 "$build/tests/libdrellmobile/session/drell_session_tests" \
  --gtest_filter='GoldenStanzaTest.*:-GoldenStanzaTest.DescriptionInfoIsRead'
