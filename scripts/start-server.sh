#!/usr/bin/env bash
# Starts (or stops) the bundled vSender reference image server, which runs on
# PHP's built-in web server with server/router.php.
#
#   scripts/start-server.sh [--host H] [--port P] [--data DIR] [--foreground]
#                           [--pidfile F] [--log F]
#   scripts/start-server.sh --stop [--pidfile F | --data DIR]
#   scripts/start-server.sh --production [--database sqlite|postgresql] [--port P] [--data DIR] ...
#   scripts/start-server.sh --production --stop --data DIR
#
# Defaults: 127.0.0.1:8741 (the client's built-in server address), data in
# ${XDG_DATA_HOME:-$HOME/.local/share}/vsender-server, pid file DATA/server.pid
# and log DATA/server.log when running in the background. With --production
# it starts the stack of server/deploy instead (see server/deploy/local-stack.sh).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUTER="$ROOT/server/router.php"

# The production stack (nginx, PHP-FPM, SQLite or PostgreSQL) has a script of its own.
for arg in "$@"; do
  [ "$arg" = --production ] && exec bash "$ROOT/server/deploy/local-stack.sh" "$@"
done

host=127.0.0.1
port=8741
data=""
foreground=0
pidfile=""
log=""
stop=0

usage() {
  sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
  exit "${1:-2}"
}

die() {
  echo "start-server: $*" >&2
  exit 1
}

need_value() {
  [ $# -ge 2 ] && [ -n "$2" ] || die "option $1 needs a value"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --host) need_value "$@"; host=$2; shift 2 ;;
    --host=*) host=${1#*=}; shift ;;
    --port) need_value "$@"; port=$2; shift 2 ;;
    --port=*) port=${1#*=}; shift ;;
    --data) need_value "$@"; data=$2; shift 2 ;;
    --data=*) data=${1#*=}; shift ;;
    --pidfile) need_value "$@"; pidfile=$2; shift 2 ;;
    --pidfile=*) pidfile=${1#*=}; shift ;;
    --log) need_value "$@"; log=$2; shift 2 ;;
    --log=*) log=${1#*=}; shift ;;
    --foreground) foreground=1; shift ;;
    --stop) stop=1; shift ;;
    -h|--help) usage 0 ;;
    *) echo "start-server: unknown option: $1" >&2; usage 2 ;;
  esac
done

[ -n "$data" ] || data="${XDG_DATA_HOME:-${HOME:-/tmp}/.local/share}/vsender-server"
[ -n "$pidfile" ] || pidfile="$data/server.pid"

# Absolute paths: the server runs from the repository root.
abspath() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$PWD" "$1" ;;
  esac
}
pidfile=$(abspath "$pidfile")

# True when $1 is a running reference server (and not some reused pid).
is_our_server() {
  local pid=$1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "-S .*server/router.php"
}

if [ "$stop" = 1 ]; then
  [ -f "$pidfile" ] || die "no pid file $pidfile (is the server running?)"
  pid=$(tr -dc '0-9' <"$pidfile")
  [ -n "$pid" ] || die "pid file $pidfile is empty"
  if ! is_our_server "$pid"; then
    rm -f "$pidfile"
    echo "start-server: server with pid $pid is not running; removed $pidfile"
    exit 0
  fi
  # The server runs in its own process group (workers included): stop the group.
  if [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pid" ]; then
    target=(-- "-$pid")
  else
    target=("$pid" $(ps -o pid= --ppid "$pid" || true))
  fi
  kill -TERM "${target[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    is_our_server "$pid" || break
    sleep 0.1
  done
  if is_our_server "$pid"; then
    kill -KILL "${target[@]}" 2>/dev/null || true
  fi
  rm -f "$pidfile"
  echo "start-server: stopped server (pid $pid)"
  exit 0
fi

command -v php >/dev/null 2>&1 || die "php not found: run scripts/install-deps.sh"
command -v curl >/dev/null 2>&1 || die "curl not found: run scripts/install-deps.sh"
[ -f "$ROUTER" ] || die "missing $ROUTER"
php -r 'exit(function_exists("imagecreatetruecolor") ? 0 : 1);' \
  || echo "start-server: warning: php-gd missing, thumbnails will answer 404 (run scripts/install-deps.sh)" >&2
php -r 'exit(in_array("sqlite", PDO::getAvailableDrivers(), true) ? 0 : 1);' 2>/dev/null \
  || die "php-sqlite3 (PDO SQLite) missing: run scripts/install-deps.sh"

case "$port" in
  ''|*[!0-9]*) die "invalid port '$port'" ;;
