#!/usr/bin/env bash
# Builds the document fuzzer with clang in a folder of its own and runs it for
# the seconds given (default 60). Exits non-zero when it found a fault; the
# input that shows it is left in the current folder as crash-*. Installs what
# it needs first: the test packages and clang with its fuzzing runtime.
#   FUZZ_BUILD_DIR  the build folder (default build-fuzz)
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
dir="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

"$repo/scripts/deps.sh" test clang libclang-rt-14-dev
cmake -S "$repo" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEDITORS_BUILD_TESTS=ON -DEDITORS_BUILD_BENCH=OFF -DEDITORS_WERROR="$werror" >/dev/null
cmake --build "$dir" --target document_fuzz --parallel "$(nproc)"

# The corpus grows from run to run while the build folder stays.
corpus="$dir/document_fuzz_corpus"
mkdir -p "$corpus"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$dir/tests/fuzz/document_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
    -dict="$repo/tests/fuzz/document.dict" -print_final_stats=1 "$corpus"
