#!/usr/bin/env bash
# The area selector benchmarks:
# - hotkey to frozen overlay on a 1920x1080 virtual screen: Ctrl+Shift+S in
#   a running vSender until its veiled screen shows, against "flameshot gui"
#   with its daemon running until its capture window shows (target: ratio at
#   most 0.5);
# - drag repaint on a 3840x2160 virtual screen: frames per second of a
#   scripted 200-step drag (target at least 60), against repainting the
#   whole window at every step, and with 500 stashed areas.
#
#   bench/area_selector.sh [rounds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-11}"
build="${VSENDER_BUILD_DIR:-$root/build}"

if [ "${VSENDER_BENCH_INNER:-}" != 1 ]; then
  "$root/scripts/install-deps.sh" --bench
  "$root/scripts/build.sh" --target vsender --target bench_area_selector
  VSENDER_BENCH_INNER=1 "$root/tests/run-with-xvfb.sh" "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
  "$root/tests/run-with-xvfb.sh" "-screen 0 3840x2160x24" "$build/bench/bench_area_selector" drag "$rounds"
  exit
fi

work="$(mktemp -d)"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${peer:-}" ] && kill "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/app"
cp "$build/vsender" "$build/libvsender_webcam.so" "$work/app/"
# Nothing is uploaded; the address only has to be there.
echo "127.0.0.1:9" > "$work/app/server.txt"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
"$work/app/vsender" 2>/dev/null &
app=$!
flameshot >/dev/null 2>&1 &
peer=$!
for _ in $(seq 1 100); do
  xdotool search --name '^vSender$' >/dev/null 2>&1 && break
  sleep 0.1
done
"$build/bench/bench_area_selector" overlay "$rounds"
