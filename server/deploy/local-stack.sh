#!/usr/bin/env bash
# The production stack on one machine, for the tests and for trying it:
# Debian's nginx in front (TLS, limits, bodies buffered on disk) with the
# site parts of server/deploy/nginx, PHP-FPM with the pool of
# server/deploy/php-fpm, and SQLite or a private PostgreSQL cluster.
# Everything it runs keeps its configuration, pid files, sockets, logs and
# temporary files under DATA/stack; nothing of the system's own services
# is used or changed. Started through scripts/start-server.sh --production:
#
#   start-server.sh --production [--database sqlite|postgresql] [--host H] [--port P]
#                   [--data DIR] [--http-port P] [--app-ports P1,P2,...]
#                   [--max-upload SIZE] [--cert FILE --key FILE]
#   start-server.sh --production --stop --data DIR
#
# --port (default 8743) is HTTPS. --http-port adds a plain-HTTP port that
# redirects to it. --app-ports runs one app server (an FPM master with its
# own pool) per port, each also reachable alone on its port; the main port
# spreads requests over all of them. Without --cert/--key a private CA
# signs a certificate for the host, and its certificate is DATA/ca.pem.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
DEPLOY="$ROOT/server/deploy"

host=127.0.0.1
port=8743
http_port=""
app_ports=""
data=""
database=sqlite
max_upload=512M
cert=""
key=""
stop=0

usage() {
  sed -n '9,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
  exit "${1:-2}"
}
die() {
  echo "start-server: $*" >&2
  exit 1
}
need_value() {
  [ $# -ge 2 ] && [ -n "$2" ] || die "option $1 needs a value"
}
valid_port() {
  case "$1" in ''|*[!0-9]*) return 1 ;; esac
  [ "$1" -ge 1 ] && [ "$1" -le 65535 ]
}

while [ $# -gt 0 ]; do
  case "$1" in
    --production) shift ;;
    --database) need_value "$@"; database=$2; shift 2 ;;
    --database=*) database=${1#*=}; shift ;;
    --host) need_value "$@"; host=$2; shift 2 ;;
    --host=*) host=${1#*=}; shift ;;
    --port) need_value "$@"; port=$2; shift 2 ;;
    --port=*) port=${1#*=}; shift ;;
    --http-port) need_value "$@"; http_port=$2; shift 2 ;;
    --http-port=*) http_port=${1#*=}; shift ;;
    --app-ports) need_value "$@"; app_ports=$2; shift 2 ;;
    --app-ports=*) app_ports=${1#*=}; shift ;;
    --data) need_value "$@"; data=$2; shift 2 ;;
    --data=*) data=${1#*=}; shift ;;
    --max-upload) need_value "$@"; max_upload=$2; shift 2 ;;
    --max-upload=*) max_upload=${1#*=}; shift ;;
    --cert) need_value "$@"; cert=$2; shift 2 ;;
    --cert=*) cert=${1#*=}; shift ;;
    --key) need_value "$@"; key=$2; shift 2 ;;
    --key=*) key=${1#*=}; shift ;;
    --stop) stop=1; shift ;;
    -h|--help) usage 0 ;;
    *) echo "start-server: unknown option for --production: $1" >&2; usage 2 ;;
  esac
done

