#!/usr/bin/env bash
# Runs vSender's main job on its built-in default: builds the program, starts
# the bundled reference image server on 127.0.0.1:8741, uploads a sample
# picture named on the command line and prints the link the program put on
# the clipboard. Without a display it runs under a virtual X server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VSENDER_BUILD_DIR:-$root/build}"
picture="${1:-$root/resources/sample.png}"
# The reference server is on loopback; never send it through a proxy.
export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}"

if [ "${VSENDER_INNER:-}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" --target vsender
  if ! curl -s -o /dev/null --max-time 2 http://127.0.0.1:8741/; then
    "$root/scripts/start-server.sh" --data "$build/server-data" --pidfile "$build/server.pid" --log "$build/server.log"
    echo "Reference server started; stop it with: scripts/start-server.sh --stop --pidfile $build/server.pid"
  fi
  if [ -z "${DISPLAY:-}" ]; then
    echo "No display found (DISPLAY is empty): running under Xvfb. To see the window, run this from a desktop session."
    VSENDER_INNER=1 VSENDER_HEADLESS=1 exec xvfb-run -a "$0" "$@"
  fi
fi

rm -f "$build/server.txt"   # the built-in default address is the reference server
printf 'waiting' | xclip -selection clipboard -i
"$build/vsender" "$picture" &
app=$!

link=""
for _ in $(seq 1 300); do
  link="$(xclip -selection clipboard -o 2>/dev/null || true)"
  case "$link" in http://*) break ;; esac
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done

case "$link" in
  http://*)
    echo "Link on the clipboard: $link"
    echo "Fetching it back: $(curl -s -o /dev/null -w '%{http_code}, %{size_download} bytes, %{content_type}' "$link")"
    ;;
  *)
    echo "No link reached the clipboard (it holds: ${link:-nothing})." >&2
    kill "$app" 2>/dev/null || true
    exit 1
    ;;
esac

if [ "${VSENDER_HEADLESS:-}" = 1 ]; then
  kill "$app" 2>/dev/null || true
else
  echo "vSender keeps running; close its window to quit."
  wait "$app"
fi
