#!/usr/bin/env bash
# End-to-end tests of the reference image server (server/router.php).
#
# Starts the real server with scripts/start-server.sh on a free loopback port
# and a temporary data folder, talks to it with curl, and stops it again.
# Needs only php-cli, php-gd and curl (scripts/install-deps.sh). Runs from any
# working directory; stops at the first failure.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
START="$ROOT/scripts/start-server.sh"

for tool in php curl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool not found: run scripts/install-deps.sh" >&2; exit 1; }
done
php -r 'exit(function_exists("imagecreatetruecolor") ? 0 : 1);' \
  || { echo "FAIL: php-gd missing: run scripts/install-deps.sh" >&2; exit 1; }

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vsender-server-test.XXXXXX")
DATA="$TMP/data"
PIDFILE="$TMP/server.pid"
LOG="$TMP/server.log"
SERVER_PID=""
SMALL_PID=""

cleanup() {
  bash "$START" --stop --pidfile "$PIDFILE" >/dev/null 2>&1 || true
  # Belt and braces: the server runs in its own process group with its workers.
  if [ -n "$SERVER_PID" ] && kill -0 -- "-$SERVER_PID" 2>/dev/null; then
    kill -KILL -- "-$SERVER_PID" 2>/dev/null || true
  fi
  if [ -n "$SMALL_PID" ]; then kill -- "-$SMALL_PID" 2>/dev/null || kill "$SMALL_PID" 2>/dev/null || true; fi
  rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

LOGS=("$LOG")
# shellcheck source=tests/server/common.sh
source "$HERE/common.sh"

# make_image <w> <h> <png|jpeg|gif> <path>: a picture with some structure in it.
make_image() {
  php -r '
    [$w, $h, $fmt, $path] = array_slice($argv, 1);
    $im = imagecreatetruecolor((int)$w, (int)$h);
    for ($y = 0; $y < $h; $y += 8) {
      for ($x = 0; $x < $w; $x += 8) {
        imagefilledrectangle($im, $x, $y, $x + 7, $y + 7, imagecolorallocate($im, ($x * 7) % 256, ($y * 5) % 256, ($x + $y) % 256));
      }
    }
    $ok = match ($fmt) { "png" => imagepng($im, $path), "jpeg" => imagejpeg($im, $path), "gif" => imagegif($im, $path) };
    exit($ok ? 0 : 1);' "$1" "$2" "$3" "$4" || fail "cannot make test image $4"
}

# image_info <file>: "<width>x<height> <mime>" as seen by getimagesize, or "none".
image_info() {
  php -r '$i = @getimagesize($argv[1]); echo $i ? "{$i[0]}x{$i[1]} {$i["mime"]}" : "none";' "$1"
}

# upload_record <name>: the metadata line stored for an upload, as "key=value" lines.
upload_record() {
  php "$ROOT/server/database.php" --data "$DATA" export | php -r '
    foreach (json_decode(stream_get_contents(STDIN), true)["uploads"] as $r) {
      if ($r["id"] === $argv[1]) {
        foreach ($r as $k => $v) { echo $k, "=", is_bool($v) ? ($v ? "true" : "false") : ($v ?? "null"), "\n"; }
      }
    }' "$1"
}

# sql <statement> [params...]: runs one statement on the data folder's SQLite database, prints the first column.
sql() {
  php -r '$db = new PDO("sqlite:" . $argv[1]); $st = $db->prepare($argv[2]); $st->execute(array_slice($argv, 3));
    foreach ($st->fetchAll(PDO::FETCH_NUM) as $r) { echo $r[0], "\n"; }' "$DATA/vsender.sqlite" "$@"
}

NAME_RE='^[A-Za-z0-9]{8,12}\.[a-z0-9]{1,10}$'
ALL_NAMES=()
remember() { ALL_NAMES+=("$1"); }

PORT=$(free_port)
BASE="http://127.0.0.1:$PORT"

echo "# starting server on $BASE (data: $DATA)"
start_out=$(bash "$START" --port "$PORT" --data "$DATA" --pidfile "$PIDFILE" --log "$LOG" 2>&1) \
  || fail "start-server.sh failed: $start_out"
expect_match "start script reports address and pid" "$BASE/ \(pid [0-9]+\)" "$start_out"
expect_eq "pid file written" "1" "$([ -s "$PIDFILE" ] && echo 1)"
SERVER_PID=$(cat "$PIDFILE")

out=$(bash "$START" --port "$PORT" --data "$TMP/other" --pidfile "$TMP/other.pid" 2>&1)
rc=$?
expect_eq "second server on a taken port fails" "1" "$([ $rc -ne 0 ] && echo 1)"
expect_match "taken port is reported" "in use" "$out"

# ---------------------------------------------------------------- accounts
ACC=(php "$ROOT/server/accounts.php" --data "$DATA")
ALICE_KEY='alice-Key-123'
BOB_KEY='bob key 456'
CAROL_KEY='c&r/l %x?y+z'      # needs percent-encoding in a path
DAVE_KEY='dave-789'

"${ACC[@]}" add alice "$ALICE_KEY" >/dev/null || fail "accounts add alice"
"${ACC[@]}" add bob "$BOB_KEY" >/dev/null || fail "accounts add bob"
printf '%s\n' "$CAROL_KEY" | "${ACC[@]}" add carol - >/dev/null || fail "accounts add carol (passkey from stdin)"
VSENDER_DATA="$DATA" php "$ROOT/server/accounts.php" add dave "$DAVE_KEY" >/dev/null || fail "accounts add via VSENDER_DATA"
pass "accounts created with --data, stdin passkey and VSENDER_DATA"

out=$("${ACC[@]}" add alice other-key 2>&1); rc=$?
expect_eq "adding an existing name fails" "1" "$([ $rc -ne 0 ] && echo 1)"
expect_match "duplicate name message" "already exists" "$out"
out=$("${ACC[@]}" add erin "$BOB_KEY" 2>&1); rc=$?
expect_eq "adding a passkey already in use fails" "1" "$([ $rc -ne 0 ] && echo 1)"
out=$("${ACC[@]}" add '../evil' key 2>&1); rc=$?
expect_eq "account name with a slash is refused" "1" "$([ $rc -ne 0 ] && echo 1)"
"${ACC[@]}" add temp temp-key >/dev/null || fail "accounts add temp"
expect_eq "list shows all accounts" "alice bob carol dave temp" "$("${ACC[@]}" list | cut -f1 | tr '\n' ' ' | sed 's/ $//')"
"${ACC[@]}" remove temp >/dev/null || fail "accounts remove temp"
expect_eq "remove takes the account out of the list" "alice bob carol dave" "$("${ACC[@]}" list | cut -f1 | tr '\n' ' ' | sed 's/ $//')"
"${ACC[@]}" remove temp >/dev/null 2>&1; rc=$?
expect_eq "removing an unknown account fails" "1" "$([ $rc -ne 0 ] && echo 1)"

# ------------------------------------------------------ upload and download
make_image 640 480 png "$TMP/photo.png"
request -F author=nobody-in-particular -F "image=@$TMP/photo.png;type=image/png;filename=photo.png" "$BASE/upload.php"
expect_match "PNG upload answers a stored name" "$NAME_RE" "$BODY"
expect_match "stored name keeps the png extension" '\.png$' "$BODY"
PHOTO=$BODY; remember "$PHOTO"
request "$BASE/$PHOTO"
expect_eq "GET /<name> status" "200" "$CODE"
expect_eq "GET /<name> content type" "image/png" "$CTYPE"
expect_files_equal "GET /<name> returns the uploaded bytes" "$TMP/photo.png" "$TMP/body"
size=$(curl -s -I "$BASE/$PHOTO" | tr -d '\r' | awk -F': ' 'tolower($1)=="content-length"{print $2}')
expect_eq "Content-Length is the file size" "$(wc -c <"$TMP/photo.png" | tr -d ' ')" "$size"

# The exact body the desktop client sends.
B='----------TSrVsleyvjLUMocQf0NMuB'
{
  printf -- '--%s\r\nContent-Disposition: form-data; name="author"\r\n\r\nalice\r\n' "$B"
  printf -- '--%s\r\nContent-Disposition: form-data; name="image"; filename="photo.png"\r\nContent-Type: image/png\r\n\r\n' "$B"
  cat "$TMP/photo.png"
  printf -- '\r\n--%s--\r\n' "$B"
} >"$TMP/client-body"
request --data-binary @"$TMP/client-body" -H "Content-Type: multipart/form-data; boundary=$B" "$BASE/upload.php"
expect_match "client's raw multipart body is accepted" "$NAME_RE" "$BODY"
CLIENT=$BODY; remember "$CLIENT"
request "$BASE/$CLIENT"
expect_files_equal "client upload stored byte-identical" "$TMP/photo.png" "$TMP/body"
rec=$(upload_record "$CLIENT")
expect_match "metadata: author" $'(^|\n)author=alice(\n|$)' "$rec"
expect_match "metadata: author matching an account sets the account" $'(^|\n)account=alice(\n|$)' "$rec"
expect_match "metadata: time format" $'(^|\n)time=[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\n|$)' "$rec"
expect_match "metadata: size" $'(^|\n)size='"$(wc -c <"$TMP/photo.png" | tr -d ' ')"$'(\n|$)' "$rec"
expect_match "metadata: content type" $'(^|\n)type=image/png(\n|$)' "$rec"
expect_match "metadata: no autoConvert" $'(^|\n)autoConvert=false(\n|$)' "$rec"
expect_match "metadata: no gallery" $'(^|\n)gallery=null(\n|$)' "$rec"

# Another boundary, a quote escaped as %22 in the file name, and autoConvert.
B2='xYz0123boundaryABC'
{
  printf -- '--%s\r\nContent-Disposition: form-data; name="author"\r\n\r\nsomeone else\r\n' "$B2"
  printf -- '--%s\r\nContent-Disposition: form-data; name="autoConvert"\r\n\r\n\r\n' "$B2"
  printf -- '--%s\r\nContent-Disposition: form-data; name="image"; filename="my%%22quoted%%22 photo.png"\r\nContent-Type: image/png\r\n\r\n' "$B2"
  cat "$TMP/photo.png"
  printf -- '\r\n--%s--\r\n' "$B2"
} >"$TMP/quoted-body"
request --data-binary @"$TMP/quoted-body" -H "Content-Type: multipart/form-data; boundary=$B2" "$BASE/upload.php"
expect_match "file name with %22 and another boundary accepted" "$NAME_RE" "$BODY"
QUOTED=$BODY; remember "$QUOTED"
request "$BASE/$QUOTED"
expect_files_equal "upload with %22 name stored byte-identical" "$TMP/photo.png" "$TMP/body"
rec=$(upload_record "$QUOTED")
expect_match "metadata: autoConvert flag recorded" $'(^|\n)autoConvert=true(\n|$)' "$rec"
expect_match "metadata: unknown author has no account" $'(^|\n)account=null(\n|$)' "$rec"

# Extension of the stored name and the type it is served with:
# content type | file name | extension | served content type
while IFS='|' read -r ctype fname ext served; do
  printf 'payload for %s\n' "$fname" >"$TMP/payload"
  request -F author=ext-test -F "image=@$TMP/payload;type=$ctype;filename=$fname" "$BASE/upload.php"
  expect_match "extension for $ctype / $fname" "^[A-Za-z0-9]{8,12}\\.$ext\$" "$BODY"
  name=$BODY; remember "$name"
  request "$BASE/$name"
  expect_eq "served type for .$ext" "$served" "$CTYPE"
  expect_files_equal "bytes of .$ext upload" "$TMP/payload" "$TMP/body"
done <<'CASES'
image/png|a.png|png|image/png
image/jpeg|a.jpg|jpg|image/jpeg
image/gif|noext|gif|image/gif
image/webp|a.bin|webp|image/webp
IMAGE/PNG|upper.dat|png|image/png
image/svg+xml|drawing.svg|svg|application/octet-stream
image/x-icon|fav.ico|ico|image/x-icon
image/averyverylongformat|fallback.bmp|bmp|image/bmp
application/octet-stream|archive.tar.GZ|gz|application/octet-stream
application/octet-stream|no-extension|bin|application/octet-stream
text/html|page.htm-l|bin|application/octet-stream
CASES

# ------------------------------------------------------------------ errors
request "$BASE/upload.php"
expect_eq "GET /upload.php status" "405" "$CODE"
expect_eq "GET /upload.php body" "E:0" "$BODY"
# curl args | expected answer
while IFS='|' read -r what args expected; do
  : >"$TMP/empty"
  eval "request $args \"\$BASE/upload.php\""
  expect_eq "upload error: $what" "$expected" "$BODY"
done <<'CASES'
no image part|-F author=alice|E:1
image as a non-empty text field|-F image=notafile|E:1
empty image part|-F author=alice -F "image=@$TMP/empty;type=image/png;filename=a.png"|E:2
image part without file name|-F author=alice -F "image=@$TMP/photo.png;type=image/png;filename="|E:2
not multipart at all|-d author=alice|E:1
CASES

# E:3 needs small upload limits: run the same router on a second port with them
# (and its own data folder, which the E:6 case below breaks on purpose).
SMALL_PORT=$(free_port)
mkdir -p "$TMP/small-data"
VSENDER_DATA="$TMP/small-data" setsid php -q -d upload_max_filesize=1K -d post_max_size=64K \
  -d display_errors=0 -S "127.0.0.1:$SMALL_PORT" -t "$ROOT/server" "$ROOT/server/router.php" \
  </dev/null >>"$TMP/small.log" 2>&1 &
SMALL_PID=$!
for _ in $(seq 100); do curl -s -o /dev/null -m 1 "http://127.0.0.1:$SMALL_PORT/" && break; sleep 0.1; done
head -c 4096 /dev/urandom >"$TMP/4k.bin"
head -c 200000 /dev/urandom >"$TMP/200k.bin"
request -F author=x -F "image=@$TMP/4k.bin;type=image/png;filename=a.png" "http://127.0.0.1:$SMALL_PORT/upload.php"
expect_eq "upload error: file over upload_max_filesize" "E:3" "$BODY"
request -F author=x -F "image=@$TMP/200k.bin;type=image/png;filename=a.png" "http://127.0.0.1:$SMALL_PORT/upload.php"
expect_eq "upload error: body over post_max_size" "E:3" "$BODY"
# E:6: the images folder cannot be created (a plain file is in the way).
rm -rf "$TMP/small-data/images" && : >"$TMP/small-data/images"
request -F author=x -F "image=@$TMP/photo.png;type=image/png;filename=a.png" "http://127.0.0.1:$SMALL_PORT/upload.php"
expect_eq "upload error: storage failure" "E:6" "$BODY"
kill -- "-$SMALL_PID" 2>/dev/null || kill "$SMALL_PID" 2>/dev/null
SMALL_PID=""

# -------------------------------------------------------------- thumbnails
# width height format | thumbnail size and type (fits 200x150, never enlarged)
while read -r w h fmt size mime; do
  make_image "$w" "$h" "$fmt" "$TMP/src.$fmt"
  request -F author=thumbs -F "image=@$TMP/src.$fmt;type=image/$fmt;filename=src.$fmt" "$BASE/upload.php"
  expect_match "upload ${w}x$h $fmt" "$NAME_RE" "$BODY"
  name=$BODY; remember "$name"
  request "$BASE/t$name"
  expect_eq "thumbnail of ${w}x$h $fmt: status" "200" "$CODE"
  expect_eq "thumbnail of ${w}x$h $fmt: content type" "$mime" "$CTYPE"
  expect_eq "thumbnail of ${w}x$h $fmt: size and format" "$size $mime" "$(image_info "$TMP/body")"
  cp "$TMP/body" "$TMP/thumb1"
  request "$BASE/t$name"
  expect_files_equal "thumbnail of ${w}x$h $fmt served again from the cache" "$TMP/thumb1" "$TMP/body"
done <<'CASES'
640 480 png 200x150 image/png
100 600 png 25x150 image/png
800 200 png 200x50 image/png
50 40 png 50x40 image/png
1000 750 jpeg 200x150 image/jpeg
400 100 gif 200x50 image/png
CASES
printf 'not an image' >"$TMP/fake.png"
request -F author=thumbs -F "image=@$TMP/fake.png;type=image/png;filename=fake.png" "$BASE/upload.php"
fake=$BODY; remember "$fake"
request "$BASE/t$fake"
expect_eq "thumbnail of a non-image is 404" "404" "$CODE"
request "$BASE/tNoSuchImage.png"
expect_eq "thumbnail of an unknown name is 404" "404" "$CODE"

# --------------------------------------------------------------- galleries
GNAME='Fotos ä <b>bold</b> & "more"'
GDESC='Beschreibung: ü/ö & <i>x</i>'
request --data-urlencode "n=$GNAME" --data-urlencode "d=$GDESC" --data-urlencode "p=$ALICE_KEY" "$BASE/gallery.php"
expect_match "gallery create answers a 32-character id" '^[0-9a-f]{32}$' "$BODY"
GID=$BODY
# form fields | answer
while IFS='|' read -r what fields expected; do
  eval "request $fields \"\$BASE/gallery.php\""
  expect_eq "gallery create refused: $what" "$expected" "$BODY"
  expect_eq "refusal is not 32 characters ($what)" "1" "$([ ${#BODY} -ne 32 ] && echo 1)"
done <<'CASES'
unknown passkey|--data-urlencode n=x --data-urlencode p=wrong-key|E:5
no passkey|--data-urlencode n=x|E:5
empty name|--data-urlencode n= --data-urlencode "p=$ALICE_KEY"|E:7
blank name|--data-urlencode "n=   " --data-urlencode "p=$ALICE_KEY"|E:7
CASES

request "$BASE/gallery.php?i=0123456789abcdef0123456789abcdef&d=1"
expect_eq "check of an unknown gallery is exactly E:4" "E:4" "$BODY"
request "$BASE/gallery.php?i=../accounts&d=1"
expect_eq "check of a malformed gallery id is E:4" "E:4" "$BODY"

# Gallery uploads: passkey | gallery | answer
while IFS='|' read -r what key gallery expected; do
  eval "key=\"$key\"; gallery=\"$gallery\""
  request -F "p=$key" -F "gallery=$gallery" -F autoConvert= -F "image=@$TMP/photo.png;type=image/png;filename=g.png" "$BASE/upload.php"
  if [ "$expected" = name ]; then
    expect_match "gallery upload: $what" "$NAME_RE" "$BODY"
    GIMG=$BODY; remember "$GIMG"
  else
    expect_eq "gallery upload: $what" "$expected" "$BODY"
  fi
done <<'CASES'
owner's passkey|$ALICE_KEY|$GID|name
another account's passkey|$BOB_KEY|$GID|E:5
unknown passkey|nope|$GID|E:5
unknown gallery|$ALICE_KEY|ffffffffffffffffffffffffffffffff|E:4
malformed gallery id|$ALICE_KEY|../../accounts|E:4
CASES
request "$BASE/$GIMG"
expect_files_equal "gallery upload stored byte-identical" "$TMP/photo.png" "$TMP/body"
rec=$(upload_record "$GIMG")
expect_match "metadata: gallery id" $'(^|\n)gallery='"$GID"$'(\n|$)' "$rec"
expect_match "metadata: gallery upload account" $'(^|\n)account=alice(\n|$)' "$rec"

request "$BASE/gallery.php?i=$GID&d=1"
expect_match "check of a known gallery is JSON" '^application/json' "$CTYPE"
expect_eq "check of a known gallery is longer than 3 characters" "1" "$([ ${#BODY} -gt 3 ] && echo 1)"
fields=$(php -r '$g = json_decode(file_get_contents($argv[1]), true); echo $g["id"], "\n", $g["name"], "\n", $g["description"], "\n", implode(",", $g["images"]), "\n", $g["created"];' "$TMP/body")
expect_eq "gallery JSON fields" "$GID
$GNAME
$GDESC
$GIMG" "$(printf '%s\n' "$fields" | head -n 4)"
expect_match "gallery JSON created time" '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' "$(printf '%s\n' "$fields" | tail -n 1)"

request "$BASE/g$GID"
expect_eq "gallery page status" "200" "$CODE"
expect_match "gallery page is HTML" '^text/html' "$CTYPE"
expect_match "gallery page shows the escaped name" 'Fotos ä &lt;b&gt;bold&lt;/b&gt; &amp; &quot;more&quot;' "$BODY"
expect_eq "gallery page has no raw markup from the name" "0" "$(grep -c '<b>bold' "$TMP/body")"
expect_match "gallery page links the image and its thumbnail" "href=\"/$GIMG\".*src=\"/t$GIMG\"" "$BODY"
request "$BASE/g0123456789abcdef0123456789abcdef"
expect_eq "unknown gallery page is 404" "404" "$CODE"

# -------------------------------------------------------------------- last
CAROL_PATH=$(php -r 'echo rawurlencode($argv[1]);' "$CAROL_KEY")
expected_ids=()
for i in $(seq 12); do
  printf 'carol upload %d\n' "$i" >"$TMP/c$i.png"
  if [ $((i % 2)) -eq 0 ]; then
    request -F author=carol -F "image=@$TMP/c$i.png;type=image/png;filename=c$i.png" "$BASE/upload.php"
  else
    request -F "p=$CAROL_KEY" -F "image=@$TMP/c$i.png;type=image/png;filename=c$i.png" "$BASE/upload.php"
  fi
  [[ "$BODY" =~ $NAME_RE ]] || fail "carol upload $i: got [$BODY]"
  expected_ids=("$BODY" "${expected_ids[@]}")
  remember "$BODY"
done
request -F author=bob -F "image=@$TMP/photo.png;type=image/png;filename=b.png" "$BASE/upload.php"
remember "$BODY"
pass "12 uploads for carol (by author name and by passkey)"

request "$BASE/last/$CAROL_PATH&json"
expect_match "/last answers JSON" '^application/json' "$CTYPE"
got=$(php -r '
  $l = json_decode(file_get_contents($argv[1]), true);
  if (!is_array($l)) { echo "not a JSON array"; exit; }
  foreach ($l as $e) {
    if (array_keys($e) !== ["id", "time"]) { echo "bad keys ", json_encode($e); exit; }
    if (!preg_match("/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/", $e["time"])) { echo "bad time ", $e["time"]; exit; }
    echo $e["id"], " ";
  }' "$TMP/body")
expect_eq "/last lists the 10 newest uploads, newest first" "$(printf '%s ' "${expected_ids[@]:0:10}")" "$got"
request "$BASE/last/$CAROL_PATH?json"
expect_eq "/last accepts ?json too" "$(printf '%s ' "${expected_ids[@]:0:10}")" \
  "$(php -r 'foreach (json_decode(file_get_contents($argv[1]), true) ?? [] as $e) echo $e["id"], " ";' "$TMP/body")"
request "$BASE/last/$DAVE_KEY&json"
expect_eq "/last of an account without uploads" "[]" "$BODY"
request "$BASE/last/wrong-key&json"
expect_eq "/last of an unknown passkey" "E:5" "$BODY"
request "$BASE/last/$(php -r 'echo rawurlencode($argv[1]);' "$ALICE_KEY")&json"
alice_ids=$(php -r 'foreach (json_decode(file_get_contents($argv[1]), true) ?? [] as $e) echo $e["id"], " ";' "$TMP/body")
expect_eq "/last of alice: gallery upload, then author upload" "$GIMG $CLIENT " "$alice_ids"

# ------------------------------------------------- names and path traversal
bad=""
for n in "${ALL_NAMES[@]}"; do
  [[ "$n" =~ $NAME_RE ]] && [[ "$n" != t* ]] && [[ "$n" != g* ]] || bad="$bad $n"
done
expect_eq "no stored name starts with t or g (${#ALL_NAMES[@]} names)" "" "$bad"
unique=$(printf '%s\n' "${ALL_NAMES[@]}" | sort -u | wc -l)
expect_eq "stored names are unique" "${#ALL_NAMES[@]}" "$((unique))"

while read -r path; do
  request "$BASE$path"
  if [ "$CODE" != 404 ] && [[ "$BODY" != E:* ]]; then
    fail "traversal $path: status $CODE, body [${BODY:0:80}]"
  fi
  if grep -q -e passkey_hash -e '<?php' -e '"owner"' "$TMP/body"; then
    fail "traversal $path leaked file contents"
  fi
  pass "traversal $path refused ($CODE${BODY:+ $BODY})"
done <<'CASES'
/..%2Faccounts.json
/../accounts.json
/%2e%2e/accounts.json
/accounts.json
/galleries.json
/uploads.jsonl
/vsender.sqlite
/..%2Fvsender.sqlite
/images/../vsender.sqlite
/tvsender.sqlite
/server.ini
/router.php
/lib/storage.php
/images/../accounts.json
/t../x
/t..%2Faccounts.json
/taccounts.json
/last/../
/last/..%2F..%2Faccounts.json&json
/g../accounts.json
/gallery.php?i=../../accounts.json
/
/nothing-here
CASES

# --------------------------------------------------------- account service
ACCOUNT="$BASE/account"
ERIN_KEY='e&r=i#n+%x y'        # reaches the service percent-encoded
ERIN_Q=$(php -r 'echo rawurlencode($argv[1]);' "$ERIN_KEY")
request "$ACCOUNT/register.php?i=erin"
expect_eq "register answers exactly one line, ended by LF (I:1)" "49 3a 31 0a" "$(od -An -tx1 "$TMP/body" | xargs)"
# what | request after /account/ | answer
while IFS='|' read -r what query expected; do
  eval "query=\"$query\""
  request "$ACCOUNT/$query"
  if [[ "$expected" == *'*' ]]; then
    expect_match "account service: $what" "^${expected%\*}" "$BODY"
  else
    expect_eq "account service: $what" "$expected" "$BODY"
  fi
done <<'CASES'
hello says nothing to act on|hello.php?i=erin|
news without news|new.php?i=erin|N:0
register again before a passkey is set|register.php?i=erin|I:1
cancelled passkey dialog|set.php?i=erin&t=1&v=|M:No passkey was given*
passkey too short|set.php?i=erin&t=1&v=abcd|M:The passkey must be 5 to 32 characters long; it has 4.
passkey too long|set.php?i=erin&t=1&v=$(printf 'x%.0s' $(seq 33))|M:The passkey must be 5 to 32 characters long; it has 33.
passkey with a control character|set.php?i=erin&t=1&v=abc%01def|M:The passkey must not contain control characters.
passkey that is not UTF-8|set.php?i=erin&t=1&v=%ff%fe%fdabcdef|M:The passkey is not valid text.
passkey taken by another account|set.php?i=erin&t=1&v=$(php -r 'echo rawurlencode($argv[1]);' "$DAVE_KEY")|M:This passkey cannot be used*
unknown request type|set.php?i=erin&t=2&v=abcdefg|M:This request is not known.
passkey for an unknown account|set.php?i=nobody&t=1&v=abcdefg|M:There is no account of this name*
login before a passkey is set|auth.php?i=erin&v=$ERIN_Q|I:3
passkey with &, =, #, +, % and a space|set.php?i=erin&t=1&v=$ERIN_Q|M:Your passkey is set*
a set passkey is not replaced|set.php?i=erin&t=1&v=another-one|M:This account already has a passkey.
register with a passkey set|register.php?i=erin|I:2
login with the passkey|auth.php?i=somebody&v=$ERIN_Q|U:erin
login with a wrong passkey|auth.php?i=erin&v=e%26r|I:3
login without a passkey|auth.php?i=erin|I:3
login of an account made by the tool|auth.php?i=x&v=$(php -r 'echo rawurlencode($argv[1]);' "$ALICE_KEY")|U:alice
register a name that is not allowed|register.php?i=..%2Fevil|M:An account name is*
register without a name|register.php|M:An account name is*
register a name with a line break|register.php?i=a%0AN:1|M:An account name is*
CASES
expect_eq "a name that is not allowed makes no account" "0" "$("${ACC[@]}" list | grep -c -e evil -e 'N:1')"
request "$BASE/last/$ERIN_Q&json"
expect_eq "/last knows a passkey set through the service" "[]" "$BODY"
request "$ACCOUNT/nothing.php?i=erin"
expect_eq "unknown account endpoint is 404" "404" "$CODE"

"${ACC[@]}" news "$(printf 'Maintenance tonight\nback at 6|really')" >/dev/null || fail "accounts news"
# client | answer: each client is given the news once
while IFS='|' read -r client expected; do
  request "$ACCOUNT/new.php?i=$client"
  expect_eq "news for $client" "$expected" "$(cat "$TMP/body")"
done <<'CASES'
erin|N:Maintenance tonight|back at 6|really
erin|N:0
frank|N:Maintenance tonight|back at 6|really
CASES
"${ACC[@]}" news - <<<"Second news" >/dev/null || fail "accounts news from stdin"
request "$ACCOUNT/new.php?i=erin"
expect_eq "a new news reaches a client that saw the old one" "N:Second news" "$BODY"
"${ACC[@]}" news --clear >/dev/null || fail "accounts news --clear"
request "$ACCOUNT/new.php?i=gina"
expect_eq "cleared news" "N:0" "$BODY"

# Accounts whose digest is missing (made before digests) or made with another
# key are still found, and get a current digest on first use.
digest_of() { sql 'SELECT passkey_digest FROM accounts WHERE name = ?' "$1"; }
ALICE_DIGEST=$(digest_of alice)
expect_match "accounts carry a keyed digest" '^[0-9a-f]{16}:[0-9a-f]{64}$' "$ALICE_DIGEST"
sql "UPDATE accounts SET passkey_digest = '' WHERE name = 'alice'"
sql "UPDATE accounts SET passkey_digest = '0000000000000000:' || printf('%064d', 0) WHERE name = 'bob'"
request "$ACCOUNT/auth.php?i=x&v=$(php -r 'echo rawurlencode($argv[1]);' "$ALICE_KEY")"
expect_eq "account without a digest still logs in" "U:alice" "$BODY"
expect_eq "its digest is added" "$ALICE_DIGEST" "$(digest_of alice)"
request "$ACCOUNT/auth.php?i=x&v=$(php -r 'echo rawurlencode($argv[1]);' "$BOB_KEY")"
expect_eq "account with a digest of another key still logs in" "U:bob" "$BODY"
expect_match "its digest is renewed" '^[0-9a-f]{16}:' "$(digest_of bob | grep -v '^0000000000000000')"

# ------------------------------------------------ passkeys are not stored
leaks=""
for key in "$ALICE_KEY" "$BOB_KEY" "$CAROL_KEY" "$DAVE_KEY" "$CAROL_PATH" "$ERIN_KEY" "$ERIN_Q"; do
  if grep -r -F -q -- "$key" "$DATA" "$LOG"; then leaks="$leaks [$key]"; fi
done
expect_eq "no passkey in the data folder or the log" "" "$leaks"

# ---------------------------------------------------------------- big file
head -c $((5 * 1024 * 1024)) /dev/urandom >"$TMP/big.bin"
request -F author=alice -F "image=@$TMP/big.bin;type=image/png;filename=big.png" "$BASE/upload.php"
expect_match "5 MB upload answers a name" "$NAME_RE" "$BODY"
big=$BODY
request "$BASE/$big"
expect_files_equal "5 MB upload stored byte-identical" "$TMP/big.bin" "$TMP/body"

# ---------------------------------------------------------------- stopping
out=$(bash "$START" --stop --pidfile "$PIDFILE" 2>&1) || fail "start-server.sh --stop failed: $out"
curl -s -o /dev/null -m 2 "$BASE/" && fail "server still answers after --stop"
pass "--stop ends the server"
expect_eq "--stop removes the pid file" "" "$([ -e "$PIDFILE" ] && echo exists)"

echo "$passed passed, 0 failed"