esac
[ "$port" -ge 1 ] && [ "$port" -le 65535 ] || die "invalid port '$port'"

# IPv6 literals need brackets in addresses.
case "$host" in
  *:*) hostport="[$host]:$port" ;;
  *) hostport="$host:$port" ;;
esac
url="http://$hostport"

php -r '$s = @stream_socket_server("tcp://" . $argv[1], $no, $err); exit($s ? 0 : 1);' "$hostport" \
  || die "cannot listen on $hostport: port already in use (or bad address)"

mkdir -p "$data" || die "cannot create data folder $data"
data=$(cd "$data" && pwd)
mkdir -p "$data/tmp"
# The schema before the first request, and a one-time import of the JSON
# files an older version of the server kept in this folder.
php "$ROOT/server/database.php" --data "$data" migrate >/dev/null \
  || die "cannot prepare the database in $data"

php_args=(
  -q                                   # no access log: request paths can carry passkeys
  -d upload_max_filesize=2G
  -d post_max_size=2G
  -d memory_limit=1024M
  -d max_input_time=-1
  -d max_execution_time=0
  -d file_uploads=On
  -d max_file_uploads=20
  -d upload_tmp_dir="$data/tmp"        # same file system as images/: storing is a rename
  -d display_errors=0
  -d log_errors=1
  -d expose_php=0
  -S "$hostport"
  -t "$ROOT/server"
  "$ROUTER"
)

export VSENDER_DATA="$data"
export PHP_CLI_SERVER_WORKERS="${PHP_CLI_SERVER_WORKERS:-4}"
cd "$ROOT"

# -q also silences the built-in server's logger, so PHP errors go straight
# to the log file (or stderr) through error_log.
if [ "$foreground" = 1 ]; then
  echo "vSender reference server on $url (data: $data)" >&2
  if [ -n "$log" ]; then
    log=$(abspath "$log")
    exec php -d error_log="$log" "${php_args[@]}" >>"$log" 2>&1
  fi
  exec php -d error_log=/dev/stderr "${php_args[@]}"
fi

[ -n "$log" ] || log="$data/server.log"
log=$(abspath "$log")
mkdir -p "$(dirname "$log")" "$(dirname "$pidfile")"
: >>"$log"
php_args=(-d error_log="$log" "${php_args[@]}")

# A session of its own, so --stop can end the master and its workers together.
if command -v setsid >/dev/null 2>&1; then
  setsid php "${php_args[@]}" </dev/null >>"$log" 2>&1 &
else
  php "${php_args[@]}" </dev/null >>"$log" 2>&1 &
fi
pid=$!

for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "start-server: the server exited during startup; log ($log):" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  # Any HTTP answer (a 404 included) means the server is up.
  if curl -s -o /dev/null -m 1 "$url/"; then
    echo "$pid" >"$pidfile"
    echo "vSender reference server running at $url/ (pid $pid)"
    echo "data: $data"
    echo "log: $log"
    echo "pid file: $pidfile"
    exit 0
  fi
  sleep 0.1
done

echo "start-server: the server did not answer on $url within 10 s; log ($log):" >&2
tail -n 40 "$log" >&2
kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
exit 1
