#!/usr/bin/env bash
# The running window keeps its instance marker, opens the command line's
# image, takes the sibling's open request from "andata.txt" and removes its
# marker when it closes.
source "$(dirname "$0")/../e2e_lib.sh"
export PELORIN_PROVE=1  # no desktop shortcut in these runs

pics="$E2E_TMP/foto"
mkdir -p "$pics/prima" "$pics/seconda"
printf "$png_1x1" > "$pics/prima/a.png"
printf "$png_1x1" > "$pics/seconda/b.png"

export PELORIN E2E_TMP pics
under_x "$wait_window_snippet"'
set -euo pipefail
cfg="$XDG_CONFIG_HOME/pelorin"
"$PELORIN" "$pics/prima/a.png" & pid=$!
trap "kill -9 $pid 2>/dev/null || true" EXIT
wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; exit 1; }

settle "grep -qx pid=$pid \"$cfg/aperto.txt\" 2>/dev/null" "segno di istanza"
xprop -id "$wid" -f _NET_WM_ICON 32c _NET_WM_ICON | grep -q "= 256, 256, " || { echo "FALLITO: icona della finestra" >&2; exit 1; }
grep -q "^ora=[0-9]\+$" "$cfg/aperto.txt" || { echo "FALLITO: ora nel segno" >&2; exit 1; }
# The opened image makes its folder the last folder used.
settle "grep -qx \"ultima_cartella=$pics/prima\" \"$cfg/impostazioni.txt\" 2>/dev/null" "apertura dalla riga di comando"

# The marker is rewritten every second.
before=$(stat -c %Y.%N "$cfg/aperto.txt")
settle "[ \"\$(stat -c %Y.%N \"$cfg/aperto.txt\")\" != \"$before\" ]" "segno non riscritto"

printf "file=%s\n" "$pics/seconda/b.png" > "$cfg/andata.txt"
settle "[ ! -e \"$cfg/andata.txt\" ]" "richiesta non presa"
settle "grep -qx \"ultima_cartella=$pics/seconda\" \"$cfg/impostazioni.txt\"" "richiesta non aperta"
[ -n "${SHOT:-}" ] && import -window root "$SHOT"

kill -TERM $pid
wait $pid
[ ! -e "$cfg/aperto.txt" ] || { echo "FALLITO: segno rimasto dopo la chiusura" >&2; exit 1; }
trap - EXIT
'
echo ok
