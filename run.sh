#!/usr/bin/env bash
# Usage: ./run.sh larkspur | penwick
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
    larkspur | penwick) ;;
    *) echo "usage: $0 larkspur|penwick" >&2; exit 2 ;;
esac
scripts/deps.sh run
scripts/build.sh build -DEDITORS_BUILD_TESTS=OFF -DEDITORS_BUILD_BENCH=OFF
exec "build/$1/$1"
