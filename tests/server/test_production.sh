#!/usr/bin/env bash
# End-to-end tests of the production stack: scripts/start-server.sh
# --production runs the real nginx, PHP-FPM and SQLite or PostgreSQL on
# private ports, sockets and folders, and curl talks HTTPS to it with the
# stack's own CA. The same checks run on both engines; stops at the first
# failure.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
START="$ROOT/scripts/start-server.sh"
ENGINES=(${VSENDER_TEST_ENGINES:-sqlite postgresql})

for tool in php curl nginx openssl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool not found: run scripts/install-deps.sh" >&2; exit 1; }
done

# Others may enter the folder (not list it): as root, PostgreSQL runs as the user postgres.
TMP=$(mktemp -d "${TMPDIR:-/tmp}/vsender-production-test.XXXXXX")
chmod 711 "$TMP"
DATA=""
LOGS=()
# shellcheck source=tests/server/common.sh
source "$HERE/common.sh"

cleanup() {
  local d
  for d in "$TMP"/*/data; do
    [ -d "$d/stack" ] && bash "$START" --production --stop --data "$d" >/dev/null 2>&1
  done
  rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

NAME_RE='^[A-Za-z0-9]{8,12}\.[a-z0-9]{1,10}$'

# header <name>: the value of a header of the last `request -D $TMP/headers`.
header() {
  tr -d '\r' <"$TMP/headers" | awk -v h="$(echo "$1" | tr 'A-Z' 'a-z')" -F': ' 'tolower($1) == h { print $2 }' | tail -n 1
}

# Proportional set size of processes, in KiB: shared pages count once overall.
pss_kib() {
  local pid total=0 v
  for pid in "$@"; do
    v=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

# The largest resident set of processes, in KiB.
max_rss_kib() {
  local pid max=0 v
  for pid in "$@"; do
    v=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    [ "${v:-0}" -gt "$max" ] && max=$v
  done
  echo "$max"
}

# The pid of pid file $1 and its children.
process_tree() {
  local pid
  pid=$(cat "$1")
  echo "$pid" $(ps -o pid= --ppid "$pid")
}

# upload_count: upload records in the database.
upload_count() {
  php "$ROOT/server/database.php" --data "$DATA" export | php -r 'echo count(json_decode(stream_get_contents(STDIN), true)["uploads"]);'
}

start_stack() { # engine
  DATA="$TMP/$1/data"
  PORT=$(free_port)
  HTTP_PORT=$(free_port)
  mkdir -p "$TMP/$1"
  LOGS=("$DATA/stack/nginx-error.log" "$DATA/stack/fpm-1.log" "$DATA/postgresql/server.log")
  local out
  out=$(bash "$START" --production --database "$1" --port "$PORT" --http-port "$HTTP_PORT" --data "$DATA" 2>&1) \
    || fail "start-server.sh --production --database $1 failed: $out"
  BASE="https://127.0.0.1:$PORT"
  expect_match "$1: the start prints the address" "running at $BASE/" "$out"
  expect_match "$1: the start says how to stop" "--production --stop --data $DATA" "$out"
  CURL=(--cacert "$DATA/ca.pem")
}

# ------------------------------------------------------------------ routes
check_routes() { # engine
  local e=$1
  head -c 30000 /dev/urandom >"$TMP/random.png"
  php -r '$im = imagecreatetruecolor(640, 480); imagefilledrectangle($im, 10, 10, 300, 200, 0xff8800); imagepng($im, $argv[1]);' "$TMP/photo.png"

  request "${CURL[@]}" -D "$TMP/headers" -F author=someone -F "image=@$TMP/photo.png;type=image/png;filename=a.png" "$BASE/upload.php"
  expect_match "$e: upload over HTTPS answers a name" "$NAME_RE" "$BODY"
  local photo=$BODY
  request "${CURL[@]}" -D "$TMP/headers" "$BASE/$photo"
  expect_files_equal "$e: the image comes back byte for byte" "$TMP/photo.png" "$TMP/body"
  expect_eq "$e: served with its own type" "image/png" "$CTYPE"
  expect_eq "$e: images are sandboxed" "default-src 'none'; sandbox" "$(header Content-Security-Policy)"
  request "${CURL[@]}" "$BASE/t$photo"
  expect_eq "$e: thumbnail" "200 image/png" "$CODE $CTYPE"

  printf '<html><script>alert(1)</script></html>' >"$TMP/page.html"
  request "${CURL[@]}" -F author=x -F "image=@$TMP/page.html;type=text/html;filename=page.html" "$BASE/upload.php"
  request "${CURL[@]}" -D "$TMP/headers" "$BASE/$BODY"
  expect_eq "$e: an HTML upload is never served as HTML" "application/octet-stream nosniff" "$CTYPE $(header X-Content-Type-Options)"

  request -D "$TMP/headers" "http://127.0.0.1:$HTTP_PORT/$photo?x=1"
  expect_eq "$e: plain HTTP redirects to HTTPS" "301 $BASE/$photo?x=1" "$CODE $(header Location)"

  php "$ROOT/server/accounts.php" --data "$DATA" add owner 'owner key &=#' >/dev/null || fail "$e: accounts add"
  request "${CURL[@]}" --data-urlencode 'n=Tür <b>' --data-urlencode 'd=x' --data-urlencode 'p=owner key &=#' "$BASE/gallery.php"
  expect_match "$e: gallery created" '^[0-9a-f]{32}$' "$BODY"
  local gid=$BODY
  request "${CURL[@]}" -F 'p=owner key &=#' -F "gallery=$gid" -F "image=@$TMP/random.png;type=image/png;filename=r.png" "$BASE/upload.php"
  expect_match "$e: gallery upload" "$NAME_RE" "$BODY"
  local gimg=$BODY
  request "${CURL[@]}" -D "$TMP/headers" "$BASE/g$gid"
  expect_match "$e: gallery page shows the image" "src=\"/t$gimg\"" "$BODY"
  expect_match "$e: gallery page policy" "^default-src 'none'; img-src 'self'; style-src 'sha256-" "$(header Content-Security-Policy)"
  expect_eq "$e: gallery page nosniff" "nosniff" "$(header X-Content-Type-Options)"
  request "${CURL[@]}" "$BASE/gallery.php?i=$gid&d=1"
  expect_eq "$e: gallery data" "Tür <b> $gimg" "$(php -r '$g = json_decode(file_get_contents($argv[1]), true); echo $g["name"], " ", implode(",", $g["images"]);' "$TMP/body")"
  request "${CURL[@]}" "$BASE/last/owner%20key%20%26%3D%23&json"
  expect_eq "$e: recent uploads" "$gimg" "$(php -r 'echo implode(",", array_column(json_decode(file_get_contents($argv[1]), true), "id"));' "$TMP/body")"

  # what | request after /account/ | answer
  while IFS='|' read -r what query expected; do
    request "${CURL[@]}" "$BASE/account/$query"
    expect_eq "$e: account service: $what" "$expected" "$BODY"
  done <<'CASES'
register|register.php?i=newbie|I:1
choose a passkey|set.php?i=newbie&t=1&v=new%26key%3D1|M:Your passkey is set. You can log in with it now.
log in|auth.php?i=x&v=new%26key%3D1|U:newbie
wrong passkey|auth.php?i=x&v=nope|I:3
CASES

  local log="$DATA/stack/nginx-access.log" leaks
  leaks=$(grep -c -e 'key' -e '?' -e 'nope' "$log")
  expect_eq "$e: the access log holds no query string or passkey ($(wc -l <"$log") lines)" "0" "$leaks"
}

# ---------------------------------------------------------- path traversal
check_traversal() { # engine
  local e=$1 path
  # A file every route might be led to: it must never come back.
  while read -r path; do
    request "${CURL[@]}" "$BASE$path"
    case "$CODE" in
      404|400) ;;
      200) [[ "$BODY" == E:* ]] || fail "$e: traversal $path: 200 with [${BODY:0:60}]" ;;
      *) fail "$e: traversal $path: status $CODE" ;;
    esac
    if grep -q -a -e 'root:x:0' -e '<?php' -e 'SQLite format' -e 'PRIVATE KEY' -e 'dsn' -e 'passkey_hash' "$TMP/body"; then
      fail "$e: traversal $path leaked a file"
    fi
    pass "$e: traversal $path refused ($CODE)"
  done <<'CASES'
/../../../../etc/passwd
/%2e%2e/%2e%2e/%2e%2e/etc/passwd
/..%2f..%2f..%2fetc%2fpasswd
/upload.php/../../../etc/passwd
/upload.php/..%2f..%2fserver.ini
/gallery.php/../../../etc/passwd
/gallery.php?i=../../server.ini&d=1
/gallery.php?i=..%2f..%2fvsender.sqlite
/g../../../etc/passwd
/g..%2f..%2fserver.ini
/t../../../etc/passwd
/t..%2fvsender.sqlite
/tvsender.sqlite
/last/../../../etc/passwd
/last/..%2f..%2fserver.ini&json
/account/../../../etc/passwd
/account/..%2f..%2fserver.ini
/account/auth.php/../../vsender.sqlite
/images/../vsender.sqlite
/images/
/vsender.sqlite
/server.ini
/ca.pem
/stack/tls/server.key
/stack/nginx.conf
/router.php
/lib/storage.php
/deploy/local-stack.sh
/.%2e/.%2e/etc/passwd
CASES
}

# --------------------------------------------------------------- throttling
check_throttling() { # engine
  local e=$1 i
  # From addresses of their own, so earlier checks count for nothing.
  local answers
  answers=$(curl -s "${CURL[@]}" --interface 127.0.0.2 -w '%{http_code} ' -o "$TMP/guess-#1" \
    "$BASE/account/auth.php?i=x&v=guess-[1-20]" && awk 1 "$TMP"/guess-* | sort | uniq -c | xargs)
  expect_eq "$e: 20 wrong guesses within a minute are answered" "$(printf '200 %.0s' $(seq 20))20 I:3" "$answers"
  request "${CURL[@]}" --interface 127.0.0.2 "$BASE/account/auth.php?i=x&v=guess-21"
  expect_eq "$e: the 21st gets 429" "429 M:Too many wrong passkeys from your address. Try again in a minute." "$CODE $BODY"
  request "${CURL[@]}" --interface 127.0.0.2 "$BASE/account/auth.php?i=x&v=new%26key%3D1"
  expect_eq "$e: then the right passkey waits too" "429" "$CODE"
  request "${CURL[@]}" "$BASE/account/auth.php?i=x&v=new%26key%3D1"
  expect_eq "$e: another address is not held up" "200 U:newbie" "$CODE $BODY"

  # Uploads are not rate-limited by nginx; their wrong passkeys count all the same.
  answers=$(curl -s "${CURL[@]}" --interface 127.0.0.3 -w '%{http_code} ' -o "$TMP/upload-guess-#1" \
    -F "p=guess" -F "image=@$TMP/photo.png;type=image/png" "$BASE/upload.php?try=[1-20]" \
    && awk 1 "$TMP"/upload-guess-* | sort | uniq -c | xargs)
  expect_eq "$e: 20 wrong upload passkeys are answered" "$(printf '200 %.0s' $(seq 20))20 E:5" "$answers"
  request "${CURL[@]}" --interface 127.0.0.3 -F "p=guess-21" -F "image=@$TMP/photo.png;type=image/png" "$BASE/upload.php"
  expect_eq "$e: the 21st wrong upload passkey gets 429" "429 E:8" "$CODE $BODY"
  request "${CURL[@]}" --interface 127.0.0.3 -F author=anyone -F "image=@$TMP/photo.png;type=image/png" "$BASE/upload.php"
  expect_match "$e: an upload without a passkey still goes through" "$NAME_RE" "$BODY"
}

# ---------------------------------------------------------- parallel uploads
check_parallel_uploads() { # engine
  local e=$1 n=400
  local dir="$TMP/$e/parallel"
  mkdir -p "$dir"
  # n files of random bytes, and two curl configurations of n/2 transfers
  # each (one curl runs at most 300 at once).
  php -r '
    [$dir, $n, $base, $ca] = array_slice($argv, 1);
    $parts = ["", ""];
    for ($i = 1; $i <= $n; $i++) {
      file_put_contents("$dir/in-$i", random_bytes(1000 + random_int(0, 20000)));
      $p = intdiv(($i - 1) * 2, $n);
      $parts[$p] .= ($parts[$p] === "" ? "" : "next\n") . "url = \"$base/upload.php\"\ncacert = \"$ca\"\nsilent\n"
        . "form = \"author=parallel-$i\"\nform = \"image=@$dir/in-$i;type=image/png;filename=p$i.png\"\noutput = \"$dir/out-$i\"\n";
    }
    file_put_contents("$dir/part-0", $parts[0]);
    file_put_contents("$dir/part-1", $parts[1]);' "$dir" "$n" "$BASE" "$DATA/ca.pem"
  local before
  before=$(upload_count)
  local senders=() part pid
  for part in "$dir/part-0" "$dir/part-1"; do
    curl --parallel --parallel-immediate --parallel-max "$n" -K "$part" 2>>"$dir/curl.log" &
    senders+=($!)
  done
  for pid in "${senders[@]}"; do
    wait "$pid" || fail "$e: parallel curl failed (exit $?)"
  done
  # Each answer names a stored file holding exactly the bytes sent.
  local result
  result=$(php -r '
    [$dir, $n, $images] = array_slice($argv, 1);
    $bad = []; $names = [];
    for ($i = 1; $i <= $n; $i++) {
      $name = (string)@file_get_contents("$dir/out-$i");
      if (preg_match("/^[A-Za-z0-9]{8,12}\\.png\$/", $name) && @file_get_contents("$images/$name") === file_get_contents("$dir/in-$i")) {
        $names[$name] = true;
      } else {
        $bad[] = "$i: [" . substr($name, 0, 40) . "]";
      }
    }
    echo $bad === [] ? "all stored" : "lost " . implode(", ", $bad), " ", count($names), "\n";' "$dir" "$n" "$DATA/images")
  expect_eq "$e: $n parallel uploads, each stored byte for byte under a name of its own" "all stored $n" "$result"
  expect_eq "$e: $n more upload records" "$((before + n))" "$(upload_count)"
}

# ------------------------------------------------------------ over the limit
check_oversize() { # engine [chunked]
  local e=$1 before
  before=$(upload_count)
  local nginx_pids fpm_pids
  nginx_pids=$(process_tree "$DATA/stack/nginx.pid")
  fpm_pids=$(process_tree "$DATA/stack/fpm-1.pid")
  local size=$((1536 * 1024 * 1024))
  local sent=(-H "Content-Length: $size" -H "Transfer-Encoding:") how="declared"
  if [ "${2:-}" = chunked ]; then
    sent=() how="chunked"
  fi
  ( { printf -- '--B\r\nContent-Disposition: form-data; name="image"; filename="big.png"\r\nContent-Type: image/png\r\n\r\n'
      head -c "$size" /dev/zero; } \
    | curl -s "${CURL[@]}" --http1.1 -o "$TMP/big-body" -w '%{http_code}' -X POST "${sent[@]}" \
        -H 'Content-Type: multipart/form-data; boundary=B' -T - "$BASE/upload.php" >"$TMP/big-code" ) &
  # Each of nginx and PHP-FPM, as a whole (shared pages once) and as its largest process.
  local sender=$! peak_nginx=0 peak_fpm=0 rss_nginx=0 rss_fpm=0 v
  while kill -0 "$sender" 2>/dev/null; do
    v=$(pss_kib $nginx_pids); [ "$v" -gt "$peak_nginx" ] && peak_nginx=$v
    v=$(pss_kib $fpm_pids); [ "$v" -gt "$peak_fpm" ] && peak_fpm=$v
    v=$(max_rss_kib $nginx_pids); [ "$v" -gt "$rss_nginx" ] && rss_nginx=$v
    v=$(max_rss_kib $fpm_pids); [ "$v" -gt "$rss_fpm" ] && rss_fpm=$v
    sleep 0.05
  done
  wait "$sender"
  expect_eq "$e: a 1.5 GB upload ($how size) is refused with 413" "413" "$(cat "$TMP/big-code")"
  expect_eq "$e: nothing of it is stored" "$before" "$(upload_count)"
  echo "#    peak memory during it: nginx $((peak_nginx / 1024)) MiB in all (largest process $((rss_nginx / 1024)) MiB resident)," \
    "PHP-FPM $((peak_fpm / 1024)) MiB in all (largest process $((rss_fpm / 1024)) MiB resident)"
  local v
  for v in "$peak_nginx" "$rss_nginx" "$peak_fpm" "$rss_fpm"; do
    [ "$v" -gt 0 ] && [ "$v" -lt 65536 ] || fail "$e: over 64 MiB (or not measured) during the 1.5 GB upload"
  done
  pass "$e: nginx and PHP-FPM stay under 64 MiB each during it"
}

# ------------------------------------------------------------------- import
check_import() { # engine
  local e=$1
  local legacy="$TMP/$e/legacy"
  php "$HERE/legacy_data.php" make "$legacy" || fail "$e: cannot make the old data folder"
  php "$ROOT/server/database.php" --data "$DATA" export >"$TMP/before.json"
  local out
  out=$(php "$ROOT/server/database.php" --data "$DATA" import "$legacy" 2>&1) || fail "$e: import failed: $out"
  expect_match "$e: import reports what it did" "3 accounts, 3 galleries, 250 upload records, 1 news, 3 news deliveries; 0 already in the database; 1 unreadable upload lines skipped" "$out"
  php "$ROOT/server/database.php" --data "$DATA" export >"$TMP/after.json"
  expect_eq "$e: every imported record is in the database as it was" "same" \
    "$(php "$HERE/legacy_data.php" compare "$legacy" <"$TMP/after.json")"
  expect_eq "$e: records made before the import are unchanged" "same" "$(php -r '
    [$b, $a] = [json_decode(file_get_contents($argv[1]), true), json_decode(file_get_contents($argv[2]), true)];
    foreach (["accounts", "galleries"] as $t) foreach ($b[$t] as $k => $v) if (($a[$t][$k] ?? null) !== $v) { echo "$t $k"; exit; }
    if (array_slice($a["uploads"], 0, count($b["uploads"])) !== $b["uploads"]) { echo "uploads"; exit; }
    echo "same";' "$TMP/before.json" "$TMP/after.json")"
  out=$(php "$ROOT/server/database.php" --data "$DATA" import "$legacy" 2>&1) || fail "$e: second import failed: $out"
  expect_match "$e: importing again adds nothing" " 0 accounts, 0 galleries, 0 upload records, 0 news, 0 news deliveries; 260 already" "$out"
  # Passkeys of the old folder still work, with the digest of its key and without one.
  request "${CURL[@]}" "$BASE/account/auth.php?i=x&v=alice-old-key"
  expect_eq "$e: an imported account logs in" "U:alice" "$BODY"
  request "${CURL[@]}" "$BASE/account/auth.php?i=x&v=bob-old-key"
  expect_eq "$e: an imported account without a digest logs in" "U:bob" "$BODY"
  request "${CURL[@]}" "$BASE/last/bob-old-key&json"
  expect_match "$e: its imported uploads are listed" '^\[\{"id":"Up00000248\.png"' "$BODY"
}

# ------------------------------------------------------ the Debian files
# The site and the pool as a Debian host installs them, with their paths
# moved into the test's folder, pass nginx's and PHP-FPM's own checks.
check_deploy_files() {
  local d="$TMP/deploy" tls="$TMP/sqlite/data/stack/tls"
  mkdir -p "$d/nginx" "$d/log" "$d/run"
  sed -e "s|/opt/vsender|$ROOT|g" -e "s|/etc/vsender/tls/fullchain.pem|$tls/server.pem|" \
      -e "s|/etc/vsender/tls/privkey.pem|$tls/server.key|" -e "s|/var/lib/vsender|$d|g" \
      -e "s|/run/vsender|$d/run|g" -e "s|/var/log/nginx|$d/log|g" -e "s|/var/www/letsencrypt|$d|" \
      "$ROOT/server/deploy/nginx/vsender.conf" >"$d/site.conf"
  printf 'pid %s/nginx.pid;\nevents {}\nhttp {\n  client_body_temp_path %s/nginx/b;\n  fastcgi_temp_path %s/nginx/f;\n  proxy_temp_path %s/nginx/p;\n  uwsgi_temp_path %s/nginx/u;\n  scgi_temp_path %s/nginx/s;\n  include %s/site.conf;\n}\n' \
    "$d" "$d" "$d" "$d" "$d" "$d" "$d" >"$d/nginx.conf"
  local out
  out=$(nginx -t -e "$d/log/error.log" -c "$d/nginx.conf" -p "$d/" 2>&1)
  expect_match "the Debian nginx site passes nginx -t" "test is successful" "$out"
  sed -e "s|/var/lib/vsender|$d|g" -e "s|/run/vsender|$d/run|g" -e "s|/var/log/vsender|$d/log|g" \
    "$ROOT/server/deploy/php-fpm/vsender.conf" >"$d/fpm.conf"
  local fpm
  fpm=$(command -v php-fpm8.2 || ls /usr/sbin/php-fpm* | sort -V | tail -n 1)
  out=$("$fpm" --allow-to-run-as-root -t --fpm-config "$d/fpm.conf" 2>&1)
  expect_match "the Debian FPM pool passes php-fpm -t" "test is successful" "$out"
}

started=$SECONDS
section() {
  echo "# $* ($((SECONDS - started)) s)"
  "$@"
}

for engine in "${ENGINES[@]}"; do
  section start_stack "$engine"
  [ "$engine" = sqlite ] && section check_deploy_files
  section check_routes "$engine"
  section check_traversal "$engine"
  section check_parallel_uploads "$engine"
  section check_oversize "$engine"
  [ "$engine" = sqlite ] && section check_oversize "$engine" chunked
  section check_import "$engine"
  section check_throttling "$engine"
  out=$(bash "$START" --production --stop --data "$DATA" 2>&1) || fail "$engine: --stop failed: $out"
  curl -s -o /dev/null -k -m 2 "$BASE/" && fail "$engine: the stack still answers after --stop"
  left=$(ps -e -o pid=,args= | grep -F "$DATA/" | grep -v -e grep -e test_production || true)
  expect_eq "$engine: --stop ends nginx, PHP-FPM and the database" "" "$left"
done

echo "# done ($((SECONDS - started)) s)"
echo "$passed passed, 0 failed"
