#!/usr/bin/env bash
# Syntax-checks the Windows platform layer with the MinGW cross-compiler
# against Debian's Qt headers, so it keeps compiling without a Windows build.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
compiler=x86_64-w64-mingw32-g++-posix
qt=/usr/include/x86_64-linux-gnu/qt5

if ! command -v "$compiler" >/dev/null; then
    echo "check-windows: $compiler not found (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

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
flags=(
    -fsyntax-only -std=c++17 -Wall -Wextra -Werror
    -DWIN32 -DUNICODE -D_UNICODE
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
    -I "$root/platform"
)

shopt -s nullglob
sources=("$root"/platform/win/*.cpp)
if [ ${#sources[@]} -eq 0 ]; then
    echo "check-windows: no sources in $root/platform/win" >&2
    exit 1
fi

failed=0
for source in "${sources[@]}"; do
    if "$compiler" "${flags[@]}" "$source"; then
        echo "ok      ${source#"$root"/}"
    else
        echo "FAILED  ${source#"$root"/}" >&2
        failed=1
    fi
done
exit $failed
