# Helpers for driving programs in a real X session: Xvfb, with openbox for the
# installed programs, a fresh home folder and bounded waits. Source it; call
# start_session (or start_display, for no window manager) first. Every process
# started here is ended by end_session, which start_display arranges to run on exit.

session_pids=()

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Exits 77 (skipped) unless every tool named is on the PATH.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

# Runs "$@" until it succeeds or `seconds` pass.
# A busy machine (tests run in parallel) may take several times as long as an
# idle one; a wait ends as soon as its condition holds, so the margin is free.
wait_until() {
    local seconds=$(($1 * 3))
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

end_session() {
    local pid
    for pid in "${session_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${session_pids[@]}"; do
        # A process that ignores TERM gets KILL after two seconds.
        wait_until 2 ended "$pid" || kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    session_pids=()
    [ -n "${session_dir:-}" ] && rm -rf "$session_dir"
}

# Starts Xvfb on a free display, with HOME a new empty folder.
start_display() {
    session_dir=$(mktemp -d)
    trap end_session EXIT
    trap 'exit 1' INT TERM
    mkdir -p "$session_dir/home" "$session_dir/runtime"
    chmod 700 "$session_dir/runtime"
    export HOME="$session_dir/home" XDG_RUNTIME_DIR="$session_dir/runtime"
    unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_DIRS XDG_CONFIG_DIRS
    unset WAYLAND_DISPLAY SESSION_MANAGER
    export QT_QPA_PLATFORM=xcb

    # Xvfb picks a free display and writes its number once it accepts connections.
    # Clients reach it by the abstract socket alone, so that it makes no
    # /tmp/.X11-unix of its own.
    local fifo="$session_dir/display"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix 3>"$fifo" \
        2>"$session_dir/xvfb.log" &
    session_pids+=("$!")
    local number
    read -r -t 20 number <"$fifo" || fail "Xvfb did not start: $(cat "$session_dir/xvfb.log")"
    export DISPLAY=":$number"
}

# Starts Xvfb and openbox on it.
start_session() {
    start_display
    openbox --sm-disable >"$session_dir/openbox.log" 2>&1 &
    session_pids+=("$!")
    wait_until 20 window_manager_running || fail "openbox did not start"
}

# Installs the build folder `build` below $session_dir; the prefix is then in $prefix.
install_programs() {
    local build=$1
    prefix="$session_dir/prefix"
    cmake --install "$build" --prefix "$prefix" >"$session_dir/install.log" ||
        fail "cmake --install failed: $(cat "$session_dir/install.log")"
}

window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Starts a program in the background, in `folder`, as the menu entry `entry` (a
# .desktop file) would: its Exec line, with `bin` first on the PATH. Its pid is in $started.
start_program() {
    local entry=$1 bin=$2 folder=$3
    local command
    command=$(sed -n 's/^Exec=//p' "$entry")
    [ -n "$command" ] || fail "$entry has no Exec line"
    mkdir -p "$folder"
    (cd "$folder" && PATH="$bin:$PATH" exec sh -c "exec $command") >"$session_dir/$(basename "$entry").log" 2>&1 &
    started=$!
    session_pids+=("$started")
}

# The ids of the visible windows whose title is exactly `title`.
visible_windows() {
    xdotool search --onlyvisible --name "^$(printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g')\$" 2>/dev/null
}

# Waits for exactly one visible window titled `title` and puts its id in $window.
wait_window() {
    local title=$1 seconds=${2:-20}
    wait_until "$seconds" one_window "$title" ||
        fail "no window \"$title\" within ${seconds}s (visible: $(visible_titles))"
    window=$(visible_windows "$title")
    [ "$(xdotool getwindowname "$window")" = "$title" ] || fail "window $window is not titled \"$title\""
}

wait_window_gone() {
    local title=$1 seconds=${2:-10}
    wait_until "$seconds" no_window "$title" || fail "\"$title\" is still shown"
}

one_window() { [ "$(visible_windows "$1" | wc -l)" -eq 1 ]; }
no_window() { [ -z "$(visible_windows "$1")" ]; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
not_active() { ! active "$1"; }
windows_titled() { [ "$(visible_windows "$2" | wc -l)" -eq "$1" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

visible_titles() {
    local id
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        printf '"%s" ' "$(xdotool getwindowname "$id")"
    done
}

# Whether the window manager was given an icon for `window`; Qt may set it just after
# the window is mapped, so wait for it.
has_icon() {
    xprop -id "$1" _NET_WM_ICON 2>/dev/null | grep -q '_NET_WM_ICON(CARDINAL) = '
}

# Gives `window` the keyboard focus, as a click on it would.
activate() {
    xdotool windowactivate "$1" 2>/dev/null || true
    wait_until 10 active "$1" ||
        fail "window $1 did not get the focus"
}

# Waits for process `pid` to end by itself and checks that it ended well.
wait_exit() {
    local pid=$1 what=$2 seconds=${3:-15}
    wait_until "$seconds" ended "$pid" || fail "$what did not end within ${seconds}s"
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$what ended with status $status"
}
