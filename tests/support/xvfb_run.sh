#!/bin/sh
# Runs a command under an X server of its own, as `xvfb-run -a` does, on the display
# the server chose itself (Xvfb -displayfd). xvfb-run -a takes the first display
# number without a lock file: two started at once on a loaded machine could end on
# the same display, and the programs of one then met the other's server ("could not
# connect to display", "Authorization required").
#
#   xvfb_run.sh [-a] [-s "server arguments"] command [argument...]
#
# -a is taken and ignored (every display is chosen so); -s is xvfb-run's.
set -u
server="-screen 0 640x480x8"
while [ $# -gt 0 ]; do
    case "$1" in
        -a) shift ;;
        -s) server="$2"; shift 2 ;;
        *) break ;;
    esac
done
folder=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-xvfb.XXXXXX") || exit 1
xvfb=""
stop() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    [ -n "$folder" ] && rm -rf "$folder"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$folder/display"
# The server writes its display number once it accepts connections.
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp $server 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
xvfb=$!
if ! read -r display <"$folder/display"; then
    echo "xvfb_run.sh: Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
fi
# Needed only until the server is up: gone before the command starts, it is not left
# behind when the script is killed with no chance to remove it (SIGKILL to its group).
rm -rf "$folder"
folder=""
DISPLAY=":$display" "$@"
