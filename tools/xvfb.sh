# Sourced by run.sh and test.sh: starts Xvfb on a free display when none is set and stops it when
# the calling script exits.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    xvfb_fd_file=$(mktemp)
    # -noreset: without it the server starts over each time its last client leaves, and a test
    # that connects in that moment is refused ("Failed to open display").
    Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -noreset 3>"$xvfb_fd_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$xvfb_fd_file"' EXIT
    for _ in $(seq 100); do
        [ -s "$xvfb_fd_file" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$xvfb_fd_file")"
    started_xvfb=1
    echo "No display: started Xvfb on $DISPLAY"
fi
