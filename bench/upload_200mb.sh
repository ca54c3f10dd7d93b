#!/usr/bin/env bash
# Uploads a file with the running program and, in the same run, streams the
# identical multipart body from disk with curl (-X POST -T, the same headers)
# to the same reference server. With --uploader the program sends to a custom
# uploader instead, a stand-in host on loopback (the reference server's
# upload.php described by a .sxcu file), and curl sends the same form with
# -F, composed by libcurl as the program's is. For each size it prints every round, the
# median wall times, their ratio (target: at most 1.1) and how much the
# program's resident memory grew during the upload: its peak while uploading
# minus its resident memory just before (target: at most 32 MiB, whatever the
# file size).
#
#   bench/upload_200mb.sh [--uploader] [rounds] [size in MiB...]    (default: 9 200 1024)
#
# The program is started fresh for every round and left to settle; the upload
# is then started the way a user would: the file copied to the clipboard as
# a file and Alt+B pressed. The time runs from the key press to the link in
# last.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
uploader=
if [ "${1:-}" = --uploader ]; then
  uploader=--uploader
  shift
fi
rounds="${1:-9}"
shift || true
[ $# -gt 0 ] && sizes=("$@") || sizes=(200 1024)
build="${VSENDER_BUILD_DIR:-$root/build}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" $uploader "$rounds" "${sizes[@]}"
fi
"$root/scripts/install-deps.sh" --bench
[ -x "$build/vsender" ] || "$root/scripts/build.sh" --target vsender

# Memory-backed storage keeps the disk's write-back out of the figures.
work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  "$root/scripts/start-server.sh" --stop --pidfile "$work/server.pid" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/start-server.sh" --port "$port" --data "$work/data" --pidfile "$work/server.pid" \
  --log "$work/server.log" >/dev/null
address="127.0.0.1:$port"

mkdir "$work/app"
cp "$build/vsender" "$build/libvsender_webcam.so" "$work/app/"
echo "$address" > "$work/app/server.txt"
: > "$work/app/last.txt"
# The program's own configuration: the image server, or the uploader chosen.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/vsender/uploaders"
if [ -n "$uploader" ]; then
  printf '{ "Name": "bench", "RequestURL": "http://%s/upload.php", "Body": "MultipartFormData",
  "FileFormName": "image", "Arguments": { "author": "%s" }, "URL": "http://%s/{response}" }\n' \
    "$address" "$(id -un)" "$address" > "$XDG_CONFIG_HOME/vsender/uploaders/bench.sxcu"
  echo bench > "$XDG_CONFIG_HOME/vsender/destination"
else
  echo server > "$XDG_CONFIG_HOME/vsender/destination"
fi

now() { date +%s.%N; }
kib() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$2/status"; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Waits until the program's resident memory stops changing after its start.
settle() {
  local last=0 current same=0
  while [ $same -lt 5 ]; do
    sleep 0.2
    current=$(kib VmRSS "$pid")
    if [ "$current" = "$last" ]; then same=$((same + 1)); else same=0; last=$current; fi
  done
}

# One upload by the program; prints "seconds growth_kib baseline_kib link".
run_program() {
  local file=$1 start end link base peak watcher
  "$work/app/vsender" 2>/dev/null &
  pid=$!
  xdotool search --sync --onlyvisible --name '^vSender$' >/dev/null
  settle
  python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$file" \
    | xclip -selection clipboard -t text/uri-list
  until xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q text/uri-list; do sleep 0.05; done
  inotifywait -qq -e modify "$work/app/last.txt" &
  watcher=$!
  until [ -n "$(ls -l /proc/$watcher/fd 2>/dev/null | grep inotify)" ]; do sleep 0.01; done
  echo 5 > "/proc/$pid/clear_refs" # peak resident memory starts again from here
  base=$(kib VmRSS "$pid")
  start=$(now)
  xdotool key alt+b
  wait "$watcher"
  end=$(now)
  peak=$(kib VmHWM "$pid")
  link=$(tail -n 1 "$work/app/last.txt")
  [ "$(xclip -selection clipboard -o)" = "$link" ] || { echo "the clipboard does not hold $link" >&2; exit 1; }
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pid=
  echo "$(echo "$end - $start" | bc) $((peak - base)) $base $link"
}

