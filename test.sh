#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest, under Xvfb when there is
# no display. Then the same tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

started_xvfb=0
# shellcheck source=tools/xvfb.sh
source tools/xvfb.sh

ctest --test-dir build --output-on-failure -j"$jobs" | tee build/ctest-summary.log

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer. Leak checking covers the
# GL-free tests only: Mesa's llvmpipe leaks by itself.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=ON \
    -DTESSEL_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize --output-on-failure -L unit -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-sanitize --output-on-failure -L 'gl|e2e'

# The installed tool from a temporary prefix, then the Debian package, linted; CI, a throwaway
# machine, also installs it with apt-get and removes it again.
./tools/test-installed.sh build
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    ./tools/package-deb.sh build --install
else
    ./tools/package-deb.sh build
fi

# Every parser of user or file text, fuzzed for a few seconds each from the committed seeds
# (a longer run: tools/fuzz.sh SECONDS).
./tools/fuzz.sh 10

# A short soak of the real program (a longer one: tools/soak.sh SECONDS).
./tools/soak.sh 30

# The closing summary of the main run.
tail -n 8 build/ctest-summary.log
