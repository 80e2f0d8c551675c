#!/usr/bin/env bash
# The program answers its version, reports a start failure without a display,
# and opens its titled window that sleeps while idle.
source "$(dirname "$0")/../e2e_lib.sh"

for flag in --version --versione; do
    out=$("$PELORIN" "$flag" /nonexiste.png)
    [ "$out" = "Pelorin 1.1" ] || fail "$flag printed '$out'"
done
out=$("$PELORIN" foto.png --version)
[ "$out" = "Pelorin 1.1" ] || fail "a version flag after a path printed '$out'"

set +e
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET timeout 20 "$PELORIN" 2>&1 >/dev/null)
rc=$?
set -e
[ $rc -eq 1 ] || fail "without a display the exit status was $rc"
[ "$(echo "$err" | wc -l)" = 1 ] && echo "$err" | grep -q "^Errore di avvio: " ||
    fail "without a display, other lines than ours: '$err'"

[ -s "$(dirname "$PELORIN")/LICENZE.txt" ] || fail "no LICENZE.txt next to the program"

export PELORIN="$PELORIN" E2E_TMP
under_x "$wait_window_snippet"'
set -euo pipefail
# A graphics driver without OpenGL 3.0 (Mesa told to stop at 2.1): the one
# line says what is missing before the library text.
set +e
err=$(MESA_GL_VERSION_OVERRIDE=2.1 timeout 20 "$PELORIN" 2>&1 >/dev/null)
rc=$?
set -e
[ $rc -eq 1 ] || { echo "FALLITO: senza OpenGL 3.0 lo stato è $rc" >&2; exit 1; }
[ "$(echo "$err" | wc -l)" = 1 ] &&
    echo "$err" | grep -q "^Errore di avvio: serve OpenGL 3.0 o più recente .*(.\+)$" ||
    { echo "FALLITO: senza OpenGL 3.0: $err" >&2; exit 1; }
"$PELORIN" & pid=$!
wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; kill $pid; exit 1; }
name=$(xprop -id "$wid" _NET_WM_NAME)
[ "$name" = "_NET_WM_NAME(UTF8_STRING) = \"Pelorin 1.1 – Quorvane\"" ] || { echo "FALLITO: titolo $name" >&2; exit 1; }
xprop -id "$wid" WM_CLASS | grep -q "\"pelorin\"" || { echo "FALLITO: classe" >&2; exit 1; }
geo=$(xwininfo -id "$wid")
echo "$geo" | grep -q "Width: 1360" || { echo "FALLITO: larghezza" >&2; exit 1; }
echo "$geo" | grep -q "Height: 860" || { echo "FALLITO: altezza" >&2; exit 1; }
ticking $pid
steady
t0=$(awk "{print \$14+\$15}" /proc/$pid/stat)
sleep 10
t1=$(awk "{print \$14+\$15}" /proc/$pid/stat)
ticks=$((t1 - t0))
hz=$(getconf CLK_TCK)
echo "CPU a riposo in 10 s: $ticks tick ($hz al secondo)"
# An idle window repaints once a second: well under 5 % of one core.
[ $ticks -lt $((hz / 2)) ] || { echo "FALLITO: troppa CPU a riposo ($ticks)" >&2; exit 1; }
kill -TERM $pid  # SDL turns it into a close request
wait $pid
'
echo ok
