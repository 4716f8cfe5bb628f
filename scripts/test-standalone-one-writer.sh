#!/usr/bin/env bash
# Checks that a second start of the Standalone app never runs a session of its own on the same settings
# file, with a fresh HOME on a virtual 1920 x 1080 display:
#   scripts/test-standalone-one-writer.sh HELD_CALLS [nfs-like LIBRARY] [OUT_DIR]
#     As a dotfiles set-up makes it, ~/.config is a symbolic link to data/config, and TOLVO.settings in
#     it the relative link ../dotfiles/TOLVO.settings, which the system finds at data/dotfiles, a file
#     of mode 600; a temporary file that a write cut short left there an hour ago waits beside it. The
#     first app removes it, applies a groove (a click on the groove row's next button) and writes it
#     there; its lock sits beside that file. The link is then re-pointed to another file while the app
#     runs, as a dotfiles manager does, and the next groove applied: the app writes it to the file its
#     lock guards, and the other file stays as it was. Then two second starts, one with the same HOME
#     and one with another HOME whose ~/.config/TOLVO.settings links to the same file, each with another
#     window put over the first one's: each brings the first window back to the top, says so on its
#     standard error and ends with status 0, having written nothing. The first app, ended with SIGTERM,
#     leaves its hits in the file, which is still the links' target, of mode 600. Then, while another
#     process holds the settings' lock and answers nothing (as an app that hangs would), a start says
#     that TOLVO is already running, on its standard error and in a message, and ends with status 0 once
#     the message is dismissed (Return), again having written nothing. Then two starts at the same
#     instant: the first takes the settings' lock and is held before it listens, until the second has
#     found the lock taken and waits; the second must not give up on it, but end with status 0 once the
#     first app's window is shown, saying that it was brought to the front. Last, a start made while the
#     last app ends, still saving on a slow disk (its fsync 1 s slower): it must open as a first start
#     does, with the session that app saved, and say nothing of another TOLVO running.
#     HELD_CALLS is the library (tests/support/HeldCalls.cpp) preloaded into an app to hold it before it
#     listens, or to slow its fsync. With nfs-like, the apps run with LIBRARY preloaded too
#     (tests/support/NfsLikeFlock.cpp), which makes their flock behave as on NFS: an exclusive lock
#     needs a descriptor open for writing.
# Leaves a picture of the message at OUT_DIR/standalone-already-running.png (default build/test-output).
# The app is build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set.
# Needs xvfb-run, xlogo (x11-apps), flock (util-linux) and what scripts/standalone-app.sh and
# scripts/standalone-groove.sh need (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"
# shellcheck source=standalone-groove.sh
source "$(dirname "$0")/standalone-groove.sh"

fail()
{
    echo "test-standalone-one-writer: $*" >&2
    echo "the apps' log:" >&2
    cat "$home/app.log" >&2
    if [ -s "$home/second.log" ]; then
        echo "the last second start's log:" >&2
        cat "$home/second.log" >&2
    fi
    return 1
}

# The settings folders and the links' target ($target, where the settings are written; $other is the
# other HOME, whose settings link there too): names, modes, links and contents.
fingerprint()
{
    (cd "$home" && LC_ALL=C ls -lA --time-style=+ data/config data/dotfiles other/.config && md5sum "$target")
}

# start_second APP HOME: starts the app again with that HOME (its log in $home/second.log); sets
# second_pid.
start_second()
{
    : > "$home/second.log"
    HOME="$2" "$1" >> "$home/second.log" 2>&1 &
    second_pid=$!
}
second_ended() { ! kill -0 "$second_pid" 2> /dev/null; }

# second_ends_cleanly WHAT: the second start ends with status 0, having written nothing.
second_ends_cleanly()
{
    tolvo_until "$tolvo_wait_seconds" second_ended || { kill -KILL "$second_pid"; fail "the second start did not end ($1)"; return 1; }
    local status=0
    wait "$second_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the second start ended with status $status ($1)" || return 1
    [ "$(fingerprint)" = "$saved" ] || fail "the second start changed the settings ($1)" || return 1
}

