#!/usr/bin/env bash
# Uploads a 200 MB file named on the command line to the reference server and,
# in the same run, posts the identical multipart body with curl to the same
# server. Prints the median wall time of each, their ratio (target: at most
# 1.3) and the program's peak resident memory against the file size (target:
# at most 2.1 x file size + 80 MiB).
#
#   bench/upload_200mb.sh [rounds] [size in MiB]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-9}"
size_mib="${2:-200}"
build="${VSENDER_BUILD_DIR:-$root/build}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
"$root/scripts/install-deps.sh" --bench
[ -x "$build/vsender" ] || "$root/scripts/build.sh" --target vsender

# Memory-backed storage keeps the disk's write-back out of the figures.
work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cleanup() {
  "$root/scripts/start-server.sh" --stop --pidfile "$work/server.pid" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/start-server.sh" --port "$port" --data "$work/data" --pidfile "$work/server.pid" \
  --log "$work/server.log" >/dev/null
address="127.0.0.1:$port"

file="$work/big picture.png"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
file_bytes=$(stat -c %s "$file")

mkdir "$work/app"
cp "$build/vsender" "$work/app/vsender"
echo "$address" > "$work/app/server.txt"

# The body the program sends, byte for byte, for curl to post.
delimiter="------------TSrVsleyvjLUMocQf0NMuB"
{
  printf '%s\r\nContent-Disposition: form-data; name="author"\r\n\r\n%s\r\n' "$delimiter" "$(id -un)"
  printf '%s\r\nContent-Disposition: form-data; name="image"; filename="big picture.png"\r\n' "$delimiter"
  printf 'Content-Type: image/png\r\n\r\n'
  cat "$file"
  printf '\r\n%s--\r\n' "$delimiter"
} > "$work/body"

now() { date +%s.%N; }

# The program appends every link to last.txt right after putting it on the
# clipboard; waiting on that file costs the machine nothing while it works.
run_program() {
  local start end pid link peak watcher
  : > "$work/app/last.txt"
  inotifywait -qq -e modify "$work/app/last.txt" &
  watcher=$!
  sleep 0.2
  start=$(now)
  "$work/app/vsender" "$file" 2>/dev/null &
  pid=$!
  wait "$watcher"
  end=$(now)
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  link=$(tail -n 1 "$work/app/last.txt")
  [ "$(xclip -selection clipboard -o)" = "$link" ] || { echo "the clipboard does not hold $link" >&2; exit 1; }
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$(echo "$end - $start" | bc) $peak $link"
}

run_curl() {
  local start end answer
  start=$(now)
  answer=$(curl -s -H 'Expect:' -H 'User-Agent: iVorna' -H 'Accept: text/html' \
    -H "Content-Type: multipart/form-data; boundary=----------TSrVsleyvjLUMocQf0NMuB" \
    --data-binary @"$work/body" "http://$address/upload.php")
  end=$(now)
  echo "$(echo "$end - $start" | bc) $answer"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# One round of each first, uncounted, so that neither pays for cold caches.
run_program >/dev/null
run_curl >/dev/null
rm -f "$work"/data/images/*

program_times=()
curl_times=()
peak_kib=0
for round in $(seq 1 "$rounds"); do
  read -r t peak link < <(run_program)
  [ "$(curl -s "$link" | cmp - "$file" && echo same)" = same ] || { echo "round $round: stored file differs" >&2; exit 1; }
  program_times+=("$t")
  [ "$peak" -gt "$peak_kib" ] && peak_kib=$peak
  read -r t answer < <(run_curl)
  case "$answer" in E:*|"") echo "curl upload failed: $answer" >&2; exit 1 ;; esac
  curl_times+=("$t")
  rm -f "$work"/data/images/*
  printf 'round %d: program %.3f s, curl %.3f s\n' "$round" "${program_times[-1]}" "$t"
done

program_median=$(printf '%s\n' "${program_times[@]}" | median)
curl_median=$(printf '%s\n' "${curl_times[@]}" | median)
file_mib=$(echo "scale=1; $file_bytes / 1048576" | bc)
peak_mib=$(echo "scale=1; $peak_kib / 1024" | bc)
limit_mib=$(echo "scale=1; 2.1 * $file_mib + 80" | bc)
echo
printf 'file size:            %s MiB\n' "$file_mib"
printf 'program median:       %.3f s (start, upload, link on the clipboard)\n' "$program_median"
printf 'curl median:          %.3f s (same body, same server)\n' "$curl_median"
printf 'ratio program/curl:   %.2f (target <= 1.3)\n' "$(echo "$program_median / $curl_median" | bc -l)"
printf 'program peak RSS:     %s MiB = %.2f x file size (limit 2.1 x file + 80 MiB = %s MiB)\n' \
  "$peak_mib" "$(echo "$peak_kib / 1024 / $file_mib" | bc -l)" "$limit_mib"
