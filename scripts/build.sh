#!/usr/bin/env bash
# Configures and builds vSender (program and tests) in build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VSENDER_BUILD_DIR:-$root/build}"
launcher=()
if command -v ccache >/dev/null; then
  # Checkouts of the same tree share compiled objects: paths are hashed
  # relative to the build folder, and the folder itself is left out.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-/}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "$@"