run_curl() {
  local start end answer
  start=$(now)
  if [ -n "$uploader" ]; then
    answer=$(curl -s -H 'Expect:' -F "author=$(id -un)" -F "image=@$file;type=image/png" \
      "http://$address/upload.php")
  else
    answer=$(curl -s -X POST -T "$work/body" -H 'Expect:' -H 'User-Agent: iVorna' -H 'Accept: text/html' \
      -H "Content-Type: multipart/form-data; boundary=----------TSrVsleyvjLUMocQf0NMuB" \
      "http://$address/upload.php")
  fi
  end=$(now)
  echo "$(echo "$end - $start" | bc) $answer"
}

stored_matches() {
  cmp -s "$work/data/images/${1##*/}" "$2"
}

echo "destination: $([ -n "$uploader" ] && echo "a custom uploader, the stand-in host" || echo "the image server") at $address"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for size_mib in "${sizes[@]}"; do
  file="$work/big picture.png"
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
  # The body the program sends to the image server, byte for byte, for curl
  # to stream; for an uploader curl composes the form itself.
  delimiter="------------TSrVsleyvjLUMocQf0NMuB"
  [ -n "$uploader" ] || {
    printf '%s\r\nContent-Disposition: form-data; name="author"\r\n\r\n%s\r\n' "$delimiter" "$(id -un)"
    printf '%s\r\nContent-Disposition: form-data; name="image"; filename="big picture.png"\r\n' "$delimiter"
    printf 'Content-Type: image/png\r\n\r\n'
    cat "$file"
    printf '\r\n%s--\r\n' "$delimiter"
  } > "$work/body"

  # One round of each first, uncounted, so that neither pays for cold caches.
  run_program "$file" >/dev/null
  run_curl >/dev/null
  rm -f "$work"/data/images/*

  program_times=() curl_times=() growths=() bases=()
  for round in $(seq 1 "$rounds"); do
    read -r t growth base link < <(run_program "$file")
    stored_matches "$link" "$file" || { echo "round $round: stored file differs" >&2; exit 1; }
    program_times+=("$t") growths+=("$growth") bases+=("$base")
    rm -f "$work"/data/images/*
    read -r t answer < <(run_curl)
    case "$answer" in E:*|"") echo "curl upload failed: $answer" >&2; exit 1 ;; esac
    curl_times+=("$t")
    rm -f "$work"/data/images/*
    printf '%d MiB round %d: program %.3f s, curl %.3f s, program memory +%d KiB over %d KiB\n' \
      "$size_mib" "$round" "${program_times[-1]}" "$t" "$growth" "$base"
  done

  program_median=$(printf '%s\n' "${program_times[@]}" | median)
  curl_median=$(printf '%s\n' "${curl_times[@]}" | median)
  growth_median=$(printf '%s\n' "${growths[@]}" | median)
  growth_max=$(printf '%s\n' "${growths[@]}" | sort -n | tail -n 1)
  base_median=$(printf '%s\n' "${bases[@]}" | median)
  echo
  printf 'file size:              %s MiB\n' "$size_mib"
  printf 'program median:         %.3f s (Alt+B to the link)\n' "$program_median"
  printf 'curl median:            %.3f s (curl %s, same server)\n' "$curl_median" \
    "$([ -n "$uploader" ] && echo "-F, the same form" || echo "-X POST -T, same body")"
  printf 'ratio program/curl:     %.2f (target <= 1.1)\n' "$(echo "$program_median / $curl_median" | bc -l)"
  printf 'memory growth:          median %.1f MiB, largest %.1f MiB over %.1f MiB before (target <= 32 MiB)\n' \
    "$(echo "$growth_median / 1024" | bc -l)" "$(echo "$growth_max / 1024" | bc -l)" \
    "$(echo "$base_median / 1024" | bc -l)"
  echo
  rm -f "$file" "$work/body"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
