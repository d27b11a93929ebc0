#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build=${RELLIX_APP_BUILD_DIR:-$root/build/app}
bash "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELLIX_BUILD_TESTS=OFF
exec "$build/RellixApp/Source/rellix" "$@"
