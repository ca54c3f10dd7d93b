#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the CTest suite under a virtual X server, then the syntax check of the
# Windows sources.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VSENDER_BUILD_DIR:-$root/build}"
# The tests talk to servers on loopback; a proxy set for this shell must not
# carry those requests.
export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"$root/tests/run-with-xvfb.sh" "-screen 0 1280x1024x24 +extension Composite" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 "$@"
"$root/scripts/check-windows.sh"
