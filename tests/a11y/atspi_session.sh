#!/usr/bin/env bash
# Runs a test program as a screen reader would meet it: on its own X display, with
# a private session bus on which the accessibility bus starts as it does on a
# desktop, and Qt's AT-SPI bridge switched on. Usage: atspi_session.sh program [args].
# Exits 77 (skipped) when Xvfb, dbus-daemon or the accessibility bus launcher is missing.
set -euo pipefail

program=${1:?usage: atspi_session.sh program [args]}
shift
for tool in Xvfb dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }

dir=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir -p "$dir/home" "$dir/runtime"
chmod 700 "$dir/runtime"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME WAYLAND_DISPLAY SESSION_MANAGER
unset AT_SPI_BUS_ADDRESS

mkfifo "$dir/display" "$dir/bus"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=("$!")
read -r -t 20 number <"$dir/display" || {
    echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    exit 1
}
export DISPLAY=":$number"

# The session bus starts org.a11y.Bus (the launcher) when it is first asked for.
dbus-daemon --session --nofork --print-address=3 3>"$dir/bus" 2>"$dir/dbus.log" &
pids+=("$!")
read -r -t 20 address <"$dir/bus" || {
    echo "dbus-daemon did not start: $(cat "$dir/dbus.log")" >&2
    exit 1
}
export DBUS_SESSION_BUS_ADDRESS="$address"

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
status=0
"$program" "$@" || status=$?
exit "$status"
