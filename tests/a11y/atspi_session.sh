#!/usr/bin/env bash
# Runs a test program as a screen reader would meet it: on its own X display, with
# a private session bus on which the accessibility bus starts as it does on a
# desktop, and Qt's AT-SPI bridge switched on. Usage: atspi_session.sh program [args].
# Exits 77 (skipped) when Xvfb, dbus-daemon or the accessibility bus launcher is missing.
set -euo pipefail

program=${1:?usage: atspi_session.sh program [args]}
shift
# shellcheck source=tests/smoke/xsession.sh
source "$(dirname "$0")/../smoke/xsession.sh"
require_tools Xvfb dbus-daemon
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }

start_display
unset AT_SPI_BUS_ADDRESS

# The session bus starts org.a11y.Bus (the launcher) when it is first asked for.
mkfifo "$session_dir/bus"
dbus-daemon --session --nofork --print-address=3 3>"$session_dir/bus" 2>"$session_dir/dbus.log" &
session_pids+=("$!")
read -r -t 20 address <"$session_dir/bus" ||
    fail "dbus-daemon did not start: $(cat "$session_dir/dbus.log")"
export DBUS_SESSION_BUS_ADDRESS="$address"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
status=0
"$program" "$@" || status=$?
exit "$status"
