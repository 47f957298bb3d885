#!/usr/bin/env bash
# Configures and builds into the folder given (default: build), passing any
# further arguments to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$dir" -DEDITORS_WERROR="$werror" "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
