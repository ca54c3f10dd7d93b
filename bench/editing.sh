#!/usr/bin/env bash
# The editing benchmarks, on a virtual screen of 3840x2160:
# - drawing and undo in the highlighter on a 3840x2160 picture with 300
#   strokes of 50 drag steps each: the time of a drag step (target at most
#   4 ms) and of an undo (target at most 16 ms), against replaying every
#   recorded step from the unedited picture;
# - the monochrome filter on the same size, against Qt's conversion to 8-bit
#   grey scale (target: ratio at most 2).
#
#   bench/editing.sh [rounds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-21}"
build="${VSENDER_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" --target bench_editing
"$root/tests/run-with-xvfb.sh" "-screen 0 3840x2160x24" "$build/bench/bench_editing" "$rounds"
