#!/usr/bin/env bash
# Whatever lies at the small files the program reads, it starts: a FIFO or a
# link to /dev/zero at the settings file gives the defaults, and the window
# comes up and keeps its instance marker. Temporary files a killed run left
# in the configuration folder are gone after the start; an open request over
# the size cap is removed unread.
source "$(dirname "$0")/../e2e_lib.sh"
export PELORIN_PROVE=1  # no desktop shortcut in these runs

cfg="$XDG_CONFIG_HOME/pelorin"
mkdir -p "$cfg"
sh -c 'exit 0' & dead=$!
wait $dead
export dead

under_x "$wait_window_snippet"'
set -euo pipefail
cfg="$XDG_CONFIG_HOME/pelorin"
for kind in fifo zero; do
    rm -f "$cfg/impostazioni.txt"
    if [ $kind = fifo ]; then
        mkfifo "$cfg/impostazioni.txt"
    else
        ln -s /dev/zero "$cfg/impostazioni.txt"
    fi
    printf x > "$cfg/impostazioni.txt.$dead-3-abcd.tmp"
    touch -d "1 hour ago" "$cfg/impostazioni.txt.$dead-3-abcd.tmp"
    "$PELORIN" & pid=$!
    trap "kill -9 $pid 2>/dev/null || true" EXIT
    wid=$(wait_window) || { echo "FALLITO: nessuna finestra ($kind)" >&2; exit 1; }
    settle "grep -qx pid=$pid \"$cfg/aperto.txt\" 2>/dev/null" "segno di istanza ($kind)"
    [ ! -e "$cfg/impostazioni.txt.$dead-3-abcd.tmp" ] || { echo "FALLITO: avanzo non tolto" >&2; exit 1; }
    if [ $kind = fifo ]; then
        head -c 2000000 /dev/zero | tr "\0" "#" > "$cfg/andata.txt"
        settle "[ ! -e \"$cfg/andata.txt\" ]" "richiesta troppo grande non tolta"
    fi
    kill -TERM $pid
    (sleep 10; kill -9 $pid 2>/dev/null) & watchdog=$!
    rc=0; wait $pid || rc=$?
    kill $watchdog 2>/dev/null || true
    [ $rc -ne 137 ] || { echo "FALLITO: la finestra non risponde ($kind)" >&2; exit 1; }
    trap - EXIT
done
[ -L "$cfg/impostazioni.txt" ] || { echo "FALLITO: collegamento sostituito" >&2; exit 1; }
'
echo ok
