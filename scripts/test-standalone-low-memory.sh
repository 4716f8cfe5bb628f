#!/usr/bin/env bash
# Checks that running out of memory is a message in the Standalone app, never its end. The app's address
# space is limited (the soft limit, `ulimit -S -v`). First, under 96 000, 97 000 and 98 000 KB, LOAD LOOP
# must end in the file chooser or in "Not enough memory to open the file chooser". With room for a menu but
# not for a file chooser (32 MB above what the app holds), the title bar's Options menu's "Save current
# state..." and "Load a saved state..." must say "Not enough memory to open the file chooser" and leave the
# app running. Then a few sizes across
# the window in which a long loop stops fitting: from just above the least at which the app starts and
# LOAD LOOP leaves it running (found by halving) up, a step at a time, to the first at which the loop loads
# and is analysed, and twice between that and the step below. At each size, with a fresh HOME on a virtual
# 1920 x 1080 display, it loads a 32 s loop through the file chooser and waits for what the status line
# shows: the analysis, "Not enough memory to open the file chooser", "Not enough memory to load the file",
# "Analysis failed: not enough memory" or "Analysis could not start". Then the limit
# is lifted and a short loop must load and be analysed in the same app; then the limit is set to what
# the app holds at that moment and SIGTERM must still end it normally with its session written. Then a
# session holding the long loop, saved without a limit, is restarted the same way, from the same least
# size up in half steps to the first at which the loop comes back, and twice below: the app must draw
# its window and either show the loop as it does without a limit or, without the loop, say "Not enough
# memory to load the file"; SIGTERM must end it normally. The app must never end by a signal.
#   scripts/test-standalone-low-memory.sh [OUT_DIR]
# Leaves every app's log, with the status lines it showed, and the loop's picture at every restart in
# OUT_DIR/low-memory (default build/test-output). The app is
# build/TOLVO_artefacts/Release/Standalone/TOLVO, or $TOLVO_STANDALONE when set. A sanitizer's runtime
# cannot run under an address-space limit: with one in the app the test is skipped (exit status 77).
# Needs xvfb-run, xdotool, sox, prlimit and what scripts/standalone-app.sh needs (scripts/setup.sh).
set -euo pipefail
# shellcheck source=standalone-app.sh
source "$(dirname "$0")/standalone-app.sh"

kb=1024
step_kb=$((32 * kb))       # between the sizes of the sweep
finest_kb=$((4 * kb))      # how closely the least size at which the app can be used is found
# Just above that least size the framework may or may not find room to draw a new window, depending on
# which of its threads it could start (a thread's stack takes 8 MB), and it cannot survive failing to:
# the sweep starts this much higher.
margin_kb=$((16 * kb))
most_steps=16

fail()
{
    echo "test-standalone-low-memory: $*" >&2
    [ -z "${log:-}" ] || tail -n 20 "$log" >&2
    return 1
}

#-------------------------------------------------------------------------------------------------------
# Runs inside the virtual display.

# start_app LIMIT_KB [SESSION]: starts the app with a fresh HOME (a copy of SESSION's when given) under
# that address-space limit ("unlimited" for none), its status lines echoed into its log ($log); succeeds
# once its window has settled, fails when the app ended first or its window did not settle in time.
start_app()
{
    local limit="$1"
    home="$(mktemp -d -p "$work")"
    log="$out/app-$limit.log"
    if [ -n "${2:-}" ]; then
        cp -a "$2/." "$home"
        log="$out/restart-$limit.log"
    fi
    : > "$log"
    (ulimit -S -v "$limit" && HOME="$home" TOLVO_ECHO_STATUS=1 exec "$app") >> "$log" 2>&1 &
    tolvo_pid=$!
    tolvo_last_look=""
    tolvo_until "$tolvo_wait_seconds" tolvo_window_settled
}

# Ends the app however it is, and forgets its HOME.
discard_app()
{
    kill -KILL "$tolvo_pid" 2> /dev/null || true
    wait "$tolvo_pid" 2> /dev/null || true
    rm -rf -- "$home"
}

# tolvo_await_end's status as words: "status N", or the signal that ended the app.
how_it_ended()
{
    if [ "$tolvo_status" -gt 128 ]; then echo "signal $(kill -l "$tolvo_status")"; else echo "status $tolvo_status"; fi
}

