#!/usr/bin/env bash
# Upload throughput of the image server: 1 MB uploads from 50 concurrent
# clients for 30 s, first against the development server
# (scripts/start-server.sh), then against the production stack
# (scripts/start-server.sh --production: nginx, PHP-FPM and SQLite, over
# HTTPS), one after the other in the same run. Prints for each the
# acknowledged uploads per second, the median and 99th-percentile latency
# and the failures, then the ratios. Targets: at least 3x the development
# server's throughput, and at most half its 99th-percentile latency.
#
#   bench/server_throughput.sh [seconds] [clients] [sqlite|postgresql]   (default: 30 50 sqlite)
#
# The load tool is wrk (a Lua script sends the client's multipart body and
# counts only answers that are stored names).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
clients="${2:-50}"
engine="${3:-sqlite}"

"$root/scripts/install-deps.sh" --bench
command -v wrk >/dev/null || { echo "wrk not found: run scripts/install-deps.sh --bench" >&2; exit 1; }

work="$(mktemp -d)"
chmod 711 "$work"   # as root, PostgreSQL runs as the user postgres and must reach its cluster
cleanup() {
  "$root/scripts/start-server.sh" --stop --pidfile "$work/dev.pid" >/dev/null 2>&1 || true
  [ -d "$work/production/stack" ] && "$root/scripts/start-server.sh" --production --stop --data "$work/production" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
free_port() {
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);'
}

# The body the desktop client sends for a 1 MB picture.
boundary='----------TSrVsleyvjLUMocQf0NMuB'
{
  printf -- '--%s\r\nContent-Disposition: form-data; name="author"\r\n\r\nbench\r\n' "$boundary"
  printf -- '--%s\r\nContent-Disposition: form-data; name="image"; filename="bench.png"\r\nContent-Type: image/png\r\n\r\n' "$boundary"
  head -c 1000000 /dev/urandom
  printf -- '\r\n--%s--\r\n' "$boundary"
} >"$work/body"
cat >"$work/upload.lua" <<EOF
local f = assert(io.open("$work/body", "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "multipart/form-data; boundary=$boundary"
wrk.headers["Expect"] = nil

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end
function init()
  stored, failed = 0, 0
end
function response(status, headers, body)
  if status == 200 and body:match("^[%w]+%.png$") then stored = stored + 1 else failed = failed + 1 end
end
function done(summary, latency, requests)
  local ok, bad = 0, 0
  for _, t in ipairs(threads) do
    ok = ok + t:get("stored")
    bad = bad + t:get("failed")
  end
  io.write(string.format("RESULT %d %d %d %.1f %.1f\n", ok, bad + summary.errors.connect + summary.errors.read
    + summary.errors.write + summary.errors.timeout, summary.duration,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
EOF

# run <name> <url>: one load run; prints its line and sets RATE and P99.
run() {
  local line ok failed micros p50 p99
  line=$(wrk -t2 -c"$clients" -d"${seconds}s" --timeout 30s -s "$work/upload.lua" "$2/upload.php" | grep '^RESULT')
  read -r _ ok failed micros p50 p99 <<<"$line"
  RATE=$(echo "scale=1; $ok * 1000000 / $micros" | bc)
  P99=$p99
  printf '%-40s %8s uploads/s   p50 %8s ms   p99 %8s ms   failed %s\n' "$1" "$RATE" "$p50" "$p99" "$failed"
}

echo "load before: $(cat /proc/loadavg)"
echo "1 MB uploads, $clients concurrent clients, $seconds s each"
port=$(free_port)
"$root/scripts/start-server.sh" --port "$port" --data "$work/dev" --pidfile "$work/dev.pid" --log "$work/dev.log" >/dev/null
run "development server (php -S, HTTP)" "http://127.0.0.1:$port"
dev_rate=$RATE dev_p99=$P99
"$root/scripts/start-server.sh" --stop --pidfile "$work/dev.pid" >/dev/null
rm -rf "$work/dev"

port=$(free_port)
"$root/scripts/start-server.sh" --production --database "$engine" --port "$port" --data "$work/production" >/dev/null
run "production stack ($engine, HTTPS)" "https://127.0.0.1:$port"
prod_rate=$RATE prod_p99=$P99
echo "load after: $(cat /proc/loadavg)"

echo "throughput: production / development = $(echo "scale=2; $prod_rate / $dev_rate" | bc)x (target: at least 3x)"
echo "p99 latency: production / development = $(echo "scale=2; $prod_p99 / $dev_p99" | bc) (target: at most 0.5)"
