# Helpers shared by the server tests: checks that count and stop at the
# first failure, free ports and requests. Needs TMP (a private folder) and
# LOGS (logs shown on failure) from the including script.

passed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
# Shows the last lines of every log named in LOGS.
fail() {
  echo "FAIL $1" >&2
  local log
  for log in "${LOGS[@]}"; do
    if [ -f "$log" ] && [ -s "$log" ]; then
      echo "--- $log (last lines) ---" >&2
      tail -n 20 "$log" >&2
    fi
  done
  echo "$passed passed, 1 failed"
  exit 1
}
expect_eq() { # description expected actual
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: expected [$2], got [$3]"; fi
}
expect_match() { # description regex actual
  if [[ "$3" =~ $2 ]]; then pass "$1"; else fail "$1: [$3] does not match /$2/"; fi
}
expect_files_equal() { # description file1 file2
  if cmp -s "$2" "$3"; then pass "$1"; else fail "$1: $2 and $3 differ ($(wc -c <"$2") vs $(wc -c <"$3") bytes)"; fi
}

free_port() {
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);'
}

# request [curl args...]: body goes to $TMP/body, sets CODE and CTYPE.
request() {
  local out
  out=$(curl -s --path-as-is -H 'Expect:' -o "$TMP/body" -w '%{http_code} %{content_type}' "$@") \
    || fail "curl $* failed (exit $?)"
  CODE=${out%% *}
  CTYPE=${out#* }
  BODY=$(tr -d '\0' <"$TMP/body")  # binary bodies are compared as files
}