# ends_on_sigterm WHEN: SIGTERM must end the app with status 0; fails saying how it ended, and WHEN.
ends_on_sigterm()
{
    kill -TERM "$tolvo_pid"
    tolvo_await_end || { fail "the app did not end on SIGTERM $1"; return 1; }
    [ "$tolvo_status" -eq 0 ] || { fail "the app ended with $(how_it_ended) on SIGTERM $1"; return 1; }
}

# The file chooser's window and its file name box (in the 600 x 500 dialog: 42, 427, 535 x 20).
chooser_window() { xwininfo -root -tree 2> /dev/null | awk '/"Load a percussion loop...": \("TOLVO"/ { print $1; exit }'; }
no_room_for_chooser="Not enough memory to open the file chooser"
said_no_room() { status_lines | grep -qF "$no_room_for_chooser"; }
# Succeeds once the chooser is on screen; fails at once (status 2) when the app has ended or said instead
# that there is no memory to open it.
chooser_open()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    ! said_no_room || return 2
    chooser="$(chooser_window)"
    [ -n "$chooser" ] && xwininfo -id "$chooser" 2> /dev/null | grep -q 'Map State: IsViewable'
}
chooser_closed() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; [ -z "$(chooser_window)" ]; }
name_box_colours() { xwd -id "$chooser" -silent | /usr/bin/convert xwd:- -crop 535x20+42+427 -format %k info:; }
name_box_empty() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; [ "$(name_box_colours)" -le 4 ]; }
name_box_filled() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; [ "$(name_box_colours)" -gt 4 ]; }

# load_loop FILE: LOAD LOOP (canvas 26, 164, 80 x 24), then pick_file. Fails when the chooser did not open
# or take the file.
load_loop()
{
    open_chooser || { fail "the file chooser did not open"; return 1; }
    pick_file "$1"
}

# pick_file FILE: the path typed into the open chooser's file name box; a first Return selects the file, a
# second opens it. Fails when the chooser did not take it.
pick_file()
{
    xdotool mousemove --window "$chooser" 300 437 click 1
    xdotool type --delay 20 "$1"
    tolvo_until "$tolvo_wait_seconds" name_box_filled || { fail "the path did not reach the file chooser"; return 1; }
    xdotool key Return
    sleep 0.5
    xdotool key Return
    xdotool mousemove 0 0
    tolvo_until "$tolvo_wait_seconds" chooser_closed || { fail "the file chooser did not close"; return 1; }
}

# Succeeds once a status line shown since the last load names how it went, and sets outcome to it.
status_lines() { tail -n +"$((mark + 1))" "$log" | grep -a '^TOLVO status: ' || true; }
load_finished()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    local lines
    lines="$(status_lines)"
    # A failed analysis names the cause: one that does not is an outcome of its own, which fails the check.
    for outcome in "Not enough memory to load the file" "Analysis failed: not enough memory" "Analysis failed" \
                   "Analysis could not start"; do
        grep -qF "$outcome" <<< "$lines" && return 0
    done
    outcome="the analysis"
    grep -qE ' hits .* BPM' <<< "$lines"
}

# try_limit LIMIT_KB: the whole check at one size; sets outcome.
try_limit()
{
    local limit="$1"
    start_app "$limit" || { fail "the app did not start under $limit KB"; return 1; }

    local first="$no_room_for_chooser"
    if open_chooser; then
        pick_file "$work/long.wav" || return 1
        if ! tolvo_until "$tolvo_wait_seconds" load_finished; then
            if tolvo_app_ended; then
                tolvo_await_end || true
                fail "the app ended with $(how_it_ended) loading the long loop under $limit KB"
            else
                fail "no outcome of loading the long loop under $limit KB"
            fi
            return 1
        fi
        first="$outcome"
        [ "$first" != "Analysis failed" ] || { fail "a failed analysis under $limit KB did not say why"; return 1; }
    elif tolvo_app_ended; then
        tolvo_await_end || true
        fail "the app ended with $(how_it_ended) on LOAD LOOP under $limit KB"
        return 1
    elif ! said_no_room; then
        fail "LOAD LOOP under $limit KB gave neither the file chooser nor \"$no_room_for_chooser\""
        return 1
    fi

    # Enough memory again: the same app loads and analyses the short loop.
    prlimit --pid "$tolvo_pid" --as=unlimited:
    load_loop "$work/short.wav" || return 1
    if ! tolvo_until "$tolvo_wait_seconds" load_finished || [ "$outcome" != "the analysis" ]; then
        if tolvo_app_ended; then
            tolvo_await_end || true
            fail "the app ended with $(how_it_ended) loading the short loop after $limit KB"
        else
            fail "the short loop was not analysed with the limit lifted after $limit KB (${outcome:-nothing})"
        fi
        return 1
    fi

    # No memory left beyond what the app holds now: the way out still saves.
    local held
    held="$(awk '/^VmSize:/ { print $2 }' "/proc/$tolvo_pid/status")"
    prlimit --pid "$tolvo_pid" --as="$((held * kb)):"
    ends_on_sigterm "with no memory to spare after $limit KB" || return 1
    grep -q 'name="filterState"' "$home/.config/TOLVO.settings" 2> /dev/null \
        || { fail "no session in the settings file after SIGTERM with no memory to spare after $limit KB"; return 1; }

    echo "$limit KB: $first; the short loop after it was analysed; SIGTERM saved the session"
    rm -rf -- "$home"
    outcome="$first"
}

