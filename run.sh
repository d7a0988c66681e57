#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from the folder that holds shader/.
# Without a display it runs the program under Xvfb for a few seconds, saves a screenshot,
# closes the window as a user would and reports the exit code.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target bank-conflicts tessel-close-window tessel-share

started_xvfb=0
# shellcheck source=tools/xvfb.sh
source tools/xvfb.sh
if [ "$started_xvfb" -eq 0 ]; then
    exec ./build/bank-conflicts
fi

./build/bank-conflicts </dev/null &
program=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$program" --name "bank conflicts" | head -n1)
sleep 5
screenshot="$PWD/build/bank-conflicts.png"
/usr/bin/import -window root -crop 1366x768+0+0 "$screenshot"
echo "Screenshot: $screenshot"
./build/tools/tessel-close-window "$window"
status=0
wait "$program" || status=$?
echo "bank-conflicts exited with code $status"
exit "$status"
