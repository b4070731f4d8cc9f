#!/bin/sh
# Run inside an X display (xvfb-run): the real Kelvo in a session on kelvo-sim,
# real keys typed into the program's source tab as the first edit. The question
# about editing while debugging comes up; the keys typed on are answered Yes to
# and more keys follow. A copy of the document is saved through the automation
# port and printed, so the test sees what the editor holds.
#   real_typing_session.sh <kelvo> <demofirm.elf> <source file> <folder>
kelvo="$1" elf="$2" source="$3" dir="$4"
export QT_QPA_PLATFORM=xcb
# The X keymap library reads past a string end that it sized itself (not ours).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
mkdir -p "$HOME"
free_port() { python3 -c "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])"; }
port=$(free_port) sim=$(free_port)
"$kelvo" -port "$port" -device STM32F401CB -if SWD -simulator "localhost:$sim" -programfile "$elf" \
    >"$dir/kelvo.out" 2>&1 &
pid=$!
# The port answers once the program is open: start the session and wait for it.
python3 - "$port" <<'PY'
import socket, sys, time
end = time.monotonic() + 120
while True:
    try:
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
        break
    except OSError:
        if time.monotonic() > end: sys.exit("no automation port")
        time.sleep(0.2)
s.settimeout(1)
got = b""
def until(text, seconds):
    global got
    end = time.monotonic() + seconds
    while text not in got and time.monotonic() < end:
        try: got += s.recv(65536)
        except socket.timeout: pass
    return text in got
until(b"File.Open", 90)
s.sendall(b"Debug.Start();\n")
print("started" if until(b"Startup complete", 120) else "not-started", flush=True)
PY
wid=$(xdotool search --onlyvisible --name "Kelvo" | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3)) click 1
xdotool type --delay 12 "abcdef"
sleep 2
echo "question=$(xdotool search --onlyvisible --name "Kelvo" | wc -l)"
xdotool key Return
sleep 1
xdotool type --delay 12 "XY"
sleep 1
python3 - "$port" "$source" "$dir/copy.c" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall(('File.SaveCopyAs("%s", "%s");\n' % (sys.argv[2], sys.argv[3])).encode())
time.sleep(3)
s.sendall(b"File.Exit();\n")
time.sleep(3)
PY
echo "copy=$(grep -c abcdefXY "$dir/copy.c" 2>/dev/null)"
grep -n "abcdef\|XY" "$dir/copy.c" 2>/dev/null | head -3
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
