#!/usr/bin/env bash
# Takes the README's screenshots from the real windows: installs both programs from a
# build folder, runs them in Xvfb with openbox and grabs each window with its frame.
# Usage: docs/screenshots/take.sh <build folder>. Needs ImageMagick's import besides
# what the smoke test needs.
set -euo pipefail

build=$(cd "${1:?usage: take.sh <build folder>}" && pwd)
out=$(cd "$(dirname "$0")" && pwd)
command -v import >/dev/null || { echo "ImageMagick's import is not installed" >&2; exit 1; }
# shellcheck source=tests/smoke/xsession.sh
source "$out/../../tests/smoke/xsession.sh"
start_session
prefix="$session_dir/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The window with its title bar and border, as small as a palette PNG gets it.
grab() {
    sleep 0.5
    import -silent -frame -window "$1" "$session_dir/shot.png"
    convert "$session_dir/shot.png" -strip -colors 64 "PNG8:$out/$2"
}

start_program "$prefix/share/applications/org.example.larkspur.desktop" "$prefix/bin" "$session_dir/larkspur-run"
larkspur=$started
wait_window "Larkspur ! Configuration"
activate "$window"
grab "$window" larkspur-configuration.png
xdotool key Return
wait_window "Larkspur !"
drive_c="$HOME/.local/share/larkspur/drive_c"
printf 'DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\nDEVICE=C:\\WINDOWS\\EMM386.EXE NOEMS\r\nDOS=HIGH,UMB\r\nFILES=40\r\nBUFFERS=30\r\nLASTDRIVE=Z\r\nDEVICEHIGH=C:\\CDROM\\OAKCDROM.SYS /D:MSCD001\r\n' \
    >"$drive_c/config.sys"
activate "$window"
xdotool key alt+s 3
sleep 0.5
grab "$window" larkspur.png
xdotool key alt+F4
wait_exit "$larkspur" larkspur

start_program "$prefix/share/applications/org.example.penwick.desktop" "$prefix/bin" "$session_dir/penwick-run"
penwick=$started
wait_window "Penwick"
activate "$window"
xdotool type --delay 20 "Shopping list"
xdotool key Return
xdotool type --delay 20 -- "- floppy disks, 3.5 inch"
xdotool key Return
xdotool type --delay 20 -- "- a new keyboard"
grab "$window" penwick.png
# Leave without saving: Exit asks, and No keeps the document unwritten.
xdotool key ctrl+l
xdotool key alt+F4
wait_exit "$penwick" penwick
ls -la "$out"/*.png
