#!/usr/bin/env bash
# Checks that the Standalone app keeps the user's session when it is ended by a signal: with a fresh
# HOME on a virtual 1920 x 1080 display it starts the app, applies the first groove with a click on the
# groove row's next button, ends the app with the signal, starts it again and waits until the piano
# roll shows the same hits as before the signal.
#   scripts/test-standalone-session.sh SIGNAL [OUT_DIR]        (SIGNAL: TERM, INT or HUP)
# Leaves the piano roll's pictures (empty, applied, restored) in OUT_DIR (default build/test-output).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run and what scripts/standalone-app.sh and scripts/standalone-groove.sh need (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"
# shellcheck source=standalone-groove.sh
source "$(dirname "$0")/standalone-groove.sh"

fail()
{
    echo "test-standalone-session: $*" >&2
    cat "$home/app.log" >&2
    return 1
}

# Runs inside the virtual display.
session()
{
    local app="$1" signal="$2" out="$3" home="$4"
    tolvo_work="$home/work"
    mkdir -p "$tolvo_work"

    tolvo_start_clear "$app" "$home"
    local size
    size="$(tolvo_window_size "$tolvo_window")"
    [ "$size" = "$tolvo_default_window" ] || fail "the window opened at $size, not $tolvo_default_window" || return 1
    tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1

    tolvo_stop "$signal" || fail "the app did not end cleanly on SIG$signal" || return 1
    grep -q 'name="filterState"' "$home/.config/TOLVO.settings" \
        || fail "no plug-in state in the settings file after SIG$signal" || return 1

    tolvo_restart_shows_groove "$app" "$home" "$out/standalone-session-sig${signal,,}" \
        || fail "the session did not come back after SIG$signal" || return 1
    echo "the groove's hits came back after SIG$signal"
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    session "$@"
    exit
fi

if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ "$1" =~ ^(TERM|INT|HUP)$ ]]; then
    echo "usage: $0 TERM|INT|HUP [OUT_DIR]" >&2
    exit 2
fi
tolvo_session_dirs "${2:-}" || exit 1

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$1" "$out" "$home"
