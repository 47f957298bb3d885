#!/usr/bin/env bash
# Installs both programs from a build folder and runs each under weston with Qt's
# Wayland platform: its window must come up, take real keys and close, the program
# must end by itself, and the position its settings file held must be written back
# as it was, since a Wayland client can neither place its window nor learn where
# it is. weston runs as a window of an X session (Xvfb), through which the keys
# arrive: its headless back end has no seat, so nothing could type or close there.
# Usage: wayland.sh <build folder>. Exits 77 (skipped) when a tool is missing.
set -euo pipefail

build=$(cd "${1:?usage: wayland.sh <build folder>}" && pwd)
# shellcheck source=tests/smoke/xsession.sh
source "$(dirname "$0")/xsession.sh"
require_tools Xvfb openbox xdotool xprop weston
start_session
install_programs "$build"

weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --no-config \
    --idle-time=0 --socket=smoke-wayland --log="$session_dir/weston.log" &
session_pids+=("$!")
weston_socket() { [ -S "$XDG_RUNTIME_DIR/smoke-wayland" ]; }
weston_window() { xdotool search --onlyvisible --class weston 2>/dev/null | head -n 1; }
wait_until 20 weston_socket || fail "weston did not start: $(tail -n 20 "$session_dir/weston.log")"
wait_until 20 weston_window >/dev/null || fail "weston's window did not appear"
compositor=$(weston_window)
export WAYLAND_DISPLAY=smoke-wayland QT_QPA_PLATFORM=wayland
# In a sanitizer build: Qt's Wayland plugin, libwayland-client and libxkbcommon
# keep what they allocate until the process ends, the plugin's own blocks past
# its unloading, where no suppression can name it. The programs' own leaks are
# watched by the X session's smoke test and the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The client's own record of the protocol: its toplevel titled `title` was
# configured by weston and then given something to show.
window_shown() {
    local log=$1 title=$2
    awk -v title="xdg_toplevel@[0-9]+[.]set_title[(]\"$title\"[)]" '
        $0 ~ title { titled = 1 }
        titled && /xdg_surface@[0-9]+[.]configure[(]/ { configured = 1 }
        configured && /-> wl_surface@[0-9]+[.]attach[(]wl_buffer@/ { shown = 1 }
        END { exit !shown }' "$log"
}

# Starts `program` in `folder` under weston, waits for its window titled `title`
# and gives weston the keyboard. Its pid is in $started, its protocol log in $log.
start_on_wayland() {
    local program=$1 folder=$2 title=$3
    log="$session_dir/$program-wayland.log"
    mkdir -p "$folder"
    (cd "$folder" && WAYLAND_DEBUG=client exec "$prefix/bin/$program") >"$log" 2>&1 &
    started=$!
    session_pids+=("$started")
    wait_until 20 window_shown "$log" "$title" ||
        fail "$program's window \"$title\" did not come up under weston: $(grep -v '^\[' "$log" | tail -n 5)"
    activate "$compositor"
    xdotool mousemove --window "$compositor" 512 384
    wait_until 10 grep -q 'wl_keyboard@[0-9]*[.]enter(' "$log" ||
        fail "weston gave $program no keyboard focus"
}

# Sends `keys` to end process `pid`, again (after an Escape that closes a menu
# left open) when weston lost them while handing over the focus.
end_with_keys() {
    local pid=$1 try
    shift
    for try in 1 2 3; do
        xdotool key --delay 100 "$@"
        wait_until 5 ended "$pid" && return 0
        xdotool key Escape
    done
}

# The third and fourth values of a settings file (top, left), as written.
position_of() {
    sed -n '3p;4p' "$1" | tr -d ' \r' | paste -sd ' '
}

echo "penwick under weston: its window comes up, Ctrl+X ends it, and size.dat keeps its position"
run="$session_dir/penwick-wayland"
mkdir -p "$run"
printf '4500\r\n7500\r\n1230\r\n1500\r\n' >"$run/size.dat"
# penwick applies the size file only beside a font file it can read.
printf 'Courier New\r\n10\r\nFalse\r\nFalse\r\n0\r\n' >"$run/font.dat"
start_on_wayland penwick "$run" "Penwick"
penwick=$started
end_with_keys "$penwick" ctrl+x
wait_exit "$penwick" "penwick under weston"
[ "$(position_of "$run/size.dat")" = "1230 1500" ] ||
    fail "penwick did not write back the position it read: $(od -c "$run/size.dat")"

echo "larkspur under weston: its editor window comes up, File > Exit ends it, and LSsize.cfg keeps its position"
drive_c="$HOME/.local/share/larkspur/drive_c"
mkdir -p "$drive_c"
printf 'c\r\nc:\\win95\r\n\r\n\r\n' >"$drive_c/Larkspur.cfg"
printf '6000\r\n8000\r\n900\r\n1245\r\n' >"$drive_c/LSsize.cfg"
start_on_wayland larkspur "$session_dir/larkspur-wayland" "Larkspur !"
larkspur=$started
end_with_keys "$larkspur" alt+f x
wait_exit "$larkspur" "larkspur under weston"
[ "$(position_of "$drive_c/LSsize.cfg")" = "900 1245" ] ||
    fail "larkspur did not write back the position it read: $(od -c "$drive_c/LSsize.cfg")"

echo "Wayland smoke test passed"
