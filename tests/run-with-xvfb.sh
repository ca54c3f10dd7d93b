#!/usr/bin/env bash
# Runs a command on an X server of its own, on a free display, and stops the
# server when the command ends. Exits with the command's status.
#
#   run-with-xvfb.sh "<Xvfb arguments>" command [argument...]
#       A plain Xvfb started with those arguments,
#       e.g. "-screen 0 1280x1024x24 +extension Composite".
#
#   run-with-xvfb.sh --screens WxH[+X+Y][,WxH[+X+Y]...] command [argument...]
#       Monitors as Qt sees them on a multi-monitor desktop, the first one
#       primary, 24 bits deep. A monitor without +X+Y goes right of the ones
#       before it, at the top: "1920x1080,1280x1024" is two side by side,
#       "1920x1080,1280x1024+0+1080" puts the second below the first. The
#       layout starts at 0,0.
#       XVFB_SCREENS is set to the layout with every offset filled in, e.g.
#       "1920x1080+0+0,1280x1024+1920+0", so the command can check that the
#       screens it sees are the ones asked for.
#
# Several monitors need Xephyr. Xvfb puts every Xinerama screen at 0,0 and
# has a single RandR output, which Qt 5 prefers to Xinerama, so Qt would see
# one screen. Xephyr places its Xinerama screens where -origin says, and with
# RandR switched off Qt takes each Xinerama screen for a monitor. Xephyr
# draws into windows of a hidden Xvfb that serves as its host. One monitor
# is a plain Xvfb.
#
# CMake: vsender_add_test(name source... LAUNCHER /path/run-with-xvfb.sh ...).
set -uo pipefail

usage()
{
    echo "usage: $0 \"<Xvfb arguments>\" command [argument...]" >&2
    echo "       $0 --screens WxH[+X+Y][,...] command [argument...]" >&2
    exit 2
}

workdir=$(mktemp -d)
servers=()
command_pid=

cleanup()
{
    [ -n "$command_pid" ] && kill "$command_pid" 2>/dev/null
    # Nested servers first: Xephyr before its host.
    local i
    for ((i = ${#servers[@]} - 1; i >= 0; i--)); do
        kill "${servers[i]}" 2>/dev/null
        wait "${servers[i]}" 2>/dev/null
    done
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_server PROGRAM ARGUMENT...: starts an X server on a free display and
# sets $display to its number once it accepts connections.
start_server()
{
    local program=$1
    shift
    local file="$workdir/display-${#servers[@]}"
    local log="$workdir/server-${#servers[@]}.log"
    local fd
    exec {fd}>"$file"
    "$program" -displayfd "$fd" -nolisten tcp -noreset "$@" >"$log" 2>&1 &
    servers+=($!)
    exec {fd}>&-

    local tries
    for ((tries = 0; tries < 300; tries++)); do
        # The server writes the number and a newline once it is ready.
        if [ -s "$file" ] && [ "$(tail -c 1 "$file" | wc -l)" -eq 1 ]; then
            display=$(tr -d '\n' <"$file")
            return 0
        fi
        if ! kill -0 "${servers[-1]}" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "$0: $program did not start:" >&2
    cat "$log" >&2
    exit 1
}

# Fills in the offsets of a --screens layout; prints one "W H X Y" per line.
resolve_layout()
{
    local entry right=0
    local -a entries
    IFS=, read -ra entries <<<"$1"
    for entry in "${entries[@]}"; do
        if [[ $entry =~ ^([0-9]+)x([0-9]+)$ ]]; then
            echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $right 0"
            right=$((right + BASH_REMATCH[1]))
        elif [[ $entry =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
            echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
            right=$((right > BASH_REMATCH[1] + BASH_REMATCH[3] ? right : BASH_REMATCH[1] + BASH_REMATCH[3]))
        else
            echo "$0: bad screen \"$entry\", expected WxH or WxH+X+Y" >&2
            return 1
        fi
    done
}

start_screens()
{
    local lines
    lines=$(resolve_layout "$1") || exit 2
    local -a layout=() xephyr_screens=()
    local width height x y right=0 bottom=0
    while read -r width height x y; do
        layout+=("${width}x${height}+${x}+${y}")
        xephyr_screens+=(-origin "$x,$y" -screen "${width}x${height}")
        right=$((right > x + width ? right : x + width))
        bottom=$((bottom > y + height ? bottom : y + height))
    done <<<"$lines"
    XVFB_SCREENS=$(IFS=,; echo "${layout[*]}")
    export XVFB_SCREENS

    if [ ${#layout[@]} -eq 1 ] && [[ ${layout[0]} == *+0+0 ]]; then
        start_server Xvfb -screen 0 "${layout[0]%+0+0}x24"
        return
    fi
    start_server Xvfb -screen 0 "${right}x${bottom}x24"
    DISPLAY=":$display" start_server Xephyr +xinerama -extension RANDR -no-host-grab "${xephyr_screens[@]}"
}

[ $# -ge 2 ] || usage
if [ "$1" = --screens ]; then
    [ $# -ge 3 ] || usage
    start_screens "$2"
    shift 2
else
    read -ra xvfb_arguments <<<"$1"
    start_server Xvfb "${xvfb_arguments[@]}"
    shift
fi

export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
exit "$status"
