#!/usr/bin/env bash
# Soak run of the real program: random clicks on every labelled widget in view (the widget map
# says where they are: experiments, kernels, banks, palette, pin, scan, element, access, wave,
# presets), scrolls of the settings pane, random typing (extreme numbers in the base index and
# stride fields, garbage in the size fields, strides typed one after another past the program
# cache's limit), F6, exports (Ctrl+S, F12, Shift+F12) and resizes, for SECONDS seconds
# (default 60). The long run is tools/soak.sh 900. Fails if the program dies, reports an error, or does not end with
# exit code 0 when closed; prints events sent, minutes run, and peak and final memory.
# Needs a display and a build in build/ (run it through ./test.sh, or after it).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=$PWD/build/bank-conflicts
closer=$PWD/build/tools/tessel-close-window
err=$(mktemp)
# A folder of its own with a copy of shader/: the settings and exports it writes stay there.
work=$(mktemp -d)
cp -r shader "$work/"

map="$work/widgets.json"
(cd "$work" && BANK_CONFLICTS_WIDGETS="$map" exec $program </dev/null >/dev/null 2>"$err") &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; rm -rf "$err" "$work"; }
trap cleanup EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name "bank conflicts" | head -n1)

# The centre of a widget of the map lying wholly in the window ("x y"), the one named or, with no
# name, any; nothing when none is in view.
widget() {
    local height
    height=$(xdotool getwindowgeometry "$window" 2>/dev/null | awk -F'[x ]' '/Geometry/ {print $NF}')
    python3 - "$map" "${height:-768}" "${1:-}" <<'PY' 2>/dev/null || true
import json, random, sys
rects = json.load(open(sys.argv[1]))
height, name = float(sys.argv[2]), sys.argv[3]
shown = {k: r for k, r in rects.items()
         if not k.startswith("##") and r[0] >= 0 and r[1] >= 0 and r[1] + r[3] <= height}
if name:
    shown = {name: shown[name]} if name in shown else {}
if shown:
    x, y, w, h = random.choice(list(shown.values()))
    print(int(x + min(w, h) / 2), int(y + h / 2))
PY
}
numbers=(-2147483648 2147483647 0 -1 1 2 3 16 17 31 32 -3 100 65536 99999999999 abc)
sizes=(abcd 0000 9999 -5 12a4 1 16 64 100 1024 4096 0064 " 12" 5000)
rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status"; }
# The settled figure at the start size: memory freed after a change (a rebuild's compile memory on
# a compile thread, a resize's framebuffers) goes back to the system some time later, so the
# lowest of three readings a second apart is taken. A leak raises all three.
settled() {
    xdotool windowsize "$window" 1366 768
    sleep 2
    local lowest now
    lowest=$(rss)
    for _ in 1 2; do
        sleep 1
        now=$(rss)
        [ "$now" -lt "$lowest" ] && lowest=$now
    done
    echo "$lowest"
}

start=$(date +%s)
events=0
peak=0
warm=""
while [ $(($(date +%s) - start)) -lt "$seconds" ]; do
    case $((RANDOM % 11)) in
    0 | 1 | 2)
        at=$(widget)
        [ -n "$at" ] && xdotool mousemove --window "$window" $at click 1
        ;;
    3)
        at=$(widget "$([ $((RANDOM % 2)) -eq 0 ] && echo baseIndex || echo stride)")
        # Keys are held for a few frames: the GUI samples them once a frame.
        [ -n "$at" ] && xdotool mousemove --window "$window" $at click 1 keydown ctrl+a sleep 0.3 \
            keyup ctrl+a type -- "${numbers[$((RANDOM % ${#numbers[@]}))]}"
        ;;
    4)
        at=$(widget "$([ $((RANDOM % 2)) -eq 0 ] && echo LOCAL_SIZE_INPUT || echo SHARED_MEMORY_SIZE_INPUT)")
        if [ -n "$at" ]; then
            xdotool mousemove --window "$window" $at click 1 keydown ctrl+a sleep 0.3 keyup ctrl+a \
                type -- "${sizes[$((RANDOM % ${#sizes[@]}))]}"
            xdotool keydown Return sleep 0.3 keyup Return
        fi
        ;;
    7)
        # Strides one after another, each confirmed: more programs than the cache keeps.
        at=$(widget stride)
        if [ -n "$at" ]; then
            for _ in 1 2 3 4 5; do
                xdotool mousemove --window "$window" $at click 1 keydown ctrl+a sleep 0.1 \
                    keyup ctrl+a type -- "$((2 + RANDOM % 399))"
                xdotool keydown Return sleep 0.1 keyup Return
            done
        fi
        ;;
    8)
        # The settings pane scrolled, so that what lies below the fold comes into view.
        xdotool mousemove --window "$window" 150 400 click "$([ $((RANDOM % 2)) -eq 0 ] && echo 4 || echo 5)"
        ;;
    9)
        xdotool key --window "$window" F6
        ;;
    5)
        case $((RANDOM % 3)) in
        0) xdotool windowsize "$window" 100 100 ;;
        1) xdotool windowsize "$window" 1600 900 ;;
        2) xdotool windowsize "$window" 1366 768 ;;
        esac
        ;;
    6 | 10)
        # Exports: series as CSV, the window as PNG, the pictures as PNG and SVG.
        keys=(ctrl+s F12 shift+F12)
        xdotool key --window "$window" "${keys[$((RANDOM % 3))]}"
        ;;
    esac
    events=$((events + 1))
    sleep 0.2
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "soak: the program died after $events events" >&2
        cat "$err" >&2
        exit 1
    fi
    now=$(rss)
    [ "$now" -gt "$peak" ] && peak=$now
    # Memory after the first quarter of the run is the warm-up baseline, taken, like the final
    # figure, at the start size: the driver's framebuffers follow the window.
    if [ -z "$warm" ] && [ $(($(date +%s) - start)) -ge $((seconds / 4)) ]; then
        warm=$(settled)
    fi
done
final=$(settled)
$closer "$window"
status=0
timeout 60 tail --pid="$pid" -f /dev/null || true
wait "$pid" || status=$?
minutes=$(awk "BEGIN {printf \"%.1f\", $seconds / 60}")
echo "soak: $events events in $minutes min; memory peak ${peak} KiB, after warm-up ${warm:-$final} KiB, final ${final} KiB; exit code $status"
if grep -q "ERR: " "$err"; then
    echo "soak: the program reported an error:" >&2
    cat "$err" >&2
    exit 1
fi
[ "$status" -eq 0 ]
# Flat after warm-up: no more than a quarter above the warm-up figure. A short run is still
# warming up (every rebuild makes the driver compile six new programs), so only runs of five
# minutes or more are held to it.
if [ "$seconds" -ge 300 ] && [ "$final" -gt $(( ${warm:-$final} * 5 / 4 )) ]; then
    echo "soak: memory grew" >&2
    exit 1
fi
