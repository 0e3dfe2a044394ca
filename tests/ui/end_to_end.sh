#!/usr/bin/env bash
# Drives the real window on a private X server with real key presses, as a
# person would: F2 and F3 load the sample pair through the file dialog, F4
# runs, Ctrl+F fits the pictures to their panels, File > Save Right Image...
# saves, File > Close ends the program. The saved picture must equal the batch
# command's for the same pair, and a screenshot after Ctrl+F must show the
# whole result, scaled down.
#   end_to_end.sh PROGRAM BATCH_COMMAND SAMPLES_FOLDER
set -euo pipefail

program=$1
batch=$2
samples=$3
readonly kStepTimeout=30     # seconds for a window or a file to appear
readonly kRunTimeout=600     # seconds for the whole reconstruction

for tool in Xvfb xdotool import convert identify; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (scripts/dev test installs it)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/program.log" ]; then
        echo "--- the program's output:" >&2
        tail -n 40 "$work/program.log" >&2
    fi
    exit 1
}

# Retries a command every 0.2 s until it succeeds or `seconds` have passed.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
        sleep 0.2
    done
}

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for "$kStepTimeout" "the X server" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
# The program remembers the user's choices; this run starts as a first start
# and leaves the user's own choices alone.
export XDG_CONFIG_HOME="$work/config"

"$program" 2>"$work/program.log" &
program_pid=$!

# Every step waits on what the window shows (a window, a dialog, a saved
# file, the focus), never on a fixed pause, so that a busy machine only makes
# the run slower.

# The program's visible windows, one id a line.
program_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null || true; }

# The first visible window of the program whose title matches.
window_named() {
    local id
    for id in $(program_windows); do
        if xdotool getwindowname "$id" 2>/dev/null | grep -qE -- "$1"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

main_window=$(timeout "$kStepTimeout" xdotool search --sync --onlyvisible --name '^Stereomend$' | head -n1) ||
    fail "the main window did not appear"

# No window of the program is visible but the main window: no dialog, box
# or menu is open.
only_the_main_window() { [ "$(program_windows | grep -cvx "$main_window")" -eq 0 ]; }

has_focus() {
    xdotool windowfocus "$1" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# Gives `window` the input focus and waits until the X server has it there,
# so that the keys pressed next reach it.
focus() { wait_for "$kStepTimeout" "the focus on window $1" has_focus "$1"; }

press_in_main_window() {
    wait_for "$kStepTimeout" "the window's dialogs and boxes to close" only_the_main_window
    focus "$main_window"
    xdotool key --clearmodifiers "$@"
}

# Types an absolute file name into the file dialog titled `title` and accepts
# it with Return, pressed again should the name's completion list have taken
# it, until the dialog has closed.
answer_dialog() {
    local title=$1 path=$2 dialog deadline
    wait_for "$kStepTimeout" "the $title dialog" window_named "^$title" >/dev/null
    dialog=$(window_named "^$title")
    focus "$dialog"
    xdotool type --delay 15 "$path"
    deadline=$((SECONDS + kStepTimeout))
    while window_named "^$title" >/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for the $title dialog to close"
        if has_focus "$dialog"; then
            xdotool key Return
        fi
        for _ in $(seq 25); do
            window_named "^$title" >/dev/null || break
            sleep 0.2
        done
    done
}

press_in_main_window F2
answer_dialog Open "$samples/left.bmp"
press_in_main_window F3
answer_dialog Open "$samples/anaglyph.bmp"
press_in_main_window F4

# While the run goes on, F2 is refused with an error box (captioned like the
# window); once it has ended, F2 opens the dialog, which Escape closes.
f2_outcome() {
    if window_named '^Open' >/dev/null; then
        echo dialog
    elif [ "$(xdotool search --onlyvisible --name '^Stereomend$' 2>/dev/null | wc -l)" -ge 2 ]; then
        echo refused
    else
        return 1
    fi
}
deadline=$((SECONDS + kRunTimeout))
while :; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the run did not end within $kRunTimeout s"
    press_in_main_window F2
    wait_for "$kStepTimeout" "the dialog or the error box after F2" f2_outcome >/dev/null
    case $(f2_outcome) in
    dialog)
        focus "$(window_named '^Open')"
        xdotool key Escape
        wait_for "$kStepTimeout" "the Open dialog to close" only_the_main_window
        break
        ;;
    refused)
        box=$(xdotool search --onlyvisible --name '^Stereomend$' | grep -vx "$main_window" | head -n1)
        focus "$box"
        xdotool key Return
        ;;
    esac
