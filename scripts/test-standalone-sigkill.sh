#!/usr/bin/env bash
# Checks that the Standalone app keeps the user's session through an end that lets it save nothing,
# with a fresh HOME on a virtual 1920 x 1080 display:
#   scripts/test-standalone-sigkill.sh [OUT_DIR]
#     First the app runs under a file-size limit that its session does not fit in: the write a moment
#     after a groove is applied (a click on the groove row's next button) ends it with SIGXFSZ half-way,
#     as SIGKILL would, and leaves a temporary file beside the settings file. The next start removes
#     that file, and keeps one of that name that another process still holds (locked, as a write being
#     synced holds it), one written after the start and one of another name. Then it
#     applies the first groove, waits until the app has written the hits to its settings file by itself,
#     kills it with SIGKILL, starts it again and waits until the piano roll shows the same hits.
#   scripts/test-standalone-sigkill.sh continuous [OUT_DIR]
#     Applies one groove after the other, each as soon as the status line shows the last one's name (read
#     from the app's standard error, TOLVO_ECHO_STATUS), for 16 s, then kills the app with SIGKILL: its
#     settings file must hold hits, written while the changes went on.
# Both say how long after the click the hits were on disk. Leaves the piano roll's pictures (empty,
# applied, restored) in OUT_DIR (default build/test-output).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, prlimit, flock and what scripts/standalone-app.sh and scripts/standalone-groove.sh need
# (scripts/setup.sh).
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

# A file-size limit below the session's size (a fresh session with a groove takes tens of kilobytes)
# and above what the app logs.
file_size_limit=16384

# The temporary files beside the settings file, by name.
leftovers() { (cd "$home/.config" 2> /dev/null && LC_ALL=C ls -1 -- TOLVO_temp*.settings 2> /dev/null) || true; }

# The groove has been applied, or its write ended the app before the roll showed it.
roll_changed_or_app_ended() { tolvo_app_ended || tolvo_roll_changed_from "$tolvo_work/empty.ppm"; }

# A write cut short leaves its temporary file, and the next start removes it, and only what it should.
cut_short_write_is_cleared()
{
    local app="$1"
    printf '#!/bin/sh\nexec prlimit --fsize=%s "%s"\n' "$file_size_limit" "$app" > "$tolvo_work/limited"
    chmod +x "$tolvo_work/limited"
    tolvo_start_clear "$tolvo_work/limited" "$home"
    tolvo_keep_roll || fail "the piano roll did not settle" || return 1
    tolvo_click_next_groove
    tolvo_until "$tolvo_wait_seconds" roll_changed_or_app_ended \
        || fail "the piano roll did not change after the click on the groove row" || return 1
    tolvo_await_end || fail "the app did not end while it wrote its session under a file-size limit" || return 1
    [ "$tolvo_status" -eq $((128 + 25)) ] \
        || fail "the app ended with status $tolvo_status, not by SIGXFSZ, under a file-size limit" || return 1
    local cut
    cut="$(leftovers)"
    [ -n "$cut" ] && [ "$(wc -l <<< "$cut")" -eq 1 ] \
        || fail "a write cut short left no temporary file (${cut:-none})" || return 1
    [ ! -e "$home/.config/TOLVO.settings" ] || fail "a write cut short replaced the settings file" || return 1

    # A write another process is still making (begun long ago: its file is locked), another write begun
    # after this start, and a file of another name.
    touch -d '-1 hour' "$home/.config/TOLVO_tempc0ffee.settings"
    tolvo_hold_lock "$home/.config/TOLVO_tempc0ffee.settings" || fail "the write's file could not be locked" || return 1
    touch -d '+1 hour' "$home/.config/TOLVO_temp5eed.settings"
    touch -d '-1 hour' "$home/.config/TOLVO_temp-not-hex.settings"
    tolvo_start_clear "$app" "$home"
    kill "$tolvo_holder"
    wait "$tolvo_holder" 2> /dev/null || true
    [ "$(leftovers)" = $'TOLVO_temp-not-hex.settings\nTOLVO_temp5eed.settings\nTOLVO_tempc0ffee.settings' ] \
        || fail "the start left $(leftovers | tr '\n' ' ')beside the settings file, not the three files to keep" || return 1
    rm -f "$home/.config/"TOLVO_temp*.settings
    echo "the start removed the temporary file of a write cut short ($cut) and kept the others"
}

