#!/usr/bin/env bash
# Installs both programs from a build folder and runs each as a user would, in a real
# X session with a window manager: its first window must appear with the right caption,
# answer real key presses and close, and the program must then end by itself.
# Usage: smoke.sh <build folder>. Exits 77 (skipped) when Xvfb, openbox or xdotool is missing.
set -euo pipefail

build=$(cd "${1:?usage: smoke.sh <build folder>}" && pwd)
# shellcheck source=tests/smoke/xsession.sh
source "$(dirname "$0")/xsession.sh"
require_tools Xvfb openbox xdotool xprop
start_session
install_programs "$build"
for file in bin/larkspur bin/penwick \
    share/applications/org.example.larkspur.desktop share/applications/org.example.penwick.desktop \
    share/icons/hicolor/scalable/apps/larkspur.svg share/icons/hicolor/48x48/apps/penwick.png; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
done
# The metainfo, the desktop entries and the icons must agree with one another.
if command -v appstreamcli >/dev/null; then
    appstreamcli validate-tree --no-net "$prefix" >"$session_dir/validate-tree.log" ||
        fail "appstreamcli validate-tree: $(cat "$session_dir/validate-tree.log")"
fi
entries="$prefix/share/applications"

echo "larkspur, started from its menu entry: the first run shows only the configuration dialog"
start_program "$entries/org.example.larkspur.desktop" "$prefix/bin" "$session_dir/larkspur-run"
larkspur=$started
wait_window "Larkspur ! Configuration"
wait_until 10 has_icon "$window" || fail "the configuration dialog has no icon"
[ -z "$(visible_windows "Larkspur !")" ] || fail "the editor window shows before the configuration is written"
activate "$window"
# The focus starts in the boot drive field; the third field is the Windows 3.1x folder.
xdotool key --delay 50 Tab Tab
xdotool type --delay 50 'c:\windows'
xdotool key Return
wait_window "Larkspur !"
wait_until 10 has_icon "$window" || fail "larkspur's editor window has no icon"
wait_window_gone "Larkspur ! Configuration"
config="$HOME/.local/share/larkspur/drive_c/Larkspur.cfg"
[ -f "$config" ] || fail "no $config after OK"
[ "$(od -An -c "$config" | tr -s ' \n' ' ')" = "$(printf 'c\r\nc:\\win95\r\nc:\\windows\r\n\r\n' | od -An -c | tr -s ' \n' ' ')" ] ||
    fail "Larkspur.cfg does not hold what was typed: $(od -c "$config")"

echo "larkspur: closing the editor window ends the program"
activate "$window"
xdotool key alt+F4
wait_exit "$larkspur" larkspur
[ -f "$HOME/.local/share/larkspur/drive_c/LSsize.cfg" ] || fail "larkspur wrote no LSsize.cfg"

echo "penwick, started from its menu entry: the main window, and the About window opened with F5 and closed with Enter"
start_program "$entries/org.example.penwick.desktop" "$prefix/bin" "$session_dir/penwick-run"
penwick=$started
wait_window "Penwick"
main=$window
wait_until 10 has_icon "$main" || fail "penwick's main window has no icon"
activate "$main"
xdotool key F5
wait_window "About Penwick"
activate "$window"
xdotool key Return
wait_window_gone "About Penwick"
one_window "Penwick" || fail "the main window went with the About window"

echo "penwick: a file rewritten by another program after Open is not saved over without a question"
run="$session_dir/penwick-run"
printf 'first\r\n' >"$run/doc.txt"
activate "$main"
xdotool key ctrl+o
wait_until 10 not_active "$main" || fail "no Open dialog after Ctrl+O"
xdotool type --delay 20 "$run/doc.txt"
xdotool key Return
wait_until 10 active "$main" || fail "the Open dialog did not close"
xdotool type --delay 50 'x'
printf 'theirs\r\n' >"$run/doc.txt"
xdotool key ctrl+s
wait_until 10 windows_titled 2 "Penwick" || fail "Save asked nothing after the file changed"
# Escape answers No: nothing is written.
xdotool key Escape
wait_until 10 windows_titled 1 "Penwick" || fail "the question did not close"
[ "$(cat "$run/doc.txt")" = "$(printf 'theirs\r\n')" ] || fail "No wrote the document: $(od -c "$run/doc.txt")"
activate "$main"
xdotool key ctrl+s
wait_until 10 windows_titled 2 "Penwick" || fail "the second Save asked nothing"
# Enter answers Yes.
xdotool key Return
wait_until 10 windows_titled 1 "Penwick" || fail "the question did not close"
# The typed x may be lost while focus comes back from the dialog; what matters is whose text is there.
grep -q 'first' "$run/doc.txt" && ! grep -q 'theirs' "$run/doc.txt" ||
    fail "Yes did not write the document: $(od -c "$run/doc.txt")"

echo "penwick: closing the main window ends the program"
activate "$main"
xdotool key alt+F4
wait_exit "$penwick" penwick
for file in size.dat font.dat; do
    [ -f "$session_dir/penwick-run/$file" ] || fail "penwick wrote no $file"
done

echo "smoke test passed"
