#!/bin/sh
# Run inside an X display (xvfb-run): the real Kelvo in a session on kelvo-sim,
# real keys typed into the program's source tab as the first edit. The question
# about editing while debugging comes up; the keys typed on are answered Yes to
# and more keys follow. A copy of the document is saved through the automation
# port and printed, so the test sees what the editor holds; File.Exit through the
# port ends the session without a box.
#   real_typing_session.sh <kelvo> <demofirm.elf> <source file> <folder> [busy]
# busy: Kelvo is stopped (SIGSTOP) while the first edit's click and keys are typed, as
# a program busy on its main thread is: the X server keeps them, and Kelvo reads them
# all before the answer to the activation its click asked for.
kelvo="$1" elf="$2" source="$3" dir="$4" mode="${5:-live}"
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
# The connection is made once Kelvo has said that its port listens.
python3 - "$port" "$dir/kelvo.out" "$(dirname "$0")" <<'PY'
import os, socket, sys, time
sys.path.insert(0, sys.argv[3])
from automation_road_client import connect
try:
    s = connect(int(sys.argv[1]), sys.argv[2], 120)
except (OSError, RuntimeError) as e:
    sys.exit(f"no automation port: {e}")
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
# Waits up to $2 tenths of a second until Kelvo has $1 windows on the screen (a loaded
# machine draws the question late) and prints how many it has.
windows_until() {
    n=0 i=0
    while [ $i -lt "$2" ]; do
        n=$(xdotool search --onlyvisible --name "Kelvo" | wc -l)
        [ "$n" -eq "$1" ] && break
        sleep 0.1
        i=$((i + 1))
    done
    echo "$n"
}
# Saves a copy of the program's source tab through the port, again for up to 60 s while
# the copy does not hold $1 (keys reach the editor through the X server, the save
# through the port: under load the save can come first). The save echoes once the
# copy is written.
save_copy() {
    python3 - "$port" "$source" "$dir/copy.c" "$1" <<'PY'
import os, socket, sys, time
port, source, copy, want = sys.argv[1:]
if os.path.exists(copy): os.remove(copy)
s = socket.create_connection(("127.0.0.1", int(port)), timeout=1)
got, saves = b"", 0
end = time.monotonic() + 60
while time.monotonic() < end:
    s.sendall(('File.SaveCopyAs("%s", "%s");\n' % (source, copy)).encode())
    saves += 1
    while got.count(b"\nFile.SaveCopyAs") < saves and time.monotonic() < end:
        try: got += s.recv(65536)
        except socket.timeout: pass
    if os.path.exists(copy) and want in open(copy, errors="replace").read():
        break
    time.sleep(0.1)
PY
}
# Waits up to 60 s until the X server gives the keys to the window that is not the
# main window $1 (Kelvo asks for the focus for its question once the box is on the
# screen; a key before that goes to the editor and waits for the answer with the others).
focus_until_question() {
    i=0
    while [ $i -lt 600 ]; do
        focus=$(xdotool getwindowfocus 2>/dev/null)
        xdotool search --onlyvisible --name "Kelvo" | grep -vx "$1" | grep -qx "$focus" && break
        sleep 0.1
        i=$((i + 1))
    done
}
# A loaded machine may still be laying out the window when the start-up is complete,
# and a click then lands beside the editor: the keys go nowhere and the document stays
# as it was, so the first edit is tried again (three times at most). Keys that reached
# the document without the question are the fault this looks for: no second try then,
# nor for keys typed while Kelvo is busy (they all reach the editor's window).
tries=0
while :; do
    wid=$(xdotool search --onlyvisible --name "Kelvo" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "$mode" = busy ] && kill -STOP "$pid"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3)) click 1
    xdotool type --delay 12 "abcdef"
    [ "$mode" = busy ] && kill -CONT "$pid"
    question=$(windows_until 2 600)
    tries=$((tries + 1))
    [ "$question" -eq 2 ] || [ $tries -ge 3 ] || [ "$mode" = busy ] && break
    save_copy "int main"
    cmp -s "$source" "$dir/copy.c" || break
done
echo "question=$question tries=$tries"
[ "$question" -eq 2 ] && focus_until_question "$wid"
xdotool key Return
windows_until 1 600 >/dev/null
xdotool type --delay 12 "XY"
save_copy "XY"
# File.Exit through the port asks nobody, also once the session has stopped: the
# unsaved document's question is answered without a box, as the console says (or
# Kelvo ends). The windows on the screen then: the main window alone.
python3 - "$port" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
s.sendall(b"File.Exit();\n")
got = b""
end = time.monotonic() + 60
while b"Save Document Changes?" not in got and time.monotonic() < end:
    try:
        data = s.recv(65536)
    except socket.timeout:
        continue
    except OSError:
        break
    if not data:
        break
    got += data
PY
echo "exit-windows=$(xdotool search --onlyvisible --class kelvo | wc -l)"
echo "copy=$(grep -c abcdefXY "$dir/copy.c" 2>/dev/null)"
grep -n "abcdef\|XY" "$dir/copy.c" 2>/dev/null | head -3
# Where every key went (a key apart from the others shows here).
diff "$source" "$dir/copy.c" 2>/dev/null | head -20
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