# Whether the first app holds the settings' lock, as /proc/locks lists it: looking takes no lock (a lock
# taken to look could make the app find it taken), and no file is made before the app makes it.
first_holds_lock()
{
    local lock="$target.lock"
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    [ -e "$lock" ] || return 1
    awk -v pid="$tolvo_pid" -v inode=":$(stat -c %i "$lock")" \
        '$2 == "FLOCK" && $5 == pid && substr($6, length($6) - length(inode) + 1) == inode { held = 1 } END { exit !held }' /proc/locks
}

# The second start has found the settings' lock taken (it holds the lock file open) and waits: its main
# thread sleeps. Fails at once (status 2) when it has ended or said that TOLVO runs.
second_waits()
{
    kill -0 "$second_pid" 2> /dev/null || return 2
    ! grep -q "already running" "$home/second.log" || return 2
    [ "$(awk '{ print $3 }' "/proc/$second_pid/stat" 2> /dev/null)" = S ] || return 1
    local fd
    for fd in "/proc/$second_pid/fd/"*; do
        [ "$(readlink "$fd")" != "$(realpath -- "$target.lock")" ] || return 0
    done
    return 1
}

# two_starts_at_once APP: the first start held between taking the settings' lock and listening until the
# second waits for it; the second must end with status 0 once the first one's window is shown, saying so.
two_starts_at_once()
{
    local app="$1"
    local release="$home/work/listen"
    HOME="$home" HELD_LISTEN_UNTIL="$release" "$held_app" >> "$home/app.log" 2>&1 &
    tolvo_pid=$!
    tolvo_last_look=""
    tolvo_until "$tolvo_wait_seconds" first_holds_lock \
        || fail "the first of two starts did not take the settings' lock" || return 1
    start_second "$app" "$home"
    tolvo_until "$tolvo_wait_seconds" second_waits \
        || fail "the second of two starts did not wait for the first: $(cat "$home/second.log")" || return 1
    touch "$release"
    tolvo_until "$tolvo_wait_seconds" second_ended || { kill -KILL "$second_pid"; fail "the second of two starts did not end"; return 1; }
    local status=0
    wait "$second_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the second of two starts ended with status $status" || return 1
    grep -qx "TOLVO: TOLVO is already running; its window is brought to the front." "$home/second.log" \
        || fail "the second of two starts did not say that the first one's window is in front: $(cat "$home/second.log")" || return 1
    tolvo_until "$tolvo_wait_seconds" tolvo_window_settled || fail "the first of two starts did not show its window" || return 1
    tolvo_stop TERM || fail "the first of two starts did not end cleanly" || return 1
}

# Whether the file $1 no longer has the checksum $2, or the file $3 no longer holds "elsewhere".
either_written() { [ "$(md5sum < "$1")" != "$2" ] || [ "$(cat "$3")" != elsewhere ]; }

# link_repointed_while_running: with the first app running, the settings' link is re-pointed to another
# file and the next groove applied; the app must write it to the file its lock guards.
link_repointed_while_running()
{
    local link="$home/data/config/TOLVO.settings" elsewhere="$home/data/dotfiles/elsewhere.settings"
    echo elsewhere > "$elsewhere"
    local before
    before="$(md5sum < "$target")"
    ln -sfn ../dotfiles/elsewhere.settings "$link"
    tolvo_apply_next_groove || fail "the next groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" either_written "$target" "$before" "$elsewhere" \
        || fail "the next groove was not saved" || return 1
    [ "$(cat "$elsewhere")" = elsewhere ] \
        || fail "the app wrote the file its settings' link was re-pointed to, whose lock it does not hold" || return 1
    ln -sfn ../dotfiles/TOLVO.settings "$link"
    rm -- "$elsewhere"
}

# The start made while the last app ends has opened its window; fails at once (status 2) when it said
# that TOLVO runs.
opened_after_last_app()
{
    ! grep -q "already running" "$home/second.log" || return 2
    tolvo_window_settled
}

