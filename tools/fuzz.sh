#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds (default 60) from the
# committed seed corpus; new inputs go to a scratch folder, the committed seeds stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_FUZZ=ON \
    -DTESSEL_TESTS=OFF -DTESSEL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_sizes fuzz_versionLine fuzz_header \
    fuzz_shaderFile fuzz_range fuzz_settings fuzz_indexExpression
for target in sizes versionLine header shaderFile range settings indexExpression; do
    scratch=$(mktemp -d)
    echo "fuzzing $target for $seconds s"
    ASAN_OPTIONS=detect_leaks=1 "./build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -print_final_stats=0 "$scratch" "tests/fuzz/corpus/$target" 2>&1 | tail -n 2
    status=${PIPESTATUS[0]}
    rm -rf "$scratch"
    [ "$status" -eq 0 ] || { echo "fuzz_$target failed" >&2; exit "$status"; }
done