# open_chooser: LOAD LOOP (canvas 26, 164, 80 x 24); succeeds once the file chooser is drawn, fails when
# the app ended or said there is no memory to open it. A click that a busy machine loses (no dialog and no
# message a while after it) is made again, as a user would.
open_chooser()
{
    mark="$(wc -l < "$log")"
    local clicks=0 status=1
    while [ "$status" -eq 1 ] && [ "$clicks" -lt 3 ] && [ -z "$(chooser_window)" ]; do
        xdotool mousemove --window "$tolvo_window" "$(tolvo_x 66)" "$(tolvo_y 176)" click 1
        clicks=$((clicks + 1))
        status=0
        tolvo_until "$((tolvo_wait_seconds / 3))" chooser_open || status=$?
    done
    [ "$status" -eq 0 ] || tolvo_until "$tolvo_wait_seconds" chooser_open || status=$?
    if [ "$status" -ne 0 ]; then
        said_no_room || tolvo_app_ended || xwd -root -silent | /usr/bin/convert xwd:- png:"$out/no-chooser-${limit:-start}.png" || true
        return "$status"
    fi
    tolvo_until "$tolvo_wait_seconds" name_box_empty
}

# The waveform view's plot (canvas 100, 245, 1100 x 85) as a picture, into FILE.
loop_picture()
{
    xwd -id "$tolvo_window" -silent \
        | /usr/bin/convert xwd:- -crop "880x68+$(tolvo_x 100)+$(tolvo_y 245)" +repage png:"$1"
}
same_picture() { [ "$(/usr/bin/convert "$1" -format %# info:)" = "$(/usr/bin/convert "$2" -format %# info:)" ]; }

# The session the restarts restore: the long loop loaded and analysed without a limit, saved on SIGTERM,
# in $work/session; and the loop as the waveform view shows it when that session is restarted without
# a limit, in $work/loop.png.
make_session()
{
    start_app unlimited || { fail "the app did not start without a limit"; return 1; }
    load_loop "$work/long.wav" || return 1
    tolvo_until "$tolvo_wait_seconds" load_finished && [ "$outcome" = "the analysis" ] \
        || { fail "the long loop was not analysed without a limit (${outcome:-nothing})"; return 1; }
    ends_on_sigterm "with the long loop loaded" || return 1
    mv -- "$home" "$work/session"

    start_app unlimited "$work/session" || { fail "the session did not restart without a limit"; return 1; }
    loop_picture "$work/loop.png"
    ! grep -aqF "Not enough memory to load the file" "$log" || { fail "the loop did not come back without a limit"; return 1; }
    cp -- "$work/loop.png" "$out/restart-unlimited.png"
    ends_on_sigterm "after restarting without a limit" || return 1
    rm -rf -- "$home"
}

# Succeeds once the restarted session shows its loop as without a limit (outcome "the loop back") or
# says it did not fit (outcome "Not enough memory to load the file").
restart_finished()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    outcome="Not enough memory to load the file"
    grep -a '^TOLVO status: ' "$log" | grep -qF "long.wav: $outcome" && return 0
    outcome="the loop back"
    loop_picture "$work/now.png" && same_picture "$work/now.png" "$work/loop.png"
}

