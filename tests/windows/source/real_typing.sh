#!/bin/sh
# Run inside an X display (xvfb-run): real key presses and mouse moves through
# the X server reach the source editor (typing, Return, undo, an Alt block
# selection, Ctrl+C), and a second client reads the X clipboard back.
probe="$1"
# The tests run offscreen by default; this one needs the X display.
export QT_QPA_PLATFORM=xcb
# The X keymap library reads past a string end that it sized itself (not ours).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0"
log=$(mktemp)
# Removed however the script ends (a wait that gives up exits early).
trap 'rm -f "$log"' EXIT
"$probe" editor >"$log" &
pid=$!
# Waits (at most 20 s) until the editor has printed the word: its echo after the effect.
await() {
    i=0
    while ! grep -q "^$1" "$log"; do
        i=$((i + 1))
        [ $i -gt 200 ] && { echo "no-$1"; cat "$log"; kill $pid; exit 1; }
        sleep 0.1
    done
}
await ready
set -- $(grep ready "$log")
# The X server hands the editor the keys and the mouse in the order they are sent.
xdotool type --delay 50 ab
xdotool key Return c ctrl+z
xdotool mousemove "$2" "$3" keydown alt mousedown 1 mousemove "$4" "$5" mouseup 1 keyup alt
xdotool key ctrl+c
await copied
echo "clipboard=$("$probe" clipboard)"
kill $pid
cat "$log"
