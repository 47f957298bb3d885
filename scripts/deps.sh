#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   scripts/deps.sh run      building and running the programs (run.sh)
#   scripts/deps.sh package  that, and making the .deb with cpack
#   scripts/deps.sh test     building, and what the tests and benchmarks use (test.sh)
# Further arguments name more packages (the fuzzer adds its compiler so). apt's own
# output goes to a log file: one line is printed, and the end of the log, which is
# kept, when apt fails.
set -euo pipefail

usage() {
    echo "usage: $0 run|package|test [package...]" >&2
    exit 2
}

run_packages=(
    build-essential cmake
    qt6-base-dev # brings the OpenGL headers and the X11 platform plugin with it
    mtools       # larkspur's drives on disk images
)
package_packages=(
    file # cpack reads the binaries' library dependencies through it
)
test_packages=(
    libgtest-dev libgmock-dev
    libbenchmark-dev
    poppler-utils                         # pdftotext reads the printouts back
    desktop-file-utils appstream groff-base # the menu entry, metainfo and man page checks
    xvfb openbox xdotool x11-utils        # the smoke test's X session
    weston qt6-wayland                    # and its Wayland session
    fonts-dejavu-core                     # the one font the tests paint and measure with
    at-spi2-core dbus-daemon              # the accessibility bus the screen-reader test reads
    dosfstools                            # mkfs.fat and fsck.fat make and check the test images
)

case "${1:-}" in
    run) packages=("${run_packages[@]}") ;;
    package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *) usage ;;
esac
shift
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# sudo clears the environment, so the frontend is set on the far side of it; without it
# debconf falls back to asking questions on the terminal.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "Missing packages: ${missing[*]}. Install them as root, or install sudo." >&2
        exit 1
    }
    as_root=(sudo "${as_root[@]}")
fi

log=$(mktemp -t editors-apt.XXXXXX.log)
echo "Installing with apt-get, with what they need:"
fold -s -w 90 <<<"${missing[*]}" | sed 's/ *$//; s/^/    /'
apt_options=(-y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=300 --no-install-recommends)
if ! { "${as_root[@]}" apt-get update -q && "${as_root[@]}" apt-get install "${apt_options[@]}" "${missing[@]}"; } \
    </dev/null >"$log" 2>&1; then
    echo "apt-get failed; the end of $log:" >&2
    tail -n 25 "$log" >&2
    exit 1
fi
rm -f "$log"
