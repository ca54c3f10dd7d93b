#!/usr/bin/env bash
# The installed program and its package: the files the desktop reads pass
# its validators, the manual page renders, the installed program runs from
# its place and loads its libraries from its private folder, the .deb
# unpacks to exactly the installed tree and lintian finds nothing to object.
#   test_install.sh BUILD_DIR VERSION     (on an X display of its own)
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
program=
cleanup()
{
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr --strip >/dev/null
usr="$work/root/usr"
# The program's private library folder, in the multiarch folder where there is one.
libdir="$(cd "$usr" && ls -d lib/vsender lib/*/vsender 2>/dev/null)" || true
[ "$(echo "$libdir" | wc -w)" = 1 ] || fail "not one private library folder: $libdir"
libraries=("$libdir/libvSenderDll32.so" "$libdir/libvsender_webcam.so")
for file in bin/vsender "${libraries[@]}" share/applications/vsender.desktop \
    share/metainfo/org.vsender.vsender.metainfo.xml share/icons/hicolor/scalable/apps/vsender.svg \
    share/man/man1/vsender.1.gz share/doc/vsender/copyright share/doc/vsender/changelog.gz \
    share/mime/packages/vsender.xml; do
  [ -s "$usr/$file" ] || fail "not installed: $file"
done
[ "$(ls "$usr/bin")" = vsender ] || fail "more than the program in bin: $(ls "$usr/bin")"
for file in bin/vsender "${libraries[@]}"; do
  ! readelf -S "$usr/$file" | grep -Eq '\.(symtab|debug_info)' || fail "not stripped: $file"
done
# Every size of the icon theme holds a PNG of exactly that size.
for size in 16 32 48 64 128 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/vsender.png"
  [ -s "$icon" ] || fail "not installed: $icon"
  [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] \
    || fail "$icon is not ${size}x${size}"
done

desktop="$usr/share/applications/vsender.desktop"
# Hints count as failures too: the entry must be clean.
report="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'Icon=vsender' "$desktop" || fail "the menu entry names another icon"
grep -q '^MimeType=.*image/png;' "$desktop" || fail "the menu entry does not offer itself for pictures"
grep -q '^MimeType=.*application/x-sxcu;' "$desktop" || fail "the menu entry does not open custom uploaders"
# The type the entry names is one the shared MIME database learns, by name.
cp -r "$usr/share/mime" "$work/mime"
update-mime-database "$work/mime" || fail "update-mime-database"
grep -qx 'application/x-sxcu:\*\.sxcu' "$work/mime/globs" || fail "*.sxcu is not a custom uploader file"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/org.vsender.vsender.metainfo.xml" \
  || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/org.vsender.vsender.metainfo.xml" \
  || fail "the metainfo names another version"

warnings="$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/vsender.1.gz" 2>&1 >"$work/man.txt")" \
  || fail "man: $warnings"
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
grep -q "vSender $version" "$work/man.txt" || fail "the manual page names another version"
grep -q 'XDG_CONFIG_HOME/vsender/server.txt' "$work/man.txt" || fail "the manual page lacks the files"

[ "$("$usr/bin/vsender" --version)" = "vsender $version" ] || fail "the installed program does not start"
zcat "$usr/share/doc/vsender/changelog.gz" | head -1 | grep -q "^vsender ($version) " \
  || fail "the change log names another version"

# The installed program loads the hook library at start, and the webcam
# module when a webcam window is asked for, from its private folder. Its own
# runtime, configuration and data folders; the account service unreachable.
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/home"
export VSENDER_ACCOUNT_URL=http://127.0.0.1:1/account/
"$usr/bin/vsender" 2>"$work/program.log" &
program=$!
# mapped FILE: whether the running program has FILE mapped.
mapped() { grep -qF " $1" "/proc/$program/maps"; }
waited() { local i; for ((i = 0; i < 200; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }
waited compgen -G "$work/runtime/vsender-*.socket" >/dev/null \
  || { cat "$work/program.log" >&2; fail "the installed program did not come up"; }
waited mapped "$usr/${libraries[0]}" || fail "the hook library was not loaded from $libdir"
"$usr/bin/vsender" --webcam || fail "the installed program did not take --webcam"
waited mapped "$usr/${libraries[1]}" || fail "the webcam module was not loaded from $libdir"
kill "$program"
wait "$program" 2>/dev/null || true
program=

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/package/*.deb)"
dpkg-deb -x "$deb" "$work/unpacked"
diff -r "$work/root" "$work/unpacked" || fail "the .deb differs from the installed tree"
[ "$(dpkg-deb -f "$deb" Package)" = vsender ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q 'libqt5widgets5' || fail "the .deb does not depend on Qt"
dpkg-deb -f "$deb" Depends | grep -q 'libcurl4' || fail "the .deb does not depend on libcurl, which the program loads"

# Every error and warning counts; lintian's own notes on running as root go
# to its standard error.
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>/dev/null \
  || { cat "$work/lintian.txt" >&2; fail "lintian"; }
echo "install and package: ok"