done

# The result's search margin is white, and nothing else in the window is
# pure white (the sample pictures stay below 255), so the white pixels of a
# screenshot of the window mark where the result is shown: their bounding box
# and whether its bottom row and right column are white all through (the
# picture's bottom and right margins are in view). Prints
# "width height bottom_white right_white".
shown_result() {
    import -window "$main_window" "$work/shot.png"
    convert "$work/shot.png" -depth 8 txt:- | awk -F'[,:]' '
        / #FFFFFF/ { white[$1 "," $2] = 1; if (n++ == 0) { l = r = $1; t = b = $2 }
                     if ($1 < l) l = $1; if ($1 > r) r = $1; if ($2 < t) t = $2; if ($2 > b) b = $2 }
        END {
            if (n == 0) { print "0 0 0 0"; exit }
            bottom = 1; right = 1
            for (x = l; x <= r; x++) if (!((x "," b) in white)) bottom = 0
            for (y = t; y <= b; y++) if (!((r "," y) in white)) right = 0
            print r - l + 1, b - t + 1, bottom, right
        }'
}

read -r picture_width picture_height < <(identify -format '%w %h\n' "$samples/left.bmp")

# At actual size the panel, lower than the picture, cuts it off at the bottom.
read -r width height bottom_white right_white < <(shown_result)
[ "$height" -lt "$picture_height" ] && [ "$bottom_white" -eq 0 ] ||
    fail "at actual size the result panel shows ${width}x$height with its bottom margin in view"

# Ctrl+F: the whole picture, scaled down with its proportions kept.
press_in_main_window ctrl+f
fitted() {
    read -r width height bottom_white right_white < <(shown_result)
    [ "$bottom_white" -eq 1 ] && [ "$right_white" -eq 1 ]
}
wait_for "$kStepTimeout" "the fitted result" fitted
[ "$height" -lt "$picture_height" ] || fail "the fitted result is ${width}x$height, not scaled down"
expected_width=$(((height * picture_width + picture_height / 2) / picture_height))
[ $((width - expected_width)) -le 1 ] && [ $((expected_width - width)) -le 1 ] ||
    fail "the fitted result is ${width}x$height; its proportions want a width of $expected_width"
echo "fitted: the result shows whole at ${width}x$height"

# Alt+F opens the File menu (a second window of the program), then the
# item's access key chooses it.
menu_is_open() { [ "$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | wc -l)" -ge 2 ]; }
choose_from_file_menu() {
    press_in_main_window alt+f
    wait_for "$kStepTimeout" "the File menu" menu_is_open
    xdotool key "$1"
}

saved="$work/right from the window.bmp"
choose_from_file_menu s
answer_dialog 'Save As' "$saved"
wait_for "$kStepTimeout" "the saved picture" test -s "$saved"

choose_from_file_menu c
wait_for "$kStepTimeout" "the program to end" bash -c "! kill -0 $program_pid 2>/dev/null"
wait "$program_pid" || fail "the program ended with status $?"
program_pid=

"$batch" "$samples/left.bmp" "$samples/anaglyph.bmp" "$work/right from the batch command.bmp"
cmp "$saved" "$work/right from the batch command.bmp" || fail "the window's picture differs from the batch command's"
echo "PASS: the window's saved picture equals the batch command's"
