#!/usr/bin/env bash
# Closing with unsaved changes asks first and keeps the window until "Chiudi
# senza salvare"; an image without changes closes at once.
source "$(dirname "$0")/../e2e_lib.sh"
export PELORIN_PROVE=1

printf "$png_1x1" > "$E2E_TMP/a.png"

export PELORIN E2E_TMP
under_x "$wait_window_snippet"'
set -euo pipefail
cfg="$XDG_CONFIG_HOME/pelorin"
opened() {
    for _ in $(seq 1 50); do
        grep -qx "ultima_cartella=$E2E_TMP" "$cfg/impostazioni.txt" 2>/dev/null && return 0
        sleep 0.2
    done
    echo "FALLITO: immagine non aperta" >&2; return 1
}

# Unchanged image: the close goes through.
"$PELORIN" "$E2E_TMP/a.png" & pid=$!
wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; kill -9 $pid; exit 1; }
opened
kill -TERM $pid
wait $pid

# Changed image: select all and clear it, then ask to close.
rm -f "$cfg/impostazioni.txt"
"$PELORIN" "$E2E_TMP/a.png" & pid=$!
trap "kill -9 $pid 2>/dev/null || true" EXIT
wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; exit 1; }
opened
xdotool windowfocus --sync "$wid" 2>/dev/null || true
ticking $pid
steady
shot aperta
xdotool mousemove --sync --window "$wid" 700 400 key --clearmodifiers ctrl+a Delete
redrawn aperta "Ctrl+A e Canc non cambiano nulla"
shot cambiata
kill -TERM $pid
redrawn cambiata "nessuna domanda alla chiusura"
kill -0 $pid 2>/dev/null || { echo "FALLITO: chiuso senza chiedere" >&2; exit 1; }
[ -n "${SHOT:-}" ] && import -window root "$SHOT"
[ -e "$cfg/aperto.txt" ] || { echo "FALLITO: segno di istanza sparito" >&2; exit 1; }

# "Chiudi senza salvare": the question sits at the centre of the window.
xdotool mousemove --sync --window "$wid" 672 451
xdotool click 1
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && { echo "FALLITO: non chiuso dopo Chiudi senza salvare" >&2; exit 1; }
wait $pid || true
[ ! -e "$cfg/aperto.txt" ] || { echo "FALLITO: segno rimasto" >&2; exit 1; }
trap - EXIT
'
echo ok
