#!/bin/sh
# Makes the golden PNGs of the screens' golden-image tests (the platform's in
# tests/Platform/UI/goldens/, the framework's controls and scripts in
# tests/Framework/Source/goldens/, the shell's launch alerts in
# tests/RellixApp/Source/Shell/goldens/ and the root page's in
# tests/RellixApp/Source/Root/goldens/, the notification and feedback pages'
# in tests/RellixApp/Source/Notifications/goldens/ and
# tests/RellixApp/Source/Feedback/goldens/, the screen tour's in
# tests/RellixApp/Source/Tour/goldens/) from the current renders. Run it after a
# deliberate change to what the demo screen or the scenes (a navigation
# stack, an alert, a table mid-scroll) draw, look at the new PNGs,
# and commit them with the change.
#
#   tools/make-ui-goldens.sh [build-folder]     (default: build/goldens)
#
# The renders depend only on the pinned fonts (fonts-roboto,
# fonts-dejavu-core) and cairo, so any machine set up from
# tools/packages.txt makes the same files.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/goldens}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRELLIX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target PlatformUI_tests Framework_tests RellixAppShell_tests RellixAppNotifications_tests \
  RellixAppFeedback_tests rellix --parallel 4
cd "$build"
RELLIX_UPDATE_GOLDENS=1 ./tests/Platform/UI/PlatformUI_tests --gtest_filter='*GoldenTest*'
RELLIX_UPDATE_GOLDENS=1 ./tests/Framework/Source/Framework_tests --gtest_filter='*GoldenTest*'
RELLIX_UPDATE_GOLDENS=1 ./tests/RellixApp/Source/Notifications/RellixAppNotifications_tests --gtest_filter='*GoldenTest*'
RELLIX_UPDATE_GOLDENS=1 ./tests/RellixApp/Source/Feedback/RellixAppFeedback_tests --gtest_filter='*GoldenTest*'
RELLIX_UPDATE_GOLDENS=1 ./tests/RellixApp/Source/RellixAppShell_tests --gtest_filter='*ShellGoldenTest*:*RootGoldenTest*:*TourGoldenTest*'
ls -l "$root/tests/Platform/UI/goldens" "$root/tests/Framework/Source/goldens" "$root/tests/RellixApp/Source/Shell/goldens" \
  "$root/tests/RellixApp/Source/Root/goldens" "$root/tests/RellixApp/Source/Notifications/goldens" \
  "$root/tests/RellixApp/Source/Feedback/goldens" "$root/tests/RellixApp/Source/Tour/goldens"
