#!/usr/bin/env bash
# Syntax-checks every source file a Windows build compiles (all of app/,
# upload/, services/, capture/, editing/, settings/, platform/ and platform/win; never
# platform/linux) with the MinGW cross-compiler against Debian's Qt and
# libcurl headers, so the whole program keeps compiling for Windows without
# a Windows build.
#
#   scripts/check-windows.sh [file.cpp...]   only the named files
#
# Each file gets one line, "ok" or "FAILED" with the compiler's messages; the
# exit status is 1 when any file failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
compiler=x86_64-w64-mingw32-g++-posix
qt=/usr/include/x86_64-linux-gnu/qt5
uic=/usr/lib/qt5/bin/uic
# Third-party headers that are the same for Windows, each reached through a
# folder of its own, so that no other Linux header from beside them can be
# picked up. libcurl's choose their types from the compiler's own macros.
portable_headers=(/usr/include/x86_64-linux-gnu/curl /usr/include/libdeflate.h)
# libxml2's are too, apart from two optional features Debian builds it with:
# a copy of them leaves out iconv and ICU, whose headers a Windows toolchain
# need not have.
libxml_headers=/usr/include/libxml2/libxml

for tool in "$compiler" "$uic"; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-windows: $tool not found (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
for header in "${portable_headers[@]}" "$libxml_headers"; do
    if [ ! -e "$header" ]; then
        echo "check-windows: $header not found (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The forms' headers, as the build generates them.
mkdir "$work/forms"
for form in "$root"/forms/*.ui; do
    [ -e "$form" ] || continue
    name="$(basename "$form" .ui)"
    if ! "$uic" "$form" -o "$work/forms/ui_$name.h"; then
        echo "check-windows: uic failed on ${form#"$root"/}" >&2
        exit 1
    fi
done
mkdir "$work/include"
for header in "${portable_headers[@]}"; do
    ln -s "$header" "$work/include/$(basename "$header")"
done
cp -r "$libxml_headers" "$work/include/libxml"
sed -i -e '/#define LIBXML_ICONV_ENABLED/d' -e '/#define LIBXML_ICU_ENABLED/d' "$work/include/libxml/xmlversion.h"

# Debian's Qt headers are configured for Linux, but they decide the operating
# system from the compiler's own macros (_WIN32), so Q_OS_WIN is set and they
# parse for Windows as they are. The position-independence check in qglobal.h
# only applies to ELF targets, so no -fPIC is needed.
#   -isystem        Qt's headers warn about their own dllimport declarations
#                   when read for Windows; only our code is judged.
#   -DWIN32         predefined by the compiler only in its GNU dialects, not
#                   under -std=c++17; Windows builds always have it.
#   -DUNICODE ...   Win32 calls resolve to their wide-character versions, as
#                   in the real build.
#   -DVSENDER_VERSION  the program's version, which CMake passes to it.
flags=(
    -fsyntax-only -std=c++17 -Wall -Wextra -Werror
    -DWIN32 -DUNICODE -D_UNICODE -DQT_DEPRECATED_WARNINGS
    "-DVSENDER_VERSION=\"$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")\""
    -isystem "$qt"
)
for module in QtCore QtGui QtWidgets QtNetwork QtConcurrent QtMultimedia QtMultimediaWidgets; do
    flags+=(-isystem "$qt/$module")
done
flags+=(-isystem "$work/include" -isystem "$work/forms")
for dir in app upload services capture editing settings platform; do
    flags+=(-I "$root/$dir")
done

shopt -s nullglob
if [ $# -gt 0 ]; then
    sources=("$@")
else
    sources=()
    for dir in app upload services capture editing settings platform platform/win; do
        sources+=("$root/$dir"/*.cpp)
    done
fi
if [ ${#sources[@]} -eq 0 ]; then
    echo "check-windows: no sources found under $root" >&2
    exit 1
fi

failed=0
for source in "${sources[@]}"; do
    shown="${source#"$root"/}"
    if output="$("$compiler" "${flags[@]}" "$source" 2>&1)"; then
        echo "ok      $shown"
    else
        echo "FAILED  $shown" >&2
        echo "$output" | sed 's/^/        /' >&2
        failed=1
    fi
done
if [ $failed -ne 0 ]; then
    echo "check-windows: some sources do not compile for Windows (see above)" >&2
fi
exit $failed