# Runs inside the virtual display.
quiet()
{
    local app="$1" out="$2"
    cut_short_write_is_cleared "$app" || return 1

    ! tolvo_session_holds_hits || fail "the session already holds hits" || return 1
    tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1

    tolvo_until "$tolvo_wait_seconds" tolvo_session_holds_hits \
        || fail "the app did not write the groove's hits to its settings file while it ran" || return 1
    echo "after a single edit, the hits were on disk" \
         "$(tolvo_seconds "$tolvo_clicked_at" "$(tolvo_written_at "$home/.config/TOLVO.settings")") s after the click"

    kill -KILL "$tolvo_pid"
    tolvo_await_end || fail "the app did not end on SIGKILL" || return 1
    [ "$tolvo_status" -eq $((128 + 9)) ] || fail "the app ended with status $tolvo_status, not by SIGKILL" || return 1

    tolvo_restart_shows_groove "$app" "$home" "$out/standalone-sigkill" \
        || fail "the session did not come back after SIGKILL" || return 1
    echo "the groove's hits came back after SIGKILL"
}

# The status lines the app has shown: each groove shows its name there.
status_lines() { grep -c '^TOLVO status: ' "$home/app.log" || true; }
status_changed_from() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; [ "$(status_lines)" -gt "$1" ]; }

# Runs inside the virtual display.
continuous()
{
    local app="$1"
    TOLVO_ECHO_STATUS=1 tolvo_start_clear "$app" "$home"
    local first="" last="" gap longest=0 edits=0 written="" shown
    while [ -z "$first" ] || [ "$(tolvo_seconds "$first" "$EPOCHREALTIME" | tr -d .)" -lt 160 ]; do
        shown="$(status_lines)"
        tolvo_click_next_groove
        tolvo_until "$tolvo_wait_seconds" status_changed_from "$shown" \
            || fail "groove $((edits + 1)) did not show on the status line" || return 1
        edits=$((edits + 1))
        first="${first:-$tolvo_clicked_at}"
        if [ -n "$last" ]; then
            gap="$(tolvo_seconds "$last" "$tolvo_clicked_at")"
            longest="$(awk -v a="$gap" -v b="$longest" 'BEGIN { print (a > b ? a : b) }')"
        fi
        last="$tolvo_clicked_at"
        if [ -z "$written" ] && tolvo_session_holds_hits; then
            written="$(tolvo_written_at "$home/.config/TOLVO.settings")"
        fi
    done

    kill -KILL "$tolvo_pid"
    tolvo_await_end || fail "the app did not end on SIGKILL" || return 1
    tolvo_session_holds_hits \
        || fail "after $edits grooves in $(tolvo_seconds "$first" "$last") s (at most $longest s apart) and SIGKILL," \
                "the settings file holds no hits" || return 1
    written="${written:-$(tolvo_written_at "$home/.config/TOLVO.settings")}"
    echo "$edits grooves applied in $(tolvo_seconds "$first" "$last") s, at most $longest s apart: the hits were on" \
         "disk $(tolvo_seconds "$first" "$written") s after the first click, and held after SIGKILL"
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    mode="$1" home="$4"
    tolvo_work="$home/work"
    mkdir -p "$tolvo_work"
    "$mode" "$2" "$3"
    exit
fi

mode=quiet
if [ "${1:-}" = continuous ]; then
    mode=continuous
    shift
fi
if [ $# -gt 1 ]; then
    echo "usage: $0 [continuous] [OUT_DIR]" >&2
    exit 2
fi
tolvo_session_dirs "${1:-}" || exit 1

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$mode" "$app" "$out" "$home"
