#!/usr/bin/env bash
# Screen to link on a 1920x1080 virtual screen: vSender's Alt+A against
# "flameshot full -p DIR" followed by a curl upload, both to the same
# reference server, over several rounds. Prints medians and their ratio,
# the resident memory of both at rest, and the PNG encoder alone against Qt's
# writer on 1920x1080 and 3840x2160 pictures.
#
#   bench/screen_to_link.sh [rounds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-9}"
build="${VSENDER_BUILD_DIR:-$root/build}"

if [ "${VSENDER_BENCH_INNER:-}" != 1 ]; then
  "$root/scripts/install-deps.sh" --bench
  "$root/scripts/build.sh" --target vsender --target bench_screen_to_link --target bench_png_encoder
  VSENDER_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

work="$(mktemp -d)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  "$root/scripts/start-server.sh" --stop --pidfile "$work/server.pid" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/start-server.sh" --port "$port" --data "$work/data" --pidfile "$work/server.pid" \
  --log "$work/server.log" >/dev/null

mkdir "$work/app"
cp "$build/vsender" "$build/libvsender_webcam.so" "$work/app/"
echo "127.0.0.1:$port" > "$work/app/server.txt"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$work/app/vsender" 2>/dev/null &
app=$!
for _ in $(seq 1 100); do
  xdotool search --name '^vSender$' >/dev/null 2>&1 && break
  sleep 0.1
done

# One warm-up of the peer so that neither side pays for a first start.
flameshot full -p "$work" >/dev/null 2>&1 || true
"$build/bench/bench_screen_to_link" "$app" "127.0.0.1:$port" "$rounds"
"$build/bench/bench_png_encoder" "$rounds"
