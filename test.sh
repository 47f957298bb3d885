#!/usr/bin/env bash
# Builds everything and runs every test, with no display needed.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
scripts/build.sh build -DEDITORS_BUILD_TESTS=ON -DEDITORS_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