# start_while_last_app_ends: an app whose fsync is 1 s slower applies the next groove and is ended with
# SIGTERM, which saves it; a start made meanwhile must wait for it to end, then open with that session.
start_while_last_app_ends()
{
    SLOW_FSYNC_MS=1000 tolvo_start_clear "$held_app" "$home" || fail "the app with a slow fsync did not start" || return 1
    tolvo_apply_next_groove || fail "the next groove could not be applied" || return 1
    kill -TERM "$tolvo_pid"
    first_holds_lock || fail "the app ended before a start could be made while it ends" || return 1
    local ending="$tolvo_pid"
    start_second "$1" "$home"
    tolvo_until "$tolvo_wait_seconds" tolvo_app_ended || fail "the app with a slow fsync did not end" || return 1
    local status=0
    wait "$ending" || status=$?
    [ "$status" -eq 0 ] || fail "the app with a slow fsync ended with status $status" || return 1

    tolvo_pid="$second_pid"
    tolvo_last_look=""
    tolvo_until "$tolvo_wait_seconds" opened_after_last_app \
        || fail "a start made while the last app ended did not open: $(cat "$home/second.log")" || return 1
    xdotool mousemove 0 0
    tolvo_until "$tolvo_wait_seconds" tolvo_roll_shows "$tolvo_work/applied.ppm" \
        || fail "a start made while the last app ended does not show the session it saved" || return 1
    tolvo_stop TERM || fail "the start made while the last app ended did not end cleanly" || return 1
}

# Whether window $1 is above window $2: the root's children are listed topmost first.
above()
{
    xwininfo -root -children | awk -v a="$1" -v b="$2" '$1 == a { print "yes"; exit } $1 == b { exit }' | grep -q yes
}
window_named() { xwininfo -root -tree 2> /dev/null | awk -v name="\"$1\": (" 'index($0, name) { print $1; exit }'; }
cover_on_top() { cover="$(window_named cover)"; [ -n "$cover" ] && above "$cover" "$tolvo_window"; }
first_on_top() { above "$tolvo_window" "$cover"; }

# The message of a start that found TOLVO running, shown and painted.
message_shown()
{
    kill -0 "$second_pid" 2> /dev/null || return 2
    local window colours
    window="$(window_named "TOLVO Is Already Running")"
    [ -n "$window" ] && xwininfo -id "$window" 2> /dev/null | grep -q 'Map State: IsViewable' || return 1
    colours="$(xwd -id "$window" -silent | /usr/bin/convert xwd:- -format %k info:)" || return 1
    [ "$colours" -gt 16 ]
}

# second_start_brings_first_to_front APP HOME WHAT: with another window over the first app's, a start
# with that HOME brings the first window to the top, says so and ends, having written nothing.
second_start_brings_first_to_front()
{
    xlogo -name cover -geometry 1920x1080+0+0 > /dev/null 2>&1 &
    local cover_pid=$!
    tolvo_until "$tolvo_wait_seconds" cover_on_top || fail "no window could be put over the app's" || return 1
    start_second "$1" "$2"
    second_ends_cleanly "$3, with the first app running" || return 1
    grep -qx "TOLVO: TOLVO is already running; its window is brought to the front." "$home/second.log" \
        || fail "the second start ($3) did not say that TOLVO runs: $(cat "$home/second.log")" || return 1
    tolvo_until "$tolvo_wait_seconds" first_on_top \
        || fail "the first app's window was not brought to the front ($3)" || return 1
    kill "$cover_pid"
    wait "$cover_pid" 2> /dev/null || true
    echo "a second start ($3) brought the running app's window to the front and ended with status 0, writing nothing"
}

