#!/usr/bin/env bash
# The installed program and its package: the files the desktop reads pass
# its validators, the manual page renders, the installed program runs from
# its place, and the .deb unpacks to exactly the installed tree.
#   test_install.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
usr="$work/root/usr"
for file in bin/vsender bin/libvSenderDll32.so bin/libvsender_webcam.so share/applications/vsender.desktop \
    share/metainfo/org.vsender.vsender.metainfo.xml share/icons/hicolor/scalable/apps/vsender.svg \
    share/man/man1/vsender.1; do
  [ -s "$usr/$file" ] || fail "not installed: $file"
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
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/org.vsender.vsender.metainfo.xml" \
  || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/org.vsender.vsender.metainfo.xml" \
  || fail "the metainfo names another version"

warnings="$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/vsender.1" 2>&1 >"$work/man.txt")" \
  || fail "man: $warnings"
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
grep -q "vSender $version" "$work/man.txt" || fail "the manual page names another version"
grep -q 'XDG_CONFIG_HOME/vsender/server.txt' "$work/man.txt" || fail "the manual page lacks the files"

[ "$("$usr/bin/vsender" --version)" = "vsender $version" ] || fail "the installed program does not start"

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/package/*.deb)"
dpkg-deb -x "$deb" "$work/unpacked"
diff -r "$work/root" "$work/unpacked" || fail "the .deb differs from the installed tree"
[ "$(dpkg-deb -f "$deb" Package)" = vsender ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q 'libqt5widgets5' || fail "the .deb does not depend on Qt"
dpkg-deb -f "$deb" Depends | grep -q 'libcurl4' || fail "the .deb does not depend on libcurl, which the program loads"
echo "install and package: ok"
