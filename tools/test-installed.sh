#!/usr/bin/env bash
# The installed tool as a user meets it: installed into a temporary prefix (DESTDIR), started from
# an empty folder, its window seen and closed, one sweep row, its manual page and desktop entry.
# Needs a display (test.sh starts Xvfb) and a configured build: tools/test-installed.sh [BUILD].
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

stage=$(mktemp -d)
work=$(mktemp -d)
program=""
# The program this script starts is ended by its PID on every path, pass or fail.
cleanup() {
    if [ -n "$program" ]; then
        kill -9 "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    rm -rf "$stage" "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $2 tenths of a second for the program to end; its exit code in $status.
wait_for_exit() {
    for _ in $(seq "$2"); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$1" 2>/dev/null && fail "the program did not end"
    status=0
    wait "$1" || status=$?
    program=""
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
exe="$stage/usr/bin/bank-conflicts"
for file in usr/bin/bank-conflicts usr/share/bank-conflicts/shader/vertex.glsl \
    usr/share/bank-conflicts/shader/computeNBodyDynamic.glsl \
    usr/share/applications/bank-conflicts.desktop \
    usr/share/icons/hicolor/48x48/apps/bank-conflicts.png \
    usr/share/icons/hicolor/256x256/apps/bank-conflicts.png \
    usr/share/icons/hicolor/scalable/apps/bank-conflicts.svg \
    usr/share/man/man1/bank-conflicts.1.gz usr/share/doc/bank-conflicts/README.md \
    usr/share/doc/bank-conflicts/copyright; do
    [ -f "$stage/$file" ] || fail "$file was not installed"
done
for size in 48 256; do
    identify -format '%w %h' "$stage/usr/share/icons/hicolor/${size}x${size}/apps/bank-conflicts.png" |
        grep -qx "$size $size" || fail "the ${size} px icon is not ${size} x ${size}"
done

cd "$work"
# The window, from a folder that holds nothing: the kernels come from the installed folder.
"$exe" </dev/null >out.log 2>err.log &
program=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$program" --name "bank conflicts" |
    head -n1) || true
[ -n "$window" ] || fail "no window: $(cat err.log)"
# The first frame shows the selected N-body radio button in the GUI's blue.
seen=0
for _ in $(seq 300); do
    pixel=$(import -window "$window" -crop 1x1+12+102 -depth 8 txt:- 2>/dev/null | tail -n1 || true)
    if echo "$pixel" | grep -q '(66,150,250'; then
        seen=1
        break
    fi
    sleep 0.1
done
[ "$seen" -eq 1 ] || fail "the window never showed its first frame: $pixel"
"$build/tools/tessel-close-window" "$window"
wait_for_exit "$program" 300
[ "$status" -eq 0 ] || fail "the window ended with $status: $(cat err.log)"
grep -q "ERR: " err.log && fail "the window reported an error: $(cat err.log)"

# One sweep row per stride.
"$exe" sweep --kernel computeNBodyDynamic --stride 0:2 --runs 3 >sweep.txt 2>sweep.err ||
    fail "the sweep failed: $(cat sweep.err)"
[ "$(grep -c '^computeNBodyDynamic ' sweep.txt)" -eq 3 ] || fail "not three rows: $(cat sweep.txt)"

# The manual page renders and names every option.
MANWIDTH=120 man -l "$stage/usr/share/man/man1/bank-conflicts.1.gz" >man.txt 2>man.err ||
    fail "man -l failed: $(cat man.err)"
for option in --help --version --shader-dir --kernel --base --stride --shared --local --banks \
    --runs --csv --json; do
    grep -q -- "$option" man.txt || fail "the manual page lacks $option"
done
# A manual, not a copy of --help: the window's keys, an example with --expr, each section once,
# no type markers of the command-line library.
for text in F8 F12 Shift+F12 Ctrl+S "sweep --expr" "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qF -- "$text" man.txt || fail "the manual page lacks $text"
done
for text in UINT "INT in [" "See and measure"; do
    grep -qF -- "$text" man.txt && fail "the manual page holds $text"
done
[ "$(grep -c -- '--shader-dir DIR$' man.txt)" -eq 1 ] || fail "--shader-dir is not listed once"
desktop-file-validate "$stage/usr/share/applications/bank-conflicts.desktop" ||
    fail "the desktop entry does not validate"

# No kernels anywhere: one report that names each folder tried, exit code 1.
mv "$stage/usr/share/bank-conflicts/shader" "$stage/usr/share/bank-conflicts/moved"
status=0
"$exe" </dev/null >/dev/null 2>err.log || status=$?
[ "$status" -eq 1 ] || fail "exit code $status without kernels"
expected="ERR: could not find the shader files (vertex.glsl and the kernels) in shader, $stage/usr/share/bank-conflicts/shader"
grep -qxF "$expected" err.log || fail "unexpected report: $(cat err.log)"

echo "installed tool: window, sweep, manual page and desktop entry work"
