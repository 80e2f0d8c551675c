#!/usr/bin/env bash
# A number typed into a slider is confirmed by a quick tap of Enter, pressed
# and released between two frames (a script's tap, or any tap while a frame is
# slow): the key after it is a shortcut again and does not reach the field.
source "$(dirname "$0")/../e2e_lib.sh"
export PELORIN_PROVE=1

under_x "$wait_window_snippet"'
set -euo pipefail
start_window
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.6; }
click 50 667   # the Impostazioni tab
click 197 427  # the "qualità JPG" slider: a click lets you type the number
xdotool type --delay 60 55; sleep 0.3
# The tap reaches the program between two of its frames: held still, it
# reads the press and the release together.
kill -STOP $pid; xdotool key Return; sleep 0.3; kill -CONT $pid; sleep 0.3
xdotool type --delay 60 0; sleep 0.6  # the fit shortcut once the field is left
kill -TERM $pid
wait $pid || true
'
settings="$XDG_CONFIG_HOME/pelorin/impostazioni.txt"
grep -q "^qualita=55$" "$settings" ||
    fail "Invio non ha confermato 55: $(grep qualita "$settings" || echo "nessuna qualità")"
echo ok
