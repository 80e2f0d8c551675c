#!/usr/bin/env bash
# The real window: a brush drag on the edit page leaves a red line in the
# picture as one undoable step, from where the button went down (the window
# sees a drag only some points on); Ctrl+Z takes it away again.
source "$(dirname "$0")/../../../app/tests/e2e_lib.sh"
export PELORIN_PROVE=1

convert -size 400x300 xc:white "$E2E_TMP/bianca.png" || fail "convert"

cat > "$E2E_TMP/analyse.py" <<'PY'
import sys
from ppm import read_ppm, px

img = read_ppm(sys.argv[2])
if sys.argv[1] == "box":
    # The white picture's extent on the middle row, right of the side panel.
    w, h, _ = img
    y = h // 2
    xs = [x for x in range(w // 3, w) if px(img, x, y) == (255, 255, 255)]
    print(xs[0], xs[-1] - xs[0] + 1, y)
else:
    x, y = int(sys.argv[3]), int(sys.argv[4])
    print("%d,%d,%d" % px(img, x, y))
PY

under_x "$wait_window_snippet"'
set -euo pipefail
start_window "$E2E_TMP/bianca.png"
an() { python3 "$E2E_TMP/analyse.py" "$@"; }
away() { xdotool mousemove --sync $((X + 5)) $((Y + HEIGHT - 5)); }

shot aperta
read x0 w cy < <(an box "$E2E_TMP/aperta.ppm")
[ "$w" -gt 300 ] || { echo "FALLITO: immagine larga $w" >&2; exit 1; }
ax=$((x0 + w / 4)); bx=$((x0 + 3 * w / 4)); mx=$((x0 + w / 2))

# Paced like a person: the pointer rests, presses, and moves in small steps.
xdotool mousemove --sync $((X + ax)) $((Y + cy)) sleep 0.2 mousedown 1 sleep 0.2
for i in $(seq 1 20); do xdotool mousemove $((X + ax + (bx - ax) * i / 20)) $((Y + cy)) sleep 0.05; done
xdotool sleep 0.2 mouseup 1
away
settle "shot disegnata && line=\$(an px \"\$E2E_TMP/disegnata.ppm\" $mx $cy) && [ \"\$line\" = 200,30,30 ]" "nessun tratto" || true
above=$(an px "$E2E_TMP/disegnata.ppm" $mx $((cy - 40)))
start=$(an px "$E2E_TMP/disegnata.ppm" $((ax - 1)) $cy)
[ "$line" = "200,30,30" ] || { echo "FALLITO: sul tratto $line" >&2; exit 1; }
[ "$start" = "200,30,30" ] || { echo "FALLITO: dove il tasto è sceso $start" >&2; exit 1; }
[ "$above" = "255,255,255" ] || { echo "FALLITO: sopra il tratto $above" >&2; exit 1; }

xdotool key ctrl+z
away
settle "shot annullata && line=\$(an px \"\$E2E_TMP/annullata.ppm\" $mx $cy) && [ \"\$line\" = 255,255,255 ]" "Ctrl+Z non annulla" || true
[ "$line" = "255,255,255" ] || { echo "FALLITO: dopo Ctrl+Z $line" >&2; exit 1; }
'
echo ok