# Runs inside the virtual display.
check()
{
    local app="$1" out="$2"
    mkdir -p "$home/data/config" "$home/data/dotfiles" "$other/.config"
    ln -s "$home/data/config" "$home/.config"
    ln -s ../dotfiles/TOLVO.settings "$home/data/config/TOLVO.settings"
    ln -s "$target" "$other/.config/TOLVO.settings"
    : > "$target"
    chmod 600 "$target"
    local leftover="$home/data/dotfiles/TOLVO_tempdead.settings"
    touch -d '-1 hour' "$leftover"

    tolvo_start_clear "$app" "$home"
    [ ! -e "$leftover" ] || fail "the start did not remove the temporary file that a write cut short left" || return 1
    tolvo_apply_first_groove || fail "the first groove could not be applied" || return 1
    tolvo_until "$tolvo_wait_seconds" tolvo_session_holds_hits || fail "the groove was not saved" || return 1
    [ -e "$target.lock" ] || fail "no lock beside the file that the settings' links lead to" || return 1
    echo "the start removed a temporary file left beside the links' target, and writes there"

    link_repointed_while_running || return 1
    local hits
    hits="$(tolvo_saved_hits "$target")"
    saved="$(fingerprint)"
    echo "with its settings' link re-pointed, the app went on writing the file its lock guards ($hits hits)"

    second_start_brings_first_to_front "$app" "$home" "the same HOME" || return 1
    second_start_brings_first_to_front "$app" "$other" "another HOME linked to the same file" || return 1

    tolvo_stop TERM || fail "the first app did not end cleanly" || return 1
    [ -L "$home/data/config/TOLVO.settings" ] || fail "the settings file's link was replaced" || return 1
    [ "$(stat -c %a "$target")" = 600 ] || fail "the settings file's mode became $(stat -c %a "$target")" || return 1
    [ "$(tolvo_saved_hits "$target")" -eq "$hits" ] \
        || fail "the settings file holds $(tolvo_saved_hits "$target") hits, not $hits" || return 1
    echo "the first app's $hits hits are in the links' target, still of mode 600"

    # A holder of the lock that answers nothing: one process that keeps the lock file open and locked.
    tolvo_hold_lock "$target.lock" || fail "the settings' lock could not be held" || return 1
    saved="$(fingerprint)"
    start_second "$app" "$home"
    tolvo_until "$tolvo_wait_seconds" message_shown || fail "no message said that TOLVO runs: $(cat "$home/second.log")" || return 1
    xwd -root -silent | /usr/bin/convert xwd:- "png:$out/standalone-already-running.png"
    xdotool key Return # the message holds the keyboard focus
    second_ends_cleanly "after its message" || return 1
    grep -qx "TOLVO: TOLVO is already running." "$home/second.log" \
        || fail "the second start did not say on its standard error that TOLVO runs" || return 1
    kill "$tolvo_holder"
    wait "$tolvo_holder" 2> /dev/null || true
    echo "with the lock held by a process that answers nothing, a start said that TOLVO runs and ended with status 0"

    # Two starts at the same instant; a failure leaves neither running (the first one held waits for ever).
    two_starts_at_once "$app" || { kill -KILL "$tolvo_pid" "$second_pid" 2> /dev/null; return 1; }
    echo "of two starts at the same instant, the second waited for the first to listen and said that its window is in front"

    # A failure leaves neither running.
    start_while_last_app_ends "$app" || { kill -KILL "$tolvo_pid" "$second_pid" 2> /dev/null; return 1; }
    echo "a start made while the last app ended, saving on a slow disk, opened with the session that app saved"
}

if [ "${1:-}" = "--inside-display" ]; then
    shift
    app="$1" held_app="$2" out="$3" home="$4"
    target="$home/data/dotfiles/TOLVO.settings" other="$home/other"
    tolvo_work="$home/work"
    mkdir -p "$tolvo_work"
    check "$app" "$out"
    exit
fi

usage="usage: $0 HELD_CALLS [nfs-like LIBRARY] [OUT_DIR]"
held_calls="$(realpath -- "${1:?$usage}")"
shift
preloads=""
if [ "${1:-}" = nfs-like ]; then
    preloads="$(realpath -- "${2:?$usage}")"
    shift 2
fi
if [ $# -gt 1 ]; then
    echo "$usage" >&2
    exit 2
fi
tolvo_session_dirs "${1:-}" || exit 1

# wrap NAME LIBRARIES: a program at $home/NAME that runs the app with LIBRARIES (colon-separated)
# preloaded, the app alone: the holder of the lock and the test's own tools keep the system's calls. A
# sanitizer's runtime, which would come after the libraries, is told to allow that.
wrap()
{
    printf '#!/bin/sh\nLD_PRELOAD="%s" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec "%s" "$@"\n' \
        "$2" "$app" > "$home/$1"
    chmod +x "$home/$1"
}
wrap held-app "${preloads:+$preloads:}$held_calls"
held_app="$home/held-app"
if [ -n "$preloads" ]; then
    wrap nfs-like-app "$preloads"
    app="$home/nfs-like-app"
fi
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$held_app" "$out" "$home"
