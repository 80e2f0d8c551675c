#!/usr/bin/env bash
# What Pelorin.exe says without its window: the version answer sent to a
# file or a pipe stays there, and a start that fails (here: no window back
# end, or no OpenGL 3.0) ends with status 1 after "Errore di avvio: …" on
# standard error and, unless PELORIN_PROVE is set, in a message box titled
# "Pelorin", which this script answers with Enter.
#   start_messages.sh PELORIN_EXE WINE
source "$(dirname "$0")/../e2e_lib.sh"
WINE="${2:?path of wine64}"
unset XDG_CONFIG_HOME PELORIN_PROVE
export WINE WINEPREFIX="$E2E_TMP/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineserver="$(dirname "$WINE")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
export WINESERVER="$wineserver"
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$E2E_TMP"' EXIT

under_x '
set -euo pipefail
fail() { echo "FALLITO: $*" >&2; exit 1; }
"$WINE" wineboot -i >/dev/null 2>&1
"$WINESERVER" -w

"$WINE" "$PELORIN" --version >"$E2E_TMP/version.txt"
[ "$(tr -d "\r" <"$E2E_TMP/version.txt")" = "Pelorin 1.1" ] ||
    fail "--version in un file: $(cat "$E2E_TMP/version.txt")"
answer=$("$WINE" "$PELORIN" --versione | tr -d "\r")
[ "$answer" = "Pelorin 1.1" ] || fail "--versione in una pipe: $answer"

# An unknown back end makes the window library fail at once.
set +e
PELORIN_PROVE=1 SDL_VIDEODRIVER=nessuno "$WINE" "$PELORIN" 2>"$E2E_TMP/err_prove.txt"
rc=$?
set -e
[ $rc -eq 1 ] || fail "avvio fallito con PELORIN_PROVE: stato $rc"
grep -q "^Errore di avvio: " "$E2E_TMP/err_prove.txt" ||
    fail "avvio fallito con PELORIN_PROVE: $(cat "$E2E_TMP/err_prove.txt")"

# A graphics driver without OpenGL 3.0 (Mesa told to stop at 2.1): the
# drawing context fails, and the line says what is missing before the text
# of the window library.
set +e
PELORIN_PROVE=1 MESA_GL_VERSION_OVERRIDE=2.1 "$WINE" "$PELORIN" 2>"$E2E_TMP/err_gl.txt"
rc=$?
set -e
[ $rc -eq 1 ] || fail "senza OpenGL 3.0: stato $rc"
tr -d "\r" <"$E2E_TMP/err_gl.txt" |
    grep -q "^Errore di avvio: serve OpenGL 3.0 o più recente .*(.\+)$" ||
    fail "senza OpenGL 3.0: $(cat "$E2E_TMP/err_gl.txt")"

SDL_VIDEODRIVER=nessuno "$WINE" "$PELORIN" 2>"$E2E_TMP/err.txt" & pid=$!
trap "kill $pid 2>/dev/null || true" EXIT
box=""
for _ in $(seq 1 450); do
    box=$(xdotool search --name "^Pelorin\$" 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q IsViewable && break
    box=""
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
done
[ -n "$box" ] || fail "avvio fallito senza finestra di messaggio"
grep -q "^Errore di avvio: " "$E2E_TMP/err.txt" || fail "nessun \"Errore di avvio\" su stderr"
kill -0 $pid 2>/dev/null || fail "il programma non aspetta la risposta alla finestra"
xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
for _ in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
set +e; wait $pid; rc=$?; set -e
trap - EXIT
[ $rc -eq 1 ] || fail "avvio fallito: stato $rc"
'
echo ok
