#!/usr/bin/env bash
# Usage: ./run.sh larkspur | penwick
# Builds the program asked for and starts it in the folder this was run from,
# where penwick keeps its settings.
set -euo pipefail
repo="$(cd "$(dirname "$0")" && pwd)"
program="${1:-}"
case "$program" in
    larkspur | penwick) shift ;;
    *) echo "usage: $0 larkspur|penwick" >&2; exit 2 ;;
esac
"$repo/scripts/deps.sh" run
cmake -S "$repo" -B "$repo/build" -DEDITORS_BUILD_TESTS=OFF -DEDITORS_BUILD_BENCH=OFF >/dev/null
cmake --build "$repo/build" --target "$program" --parallel "$(nproc)"
exec "$repo/build/$program/$program"
