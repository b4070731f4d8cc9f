#!/bin/sh
# Run inside an X display (xvfb-run): real key presses through the X server
# reach the text viewer (selection, Ctrl+C to the X clipboard, AltGr with a
# German layout), and a second client reads the clipboard back.
probe="$1"
# The tests run offscreen by default; this one needs the X display.
export QT_QPA_PLATFORM=xcb
# The X keymap library reads past a string end that it sized itself (not ours).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0"
log=$(mktemp)
# Removed however the script ends (a wait that gives up exits early).
trap 'rm -f "$log"' EXIT
"$probe" viewer >"$log" &
pid=$!
i=0
while ! grep -q ready "$log"; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "no-ready"; kill $pid; exit 1; }
    sleep 0.1
done
setxkbmap de
xdotool key ctrl+Home shift+Down shift+Down ctrl+c
sleep 0.3
echo "clipboard=$("$probe" clipboard)"
xdotool key ISO_Level3_Shift+q Left
sleep 0.3
kill $pid
cat "$log"
