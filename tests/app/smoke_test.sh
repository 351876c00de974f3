#!/usr/bin/env bash
# usage: smoke_test.sh <path to the editor executable>
set -euo pipefail
app="$1"

run() {
    "$app" &
    local pid=$!
    local seen=0
    for _ in $(seq 1 200); do
        if xwininfo -root -tree 2>/dev/null | grep -q '"Marovel Atelier Plus"'; then
            seen=1
            break
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the editor exited before showing its window" >&2
            wait "$pid" || true
            return 1
        fi
        sleep 0.1
    done
    if [ "$seen" != 1 ]; then
        echo "no window titled 'Marovel Atelier Plus' appeared" >&2
        kill -KILL "$pid" 2>/dev/null || true
        return 1
    fi
    # SIGINT is the framework's quit request.
    kill -INT "$pid"
    local rc=0
    wait "$pid" || rc=$?
    if [ "$rc" != 0 ]; then
        echo "the editor exited with code $rc" >&2
        return 1
    fi
    echo "window seen, clean exit"
}

if [ -n "${DISPLAY:-}" ] && xwininfo -root >/dev/null 2>&1; then
    run
else
    # No X server yet: start one just for this run.
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app"
fi
