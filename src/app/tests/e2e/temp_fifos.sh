#!/usr/bin/env bash
# FIFOs named like the old temporary files of the instance marker and the
# settings never block the program: the window comes up, the marker keeps
# being rewritten, opening a picture writes the settings, and the window
# still answers a request to close.
source "$(dirname "$0")/../e2e_lib.sh"
export PELORIN_PROVE=1  # no desktop shortcut in these runs

cfg="$XDG_CONFIG_HOME/pelorin"
mkdir -p "$cfg"
mkfifo "$cfg/aperto.tmp" "$cfg/impostazioni.tmp"
pics="$E2E_TMP/foto"
mkdir -p "$pics"
printf "$png_1x1" > "$pics/a.png"
export pics

under_x "$wait_window_snippet"'
set -euo pipefail
cfg="$XDG_CONFIG_HOME/pelorin"
"$PELORIN" "$pics/a.png" & pid=$!
trap "kill -9 $pid 2>/dev/null || true" EXIT
wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; exit 1; }
settle "grep -qx pid=$pid \"$cfg/aperto.txt\" 2>/dev/null" "segno di istanza"
before=$(stat -c %Y "$cfg/aperto.txt")
settle "[ \"\$(stat -c %Y \"$cfg/aperto.txt\")\" != \"$before\" ]" "segno non riscritto"
settle "grep -qx \"ultima_cartella=$pics\" \"$cfg/impostazioni.txt\" 2>/dev/null" "impostazioni non scritte"

# The window still answers: a close request ends it.
kill -TERM $pid
(sleep 10; kill -9 $pid 2>/dev/null) & watchdog=$!
rc=0; wait $pid || rc=$?
kill $watchdog 2>/dev/null || true
[ $rc -ne 137 ] || { echo "FALLITO: la finestra non risponde più" >&2; exit 1; }
trap - EXIT
[ -p "$cfg/aperto.tmp" ] && [ -p "$cfg/impostazioni.tmp" ] || { echo "FALLITO: FIFO toccate" >&2; exit 1; }
if ls "$cfg" | grep -v "^aperto.tmp$" | grep -v "^impostazioni.tmp$" | grep -q "\.tmp$"; then
    echo "FALLITO: file temporanei rimasti" >&2; exit 1
fi
'
echo ok
