#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the CTest suite under a virtual X server, then the syntax check of the
# Windows sources.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VSENDER_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
xvfb-run -a -s "-screen 0 1280x1024x24 +extension Composite" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 "$@"
"$root/scripts/check-windows.sh"
