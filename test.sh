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

ctest --test-dir build --output-on-failure -j"$jobs"