# try_restart LIMIT_KB: restarts the session under that limit; sets outcome.
try_restart()
{
    local limit="$1"
    xdotool mousemove 0 0 # no tooltip or hover over the loop
    if ! start_app "$limit" "$work/session"; then
        if tolvo_app_ended; then
            tolvo_await_end || true
            fail "the app ended with $(how_it_ended) restarting the session under $limit KB"
        else
            xwd -root -silent | /usr/bin/convert xwd:- png:"$out/restart-$limit.png" || true
            fail "the app did not draw its window restarting the session under $limit KB"
        fi
        return 1
    fi
    if ! tolvo_until "$tolvo_wait_seconds" restart_finished; then
        loop_picture "$out/restart-$limit.png" || true
        tolvo_app_ended || { fail "neither the loop nor a message restarting the session under $limit KB"; return 1; }
        tolvo_await_end || true
        fail "the app ended with $(how_it_ended) restarting the session under $limit KB"
        return 1
    fi
    loop_picture "$out/restart-$limit.png"
    if [ "$outcome" != "the loop back" ] && same_picture "$out/restart-$limit.png" "$work/loop.png"; then
        fail "the loop came back under $limit KB, yet the app said it did not fit"
        return 1
    fi

    ends_on_sigterm "after restarting under $limit KB" || return 1

    echo "$limit KB: the session came back with its window drawn and $outcome"
    rm -rf -- "$home"
}

# climb CHECK GOAL FROM_KB STEP_KB: CHECK LIMIT_KB from FROM_KB up a step at a time until its outcome
# is GOAL, then twice between that size and the step below; sets reached to the size of the GOAL.
climb()
{
    local check="$1" goal="$2" step="$4" steps=0
    reached="$3"
    while :; do
        "$check" "$reached" || return 1
        [ "$outcome" != "$goal" ] || break
        steps=$((steps + 1))
        [ "$steps" -lt "$most_steps" ] || { fail "still not $goal under $reached KB"; return 1; }
        reached=$((reached + step))
    done
    if [ "$steps" -gt 0 ]; then
        "$check" $((reached - step / 3)) || return 1
        "$check" $((reached - 2 * step / 3)) || return 1
    fi
}

# survives_load_loop LIMIT_KB: starts the app under that limit and clicks LOAD LOOP; succeeds when the
# file chooser opens and closes again (its Cancel button: 417, 464, 72 x 25 in the dialog) or the status
# line says there is no memory to open it, and the app still runs; sets outcome to which, or to how it
# failed. Leaves the app running.
survives_load_loop()
{
    start_app "$1" || { outcome="the app did not start"; return 1; }
    if open_chooser; then
        xdotool mousemove --window "$chooser" 453 476 click 1
        xdotool mousemove 0 0
        tolvo_until "$tolvo_wait_seconds" chooser_closed || { outcome="the file chooser did not close"; return 1; }
        outcome="the file chooser"
    elif said_no_room; then
        outcome="\"$no_room_for_chooser\""
    elif tolvo_app_ended; then
        tolvo_await_end || true
        outcome="the app ended with $(how_it_ended)"
        return 1
    else
        outcome="neither the file chooser nor a message"
        return 1
    fi
    tolvo_app_ended && { outcome="the app ended after $outcome"; return 1; }
    return 0
}

# The title bar's Options menu, and the chooser one of its items opens ("Save current state" or "Load a
# saved state").
menu_open() { kill -0 "$tolvo_pid" 2> /dev/null || return 2; xwininfo -root -tree 2> /dev/null | grep -qF '"menu": ("TOLVO"'; }
# Succeeds once the status line says there is no memory for a file chooser; fails at once (status 2)
# when the app has ended or the chooser titled $1 opened.
no_room_said_for()
{
    kill -0 "$tolvo_pid" 2> /dev/null || return 2
    ! xwininfo -root -tree 2> /dev/null | grep -qF "\"$1\": (\"TOLVO\"" || return 2
    said_no_room
}

# option_without_room ITEM KEYS: starts the app, limits it to 32 MB above what it holds (room for the menu,
# not for a file chooser), chooses the Options menu's item that opens the chooser titled ITEM with KEYS and
# Return, and checks that the status line says there is no memory to open it and the app runs on.
option_without_room()
{
    local item="$1" keys="$2" held
    start_app unlimited || { fail "the app did not start without a limit"; return 1; }
    held="$(awk '/^VmSize:/ { print $2 }' "/proc/$tolvo_pid/status")"
    prlimit --pid "$tolvo_pid" --as="$(((held + 32 * kb) * kb)):"
    mark="$(wc -l < "$log")"
    xdotool mousemove --window "$tolvo_window" 38 15 click 1 # Options, at the title bar's left
    tolvo_until "$tolvo_wait_seconds" menu_open || { fail "the Options menu did not open"; return 1; }
    # shellcheck disable=SC2086 # one key a word
    xdotool key $keys Return
    if ! tolvo_until "$tolvo_wait_seconds" no_room_said_for "$item"; then
        tolvo_app_ended && { tolvo_await_end || true; fail "the app ended with $(how_it_ended) on \"$item...\" without room"; return 1; }
        fail "\"$item...\" without room did not say \"$no_room_for_chooser\""
        return 1
    fi
    kill -0 "$tolvo_pid" 2> /dev/null || { fail "the app ended after \"$item...\" without room"; return 1; }
    echo "without room for a file chooser, the Options menu's \"$item...\" said \"$no_room_for_chooser\""
    discard_app
}

