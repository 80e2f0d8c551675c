#!/usr/bin/env bash
# The file chooser end to end: Ctrl+O lists the pictures folder, a double
# click on the one picture opens it, and "Salva come" writes a new file under
# the typed name with the format's extension.
source "$(dirname "$0")/../../../app/tests/e2e_lib.sh"

mkdir -p "$HOME/Pictures/ricami"
# A 40 × 30 orange PNG.
echo 'iVBORw0KGgoAAAANSUhEUgAAACgAAAAeCAYAAABe3VzdAAAAlklEQVR42s3GIbYBAABE0bccSxQEQRAEQRAE4QdBEARBEARBEARBEATBCl75ZhkT7jkXh4P/ZjhKiuE4KYaTpBhOk2I4S4rhPCmGi6QYLpNiuEqK4Tophn9JMdwkxXCbFMNdUgz3STE8JMXwmBTDU1IMz0kxvCTF8JoUw1tSDO9JMXwkxfCZFMNXUgzfSTH8JMXwmxT7AfBfPdTajZNBAAAAAElFTkSuQmCC' |
    base64 -d >"$HOME/Pictures/tramonto.png"

under_x "$wait_window_snippet"'
set -euo pipefail
"$PELORIN" & pid=$!
wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; kill $pid; exit 1; }
geo=$(xwininfo -id "$wid")
wx=$(echo "$geo" | awk "/Absolute upper-left X/ {print \$4}")
wy=$(echo "$geo" | awk "/Absolute upper-left Y/ {print \$4}")
# The chooser is 1100 × 688 points, centred on the 1360 × 860 window.
cx=$((wx + 130)); cy=$((wy + 86))
ticking $pid
steady
shot vuota
xdotool key --window "$wid" ctrl+o
redrawn vuota "la scelta del file non si apre"
# The first file cell, below the row of folder cells.
xdotool mousemove --sync $((cx + 253)) $((cy + 169))
steady
# Two presses a frame or more apart, still within the double-click time.
xdotool click --repeat 2 --delay 150 1
# An opened picture makes its folder the last one used.
settle "grep -qx \"ultima_cartella=\$HOME/Pictures\" \"\$XDG_CONFIG_HOME/pelorin/impostazioni.txt\" 2>/dev/null" "immagine non aperta"
steady
shot aperta
xdotool key --window "$wid" ctrl+shift+s
redrawn aperta "Salva come non si apre"
shot salva
xdotool mousemove --sync $((cx + 188)) $((cy + 617)) click 1  # the name field
changed salva "il campo del nome non prende il fuoco"
xdotool key --delay 40 End; xdotool key --repeat 30 --delay 40 BackSpace
shot vuoto
xdotool type --delay 40 copia
changed vuoto "il nome scritto non si vede"
xdotool mousemove --sync $((cx + 82)) $((cy + 649)) click 1  # "Salva"
settle "[ -f \"\$HOME/Pictures/copia.png\" ]" "copia.png non scritto" || true
kill -TERM $pid
wait $pid || true
'
[ -f "$HOME/Pictures/copia.png" ] || fail "nessun copia.png: la scelta del file non ha aperto o salvato"
sig=$(head -c 8 "$HOME/Pictures/copia.png" | od -An -tx1 | tr -d ' \n')
[ "$sig" = "89504e470d0a1a0a" ] || fail "copia.png non è un PNG ($sig)"
echo ok
