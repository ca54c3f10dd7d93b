#!/usr/bin/env bash
# Two app servers (PHP-FPM masters with a pool each) behind one nginx
# upstream, sharing one PostgreSQL database and one image folder, started by
# scripts/start-server.sh --production --app-ports. Each app server is also
# reachable alone on a port of its own. Checks that what is made through
# one is seen through the other, and that stopping one in the middle of a
# run of uploads loses no upload that was acknowledged.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
START="$ROOT/scripts/start-server.sh"

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vsender-multi-test.XXXXXX")
chmod 711 "$TMP"   # as root, PostgreSQL runs as the user postgres and must reach its cluster
DATA="$TMP/data"
LOGS=("$DATA/stack/nginx-error.log" "$DATA/stack/fpm-1.log" "$DATA/stack/fpm-2.log")
SENDERS=()
# shellcheck source=tests/server/common.sh
source "$HERE/common.sh"

cleanup() {
  local pid
  for pid in "${SENDERS[@]}"; do kill "$pid" 2>/dev/null; done
  [ -d "$DATA/stack" ] && bash "$START" --production --stop --data "$DATA" >/dev/null 2>&1
  [ -n "${KEEP_TMP:-}" ] || rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

NAME_RE='^[A-Za-z0-9]{8,12}\.[a-z0-9]{1,10}$'
PORT=$(free_port)
APP1=$(free_port)
APP2=$(free_port)
out=$(bash "$START" --production --database postgresql --port "$PORT" --app-ports "$APP1,$APP2" --data "$DATA" 2>&1) \
  || fail "start-server.sh --production --app-ports failed: $out"
expect_match "both app servers are announced" "app server 1 alone: https://127.0.0.1:$APP1/.*app server 2 alone: https://127.0.0.1:$APP2/" "$(echo $out)"
CURL=(--cacert "$DATA/ca.pem")
FRONT="https://127.0.0.1:$PORT"
ONE="https://127.0.0.1:$APP1"
TWO="https://127.0.0.1:$APP2"

# ------------------------------------------------------------- consistency
php -r '$im = imagecreatetruecolor(320, 240); imagefilledellipse($im, 160, 120, 200, 100, 0x22aa44); imagepng($im, $argv[1]);' "$TMP/photo.png"
php "$ROOT/server/accounts.php" --data "$DATA" add carol 'carol key' >/dev/null || fail "accounts add carol"

# what | server | request after the server | answer
while IFS='|' read -r what server query expected; do
  eval "server=\$$server"
  request "${CURL[@]}" "$server/$query"
  expect_eq "$what" "$expected" "$BODY"
done <<'CASES'
register through app server 1|ONE|account/register.php?i=dora|I:1
choose the passkey through app server 2|TWO|account/set.php?i=dora&t=1&v=dora-key|M:Your passkey is set. You can log in with it now.
log in through app server 1|ONE|account/auth.php?i=x&v=dora-key|U:dora
register again through app server 2|TWO|account/register.php?i=dora|I:2
log in through the front|FRONT|account/auth.php?i=x&v=carol%20key|U:carol
CASES

request "${CURL[@]}" --data-urlencode 'n=Shared' --data-urlencode 'p=carol key' "$TWO/gallery.php"
expect_match "gallery created through app server 2" '^[0-9a-f]{32}$' "$BODY"
GID=$BODY
names=()
for server in "$ONE" "$TWO" "$FRONT"; do
  request "${CURL[@]}" -F 'p=carol key' -F "gallery=$GID" -F "image=@$TMP/photo.png;type=image/png" "$server/upload.php"
  [[ "$BODY" =~ $NAME_RE ]] || fail "gallery upload through $server: [$BODY]"
  names+=("$BODY")
done
pass "gallery uploads through app server 1, app server 2 and the front"
for app in 1 2; do
  server=$([ "$app" = 1 ] && echo "$ONE" || echo "$TWO")
  request "${CURL[@]}" "$server/gallery.php?i=$GID&d=1"
  expect_eq "app server $app sees all three gallery images" "${names[*]}" \
    "$(php -r 'echo implode(" ", json_decode(file_get_contents($argv[1]), true)["images"]);' "$TMP/body")"
  request "${CURL[@]}" "$server/last/carol%20key&json"
  expect_eq "app server $app lists the same recent uploads" "${names[2]} ${names[1]} ${names[0]}" \
    "$(php -r 'echo implode(" ", array_column(json_decode(file_get_contents($argv[1]), true), "id"));' "$TMP/body")"
  for name in "${names[@]}"; do
    request "${CURL[@]}" "$server/$name"
    cmp -s "$TMP/photo.png" "$TMP/body" || fail "app server $app serves $name differently"
  done
  pass "app server $app serves every image byte for byte"
done

# --------------------------------------------- one app server stops mid-run
# Four senders upload through the front, each its own file, one request
# after another; app server 1 is stopped once some have been answered.
SENDS=100
for s in 1 2 3 4; do
  head -c $((5000 + s * 1000)) /dev/urandom >"$TMP/send-$s.png"
  mkdir -p "$TMP/answers-$s"
  curl -s "${CURL[@]}" -o "$TMP/answers-$s/#1" -F author=sender -F "image=@$TMP/send-$s.png;type=image/png" \
    "$FRONT/upload.php?n=[1-$SENDS]" 2>/dev/null &
  SENDERS+=($!)
done
answered() { find "$TMP"/answers-* -type f | wc -l; }
for _ in $(seq 600); do
  [ "$(answered)" -ge 60 ] && break
  sleep 0.05
done
FPM1=$(cat "$DATA/stack/fpm-1.pid")
kill -TERM "$FPM1"
stopped_at=$(answered)
for _ in $(seq 100); do kill -0 "$FPM1" 2>/dev/null || break; sleep 0.1; done
kill -0 "$FPM1" 2>/dev/null && fail "app server 1 did not stop"
touch "$TMP/stopped"
pass "app server 1 stopped after $stopped_at answers"
for pid in "${SENDERS[@]}"; do wait "$pid"; done
SENDERS=()

request "${CURL[@]}" "$ONE/"
expect_eq "app server 1 is down" "502" "$CODE"
# Every acknowledged name, fetched through the app server still running,
# must give back the bytes of its sender's file.
after=$(find "$TMP"/answers-* -type f -newer "$TMP/stopped" -exec grep -l -E '^[A-Za-z0-9]{8,12}\.png$' {} + | wc -l)
php -r '
  [$tmp, $base, $ca] = array_slice($argv, 1);
  $config = [];
  foreach (glob("$tmp/answers-*/*") as $f) {
    $name = trim((string)file_get_contents($f));
    if (preg_match("/^[A-Za-z0-9]{8,12}\\.png\$/", $name)) {
      $config[] = "url = \"$base/$name\"\ncacert = \"$ca\"\nsilent\noutput = \"$tmp/fetched/$name\"\n";
    }
  }
  file_put_contents("$tmp/fetch.conf", implode("next\n", $config));' "$TMP" "$TWO" "$DATA/ca.pem"
mkdir -p "$TMP/fetched"
curl --parallel --parallel-max 50 -K "$TMP/fetch.conf" 2>"$TMP/fetch.log" || fail "fetching the uploads failed: $(tail -n 3 "$TMP/fetch.log")"
result=$(php "$ROOT/server/database.php" --data "$DATA" export | php -r '
  [$tmp] = array_slice($argv, 1);
  $records = array_column(json_decode(stream_get_contents(STDIN), true)["uploads"], "size", "id");
  $acknowledged = $refused = 0; $lost = [];
  foreach (glob("$tmp/answers-*/*") as $f) {
    $name = trim((string)file_get_contents($f));
    if (!preg_match("/^[A-Za-z0-9]{8,12}\\.png\$/", $name)) { $refused++; continue; }
    $acknowledged++;
    $sent = file_get_contents(dirname($f) . "/../send-" . substr(basename(dirname($f)), strlen("answers-")) . ".png");
    if (@file_get_contents("$tmp/fetched/$name") !== $sent || ($records[$name] ?? -1) !== strlen($sent)) { $lost[] = $name; }
  }
  echo "$acknowledged $refused lost:", implode(",", $lost);' "$TMP")
read -r acknowledged refused lost <<<"$result"
echo "#    $acknowledged uploads acknowledged, $refused not (in flight on app server 1 or refused while it stopped)"
expect_eq "every acknowledged upload is readable through app server 2, with its record" "lost:" "$lost"
expect_eq "most uploads were acknowledged" "1" "$([ "$acknowledged" -ge $((4 * SENDS * 9 / 10)) ] && echo 1)"
expect_eq "uploads go on through app server 2 after the stop ($after)" "1" "$([ "$after" -gt 0 ] && echo 1)"

echo "$passed passed, 0 failed"
