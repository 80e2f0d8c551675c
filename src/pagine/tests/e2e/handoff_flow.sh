#!/usr/bin/env bash
# The real window: vectorise a picture, carry it to the hand-off page with
# "Manda a Nodaria", pick "Disegno" and send; the sibling's folder then holds
# the PNG, the SVG and a ritorno.txt that names the SVG and the page.
source "$(dirname "$0")/../../../app/tests/e2e_lib.sh"
export PELORIN_PROVE=1

convert -size 200x120 xc:white -fill "rgb(220,30,30)" -draw "circle 60,60 60,20" \
    -fill "rgb(30,60,200)" -draw "rectangle 120,30 180,90" "$E2E_TMP/logo.png" || fail "convert"

under_x "$wait_window_snippet"'
set -euo pipefail
start_window "$E2E_TMP/logo.png"
# Clicks and waits until the window has answered.
click() {
    shot prima_del_clic
    xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
    changed prima_del_clic "nessuna risposta al clic in $1, $2"
}

click 50 523    # the Vettorializza tab
steady
click 242 430   # its vectorise button
# "Manda a Nodaria" shows once the result is in; the hand-off page has the
# orange send button where the check looks.
for _ in $(seq 1 90); do
    xdotool mousemove --sync $((X + 251)) $((Y + 682)) click 1
    shot p
    [ "$(python3 "$E2E_TMP/ppm.py" "$E2E_TMP/p.ppm" 130 372)" = "238,123,30" ] && break
    sleep 1
done
[ "$(python3 "$E2E_TMP/ppm.py" "$E2E_TMP/p.ppm" 130 372)" = "238,123,30" ] ||
    { echo "FALLITO: pagina A Nodaria non raggiunta" >&2; exit 1; }
steady
click 122 212   # "Disegno"
steady
xdotool mousemove --sync $((X + 242)) $((Y + 372)) click 1  # send
settle "[ -f \"$XDG_CONFIG_HOME/nodaria/preparate/ritorno.txt\" ]" "ritorno.txt non scritto" || true
'
dir="$XDG_CONFIG_HOME/nodaria/preparate"
[ -f "$dir/ritorno.txt" ] || fail "ritorno.txt mancante"
grep -qx "file=$dir/logo_png_preparata.svg" "$dir/ritorno.txt" || fail "file= $(cat "$dir/ritorno.txt")"
grep -qx "png=$dir/logo_png_preparata.png" "$dir/ritorno.txt" || fail "png="
grep -qx "pagina=disegno" "$dir/ritorno.txt" || fail "pagina="
grep -q "<path" "$dir/logo_png_preparata.svg" || fail "SVG senza forme"
[ "$(identify -format %wx%h "$dir/logo_png_preparata.png")" = "200x120" ] || fail "PNG"
echo ok