# Succeeds when the app starts under LIMIT_KB and LOAD LOOP leaves it running. Below that the framework
# cannot even draw a window.
usable_under()
{
    local usable=0
    survives_load_loop "$1" || usable=1
    discard_app
    return "$usable"
}

sweep()
{
    mkdir -p "$out"

    # The long loop: 32 s of a kick on the beat and a hat between at 120 BPM, stereo; the short one: 4 s.
    sox -n -r 44100 -c 2 "$work/kick.wav" synth 0.15 sine 120-40 fade 0 0.15 0.12 gain -3
    sox -n -r 44100 -c 2 "$work/hat.wav" synth 0.05 whitenoise fade 0 0.05 0.04 gain -12 highpass 6000
    sox "$work/kick.wav" "$work/beat-kick.wav" pad 0 0.35
    sox "$work/hat.wav" "$work/beat-hat.wav" pad 0 0.45
    sox "$work/beat-kick.wav" "$work/beat-hat.wav" "$work/beat-kick.wav" "$work/beat-hat.wav" "$work/bar.wav"
    sox "$work/bar.wav" "$work/long.wav" repeat 15
    sox "$work/bar.wav" "$work/short.wav" repeat 1

    # Just above what the app takes at rest, LOAD LOOP once ended it as the chooser was drawn.
    local limit
    for limit in 96000 97000 98000; do
        survives_load_loop "$limit" || { fail "LOAD LOOP under $limit KB: $outcome"; return 1; }
        echo "$limit KB: LOAD LOOP gave $outcome"
        discard_app
    done

    # Up from the menu's first item, or from none: the last item, then each one above it.
    option_without_room "Save current state" "Up Up Up" || return 1
    option_without_room "Load a saved state" "Up Up" || return 1

    # The least size at which the app starts and can be used, to within finest_kb: it can with twice
    # what it takes unlimited (under a limit the C library places memory less tightly), and not with 16 MB.
    start_app unlimited && open_chooser || { fail "the app did not start without a limit"; return 1; }
    local enough fewer
    enough="$(awk '/^VmPeak:/ { print 2 * $2 }' "/proc/$tolvo_pid/status")"
    discard_app
    fewer=$((16 * kb))
    echo "finding the least size at which the app can be used: below it the app may end by a signal as it"
    echo "starts (the framework cannot draw without memory); that is expected here"
    usable_under "$enough" || { fail "the app could not be used with as much as it took unlimited ($enough KB): $outcome"; return 1; }
    while [ $((enough - fewer)) -gt "$finest_kb" ]; do
        local middle=$(((enough + fewer) / 2))
        if usable_under "$middle"; then enough="$middle"; else fewer="$middle"; fi
    done
    echo "the app starts and LOAD LOOP leaves it running under $enough KB, not under $fewer KB"

    climb try_limit "the analysis" $((enough + margin_kb)) "$step_kb" || return 1
    echo "out of memory was a message at every size from $((enough + margin_kb)) KB to $reached KB"

    make_session || return 1
    climb try_restart "the loop back" $((enough + margin_kb)) $((step_kb / 2)) || return 1
    echo "the session came back drawn at every size from $((enough + margin_kb)) KB to $reached KB"
}

if [ "${1:-}" = "--inside-display" ]; then
    app="$2" out="$3" work="$4"
    tolvo_pid=""
    trap '[ -z "$tolvo_pid" ] || kill -KILL "$tolvo_pid" 2> /dev/null || true' EXIT
    sweep
    exit
fi

#-------------------------------------------------------------------------------------------------------
if [ $# -gt 1 ]; then
    echo "usage: $0 [OUT_DIR]" >&2
    exit 2
fi
tolvo_find_app || exit 1
if ldd "$app" | grep -qE 'lib(a|t)san'; then
    echo "test-standalone-low-memory: skipped: a sanitizer's runtime cannot run under an address-space limit"
    exit 77
fi
out="$(realpath -m -- "${1:-$root/build/test-output}")/low-memory"
rm -rf -- "$out"
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside-display "$app" "$out" "$work"
