#!/usr/bin/env bash
# Checks that the Standalone app keeps the user's session through an end that lets it save nothing:
# with a fresh HOME on a virtual 1920 x 1080 display it starts the app, applies the first groove with a
# click on the groove row's next button, waits until the app has written the groove's hits to its
# settings file by itself (a moment after the change), kills it with SIGKILL, starts it again and waits
# until the piano roll shows the same hits as before.
#   scripts/test-standalone-sigkill.sh [OUT_DIR]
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
    echo "test-standalone-sigkill: $*" >&2
    cat "$home/app.log" >&2
    return 1
}

# The number of hits in the plug-in state of the settings file $1 (0 when it holds none). The state is
# the framework's block (8 bytes of header, then the XML text) in the framework's own base64: the byte
# count, a dot, then 6 bits a character from its alphabet, lowest bits first.
saved_hits()
{
    [ -f "$1" ] || { echo 0; return; }
    perl -0777 -ne '
        next unless /name="filterState"\s+val="(\d+)\.([^"]*)"/;
        my ($size, $chars) = ($1, $2);
        my $alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        my ($bits, $count, $bytes) = (0, 0, "");
        for my $c (split //, $chars) {
            my $v = index ($alphabet, $c);
            next if $v < 0;
            $bits |= $v << $count;
            $count += 6;
            while ($count >= 8) { $bytes .= chr ($bits & 255); $bits >>= 8; $count -= 8; }
        }
        my $xml = substr ($bytes, 8, $size - 8);
        $hits = () = $xml =~ /<H /g;
        END { print $hits // 0, "\n" }' "$1"
}

session_holds_hits() { [ "$(saved_hits "$home/.config/TOLVO.settings")" -gt 0 ]; }

# Runs inside the virtual display.
session()
{
    local app="$1" out="$2"
    tolvo_work="$home/work"
    mkdir -p "$tolvo_work"

    tolvo_start_clear "$app" "$home"
    ! session_holds_hits || fail "a fresh HOME already holds hits" || return 1
    tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1
    local shown="$EPOCHREALTIME"

    tolvo_until "$tolvo_wait_seconds" session_holds_hits \
        || fail "the app did not write the groove's hits to its settings file while it ran" || return 1
    echo "the settings file held the groove's hits $(awk "BEGIN { printf \"%.1f\", $EPOCHREALTIME - $shown }") s" \
         "after the piano roll had settled on them"

    kill -KILL "$tolvo_pid"
    tolvo_await_end || fail "the app did not end on SIGKILL" || return 1
    [ "$tolvo_status" -eq $((128 + 9)) ] || fail "the app ended with status $tolvo_status, not by SIGKILL" || return 1

    tolvo_restart_shows_groove "$app" "$home" "$out/standalone-sigkill" \
        || fail "the session did not come back after SIGKILL" || return 1
    echo "the groove's hits came back after SIGKILL"
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    home="$3"
    session "$1" "$2"
    exit
fi

if [ $# -gt 1 ]; then
    echo "usage: $0 [OUT_DIR]" >&2
    exit 2
fi
tolvo_session_dirs "${1:-}" || exit 1

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$out" "$home"
