#!/usr/bin/env bash
# usage: no_display_test.sh <path to the editor executable>
# Without an X display the editor prints one line and exits with status 1,
# both when DISPLAY is unset and when it names no server.
set -uo pipefail
app="$1"

check() {
    local expected="$1"
    shift
    local output rc
    output="$("$@" 2>&1)"
    rc=$?
    if [ "$rc" != 1 ]; then
        echo "expected exit status 1, got $rc; output: $output" >&2
        return 1
    fi
    if [ "$output" != "$expected" ]; then
        echo "expected '$expected', got '$output'" >&2
        return 1
    fi
}

check "Marovel Atelier Plus needs an X display (DISPLAY is not set)" env -u DISPLAY timeout 60 "$app" || exit 1
check "Marovel Atelier Plus needs an X display (cannot open the display ':7919')" env DISPLAY=:7919 timeout 60 "$app" || exit 1
echo "clear message, status 1"
