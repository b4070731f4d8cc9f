#!/bin/sh
# Run inside an X display (xvfb-run): Kelvo with a project whose script drives
# the debug road, a picture of the screen while the script waits at the halt,
# and Kelvo's exit code. Arguments: kelvo, project, log file, screenshot
# program, PNG path. Kelvo is ended after two minutes (a hung script), well
# inside the test's own time limit; a loaded machine takes over a minute.
kelvo="$1" project="$2" log="$3" shooter="$4" shot="$5"
export QT_QPA_PLATFORM=xcb
# The X libraries read past string ends they sized themselves and keep their caches.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0"
timeout -k 5 120 "$kelvo" -project "$project" -trustproject -unattended -logfile "$log" &
pid=$!
i=0
while ! grep -qi "kelvo-e2e picture" "$log" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 550 ] || ! kill -0 $pid 2>/dev/null; then break; fi
    sleep 0.1
done
"$shooter" "$shot"
wait $pid
echo "kelvo-exit=$?"