[ -n "$data" ] || data="${XDG_DATA_HOME:-${HOME:-/tmp}/.local/share}/vsender-server"
case "$data" in /*) ;; *) data="$PWD/$data" ;; esac
# Paths and the host go into nginx's and PHP-FPM's configuration as they are.
config_safe() {
  [[ "$2" =~ ^[][A-Za-z0-9_./:@+,=%~-]*$ ]] || die "$1 '$2' has characters the generated configuration cannot hold (spaces, quotes, ; { } \$ # ...)"
}
config_safe "the data folder" "$data"
config_safe "the host" "$host"
config_safe "--cert" "$cert"
config_safe "--key" "$key"
stack="$data/stack"
pgdata="$data/postgresql"
pgsocket="$stack/postgresql"

# PostgreSQL never runs as root: as root, its cluster belongs to the user postgres.
pg_user=""
[ "$(id -u)" -eq 0 ] && pg_user=postgres
as_pg() {
  if [ -n "$pg_user" ]; then runuser -u "$pg_user" -- "$@"; else "$@"; fi
}
pg_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$dir" ] || die "PostgreSQL not found: run scripts/install-deps.sh"
  printf '%s\n' "$dir"
}

# True when pid file $1 names a live process whose command line contains $2.
alive() {
  local pid
  [ -s "$1" ] || return 1
  pid=$(tr -dc '0-9' <"$1")
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -F -- "$2"
}

# Ends the process of pid file $1 (checked against $2) with $3, waits up to 15 s.
end_process() {
  local pid
  alive "$1" "$2" || { rm -f "$1"; return 0; }
  pid=$(tr -dc '0-9' <"$1")
  kill "-$3" "$pid" 2>/dev/null || true
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  rm -f "$1"
}

stop_stack() {
  [ -d "$stack" ] || die "no production stack in $data"
  end_process "$stack/nginx.pid" "$stack/nginx.conf" QUIT
  local f
  for f in "$stack"/fpm-*.pid; do
    [ -e "$f" ] && end_process "$f" "${f%.pid}.conf" QUIT
  done
  if [ -s "$pgdata/postmaster.pid" ]; then
    as_pg "$(pg_bin)/pg_ctl" -D "$pgdata" -m fast -w stop >/dev/null 2>&1 || true
  fi
}

if [ "$stop" = 1 ]; then
  stop_stack
  echo "start-server: stopped the production stack in $data"
  exit 0
fi

# ------------------------------------------------------------- checks
case "$database" in sqlite|postgresql) ;; *) die "--database must be sqlite or postgresql, not '$database'" ;; esac
valid_port "$port" || die "invalid port '$port'"
[ -z "$http_port" ] || valid_port "$http_port" || die "invalid port '$http_port'"
ports=("$port")
[ -z "$http_port" ] || ports+=("$http_port")
IFS=, read -r -a app_port_list <<<"$app_ports"
for p in "${app_port_list[@]}"; do
  valid_port "$p" || die "invalid port '$p' in --app-ports"
  ports+=("$p")
done
app_count=${#app_port_list[@]}
[ "$app_count" -ge 1 ] || app_count=1
[[ "$max_upload" =~ ^[0-9]+[KMG]?$ ]] || die "invalid --max-upload '$max_upload' (e.g. 512M)"
if [ -n "$cert$key" ]; then
  [ -r "$cert" ] && [ -r "$key" ] || die "--cert and --key must both name readable files"
fi
command -v nginx >/dev/null || die "nginx not found: run scripts/install-deps.sh"
fpm=$(command -v php-fpm8.2 || ls /usr/sbin/php-fpm* 2>/dev/null | sort -V | tail -n 1 || true)
[ -n "$fpm" ] || die "php-fpm not found: run scripts/install-deps.sh"
command -v openssl >/dev/null || die "openssl not found: run scripts/install-deps.sh"
driver=$([ "$database" = sqlite ] && echo sqlite || echo pgsql)
php -r 'exit(in_array($argv[1], PDO::getAvailableDrivers(), true) ? 0 : 1);' "$driver" \
  || die "the PHP PDO driver for $database is missing: run scripts/install-deps.sh"
case "$host" in *:*) hostport() { echo "[$host]:$1"; } ;; *) hostport() { echo "$host:$1"; } ;; esac
for p in "${ports[@]}"; do
  php -r '$s = @stream_socket_server("tcp://" . $argv[1], $no, $err); exit($s ? 0 : 1);' "$(hostport "$p")" \
    || die "cannot listen on $(hostport "$p"): port already in use (or bad address)"
done
if alive "$stack/nginx.pid" "$stack/nginx.conf"; then
  die "a production stack already runs in $data (stop it with --stop --data $data)"
fi

mkdir -p "$data/tmp" "$stack/nginx" || die "cannot create $stack"
data=$(cd "$data" && pwd)
stack="$data/stack" pgdata="$data/postgresql" pgsocket="$data/stack/postgresql"
if [ -f "$data/server.ini" ] && ! grep -q "^; written by start-server.sh --production" "$data/server.ini"; then
  die "$data/server.ini was not written by this script; it is left alone"
fi
engine_now=sqlite
grep -q '^dsn = "pgsql:' "$data/server.ini" 2>/dev/null && engine_now=postgresql
if [ "$engine_now" != "$database" ] && { [ -f "$data/vsender.sqlite" ] || [ -d "$pgdata" ]; }; then
  die "the data folder $data holds a $engine_now database; start it with --database $engine_now" \
      "(php server/database.php backup and import move records between engines)"
fi

# Stops what was started so far when a later step fails.
trap 'status=$?; if [ $status -ne 0 ]; then stop_stack >/dev/null 2>&1 || true; fi' EXIT

# ------------------------------------------------------------- TLS
tls="$stack/tls"
if [ -z "$cert" ]; then
  mkdir -p "$tls"
  cert="$tls/server.pem" key="$tls/server.key"
  if [ ! -s "$tls/ca.pem" ]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 -subj "/CN=vSender local CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$tls/ca.key" -out "$tls/ca.pem" >/dev/null 2>&1 || die "openssl cannot make the CA"
    rm -f "$cert"
  fi
  san="DNS:localhost,IP:127.0.0.1,IP:::1"
  case "$host" in
    127.0.0.1|::1|localhost) ;;
    *[!0-9.]*) san="$san,DNS:$host" ;;
    *) san="$san,IP:$host" ;;
  esac
  if [ ! -s "$cert" ] || [ "$(cat "$tls/san" 2>/dev/null)" != "$san" ]; then
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$host" -keyout "$key" -out "$tls/server.csr" >/dev/null 2>&1 \
      && printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$san" >"$tls/ext" \
      && openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
           -days 825 -extfile "$tls/ext" -out "$cert" >/dev/null 2>&1 \
      || die "openssl cannot make the server certificate"
    echo "$san" >"$tls/san"
  fi
  chmod 600 "$tls"/*.key
  cp "$tls/ca.pem" "$data/ca.pem"
fi

# ------------------------------------------------------------- database
if [ "$database" = postgresql ]; then
  bin=$(pg_bin)
  if [ -n "$pg_user" ]; then
    # The cluster's user must reach the data folder.
    chmod o+x "$data" "$stack"
    runuser -u "$pg_user" -- test -x "$stack" \
      || die "PostgreSQL runs as the user $pg_user, who cannot reach $data: choose a --data folder whose" \
             "parent folders others may enter (chmod o+x), or run this as a normal user"
  fi
  if [ ! -s "$pgdata/PG_VERSION" ]; then
    mkdir -p "$pgdata"
    [ -z "$pg_user" ] || chown "$pg_user:" "$pgdata"
    chmod 700 "$pgdata"
    as_pg "$bin/initdb" -D "$pgdata" -U vsender --auth=trust -E UTF8 --locale=C >"$stack/initdb.log" 2>&1 \
      || { tail -n 20 "$stack/initdb.log" >&2; die "initdb failed"; }
  fi
  mkdir -p "$pgsocket"
  [ -z "$pg_user" ] || chown "$pg_user:" "$pgsocket"
  chmod 700 "$pgsocket"
  # No TCP port at all: the socket in a folder only its user (and root) can enter.
  as_pg "$bin/pg_ctl" -D "$pgdata" -l "$pgdata/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$pgsocket' -c max_connections=200" start >/dev/null \
    || { tail -n 20 "$pgdata/server.log" >&2; die "PostgreSQL did not start"; }
  if ! as_pg "$bin/psql" -h "$pgsocket" -U vsender -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'vsender'" | grep -q 1; then
    as_pg "$bin/createdb" -h "$pgsocket" -U vsender vsender || die "cannot create the database vsender"
  fi
  printf '; written by start-server.sh --production\ndsn = "pgsql:host=%s;dbname=vsender"\ndb_user = vsender\n' \
    "$pgsocket" >"$data/server.ini"
else
  printf '; written by start-server.sh --production\n' >"$data/server.ini"
fi
php "$ROOT/server/database.php" --data "$data" migrate >"$stack/migrate.log" 2>&1 \
  || { cat "$stack/migrate.log" >&2; die "cannot prepare the database"; }

# ------------------------------------------------------------- PHP-FPM
# The deploy pool with its paths moved here: one FPM master per app server.
root_flag=()
[ "$(id -u)" -eq 0 ] && root_flag=(--allow-to-run-as-root)
for i in $(seq "$app_count"); do
  conf="$stack/fpm-$i.conf"
  sed -e "s|^pid = .*|pid = $stack/fpm-$i.pid|" \
      -e "s|^error_log = .*|error_log = $stack/fpm-$i.log|" \
      -e "s|^listen = .*|listen = $stack/fpm-$i.sock|" \
      -e "s|^\[vsender\]|[vsender-$i]|" \
      -e "s|^env\[VSENDER_CONFIG\] = .*|env[VSENDER_DATA] = $data|" \
      -e "s|/var/lib/vsender|$data|g" \
      -e "s|^\(php_admin_value\[\(upload_max_filesize\|post_max_size\)\]\) = .*|\1 = $max_upload|" \
      "$DEPLOY/php-fpm/vsender.conf" >"$conf"
  "$fpm" "${root_flag[@]}" --fpm-config "$conf" --daemonize \
    || { tail -n 20 "$stack/fpm-$i.log" >&2 2>/dev/null; die "PHP-FPM did not start"; }
done

# ------------------------------------------------------------- nginx
upstreams="upstream vsender_app {"
for i in $(seq "$app_count"); do upstreams+=$'\n'"        server unix:$stack/fpm-$i.sock;"; done
upstreams+=$'\n    }'
for i in $(seq "$app_count"); do
  upstreams+=$'\n'"    upstream vsender_app_$i { server unix:$stack/fpm-$i.sock; }"
done

# site <port> <upstream>: an HTTPS server block.
site() {
  cat <<EOF
    server {
        listen $(hostport "$1") ssl http2;
        server_name _;
        ssl_certificate $cert;
        ssl_certificate_key $key;
        client_max_body_size $max_upload;
        root $ROOT/server;
        set \$vsender_app $2;
        include $DEPLOY/nginx/vsender-app.conf;
        access_log $stack/nginx-access.log vsender;
    }
EOF
}

{
  cat <<EOF
# Written by scripts/start-server.sh --production; rewritten at every start.
$([ "$(id -u)" -eq 0 ] && echo "user root root;")
worker_processes 2;
pid $stack/nginx.pid;
error_log $stack/nginx-error.log warn;
events { worker_connections 1024; }
http {
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path $stack/nginx/body 1 2;
    fastcgi_temp_path $stack/nginx/fastcgi 1 2;
    proxy_temp_path $stack/nginx/proxy;
    uwsgi_temp_path $stack/nginx/uwsgi;
    scgi_temp_path $stack/nginx/scgi;
    include $DEPLOY/nginx/vsender-http.conf;
    $upstreams
EOF
  if [ -n "$http_port" ]; then
    cat <<EOF
    server {
        listen $(hostport "$http_port");
        server_tokens off;
        access_log $stack/nginx-access.log vsender;
        location / { return 301 https://$(hostport "$port")\$request_uri; }
    }
EOF
  fi
  site "$port" vsender_app
  for i in $(seq "${#app_port_list[@]}"); do
    site "${app_port_list[$((i - 1))]}" "vsender_app_$i"
  done
  echo "}"
} >"$stack/nginx.conf"
nginx -e "$stack/nginx-error.log" -c "$stack/nginx.conf" -p "$stack/" \
  || { tail -n 20 "$stack/nginx-error.log" >&2; die "nginx did not start"; }

url="https://$(hostport "$port")"
for _ in $(seq 100); do
  if curl -s -o /dev/null -k -m 2 "$url/"; then
    trap - EXIT
    echo "vSender production stack running at $url/ ($database, data: $data)"
    for i in $(seq "${#app_port_list[@]}"); do
      echo "app server $i alone: https://$(hostport "${app_port_list[$((i - 1))]}")/"
    done
    [ -z "$http_port" ] || echo "plain HTTP on http://$(hostport "$http_port")/ redirects there"
    [ ! -s "$data/ca.pem" ] || echo "its certificate authority: $data/ca.pem (e.g. SSL_CERT_FILE=$data/ca.pem)"
    echo "stop it with: scripts/start-server.sh --production --stop --data $data"
    exit 0
  fi
  sleep 0.1
done
tail -n 20 "$stack/nginx-error.log" >&2
die "the stack did not answer on $url within 10 s"
