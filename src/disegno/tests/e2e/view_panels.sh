#!/usr/bin/env bash
# The real window with a transparent picture: the checkerboard keeps 10-point
# squares with a white one at the picture's corner at every zoom, the wheel
# zooms about the pointer, and the tabs show and change the page.
source "$(dirname "$0")/../../../app/tests/e2e_lib.sh"
export PELORIN_PROVE=1

convert -size 200x100 xc:none "$E2E_TMP/vuota.png" || fail "convert"

cat > "$E2E_TMP/analyse.py" <<'PY'
import sys
from ppm import read_ppm, px

CHECKER = ((255, 255, 255), (204, 204, 204))

def frame_box(img):
    """The checkerboard's extent, found from the middle row and column."""
    w, h, _ = img
    y = h // 2
    xs = [x for x in range(200, w) if px(img, x, y) in CHECKER]
    x = (xs[0] + xs[-1]) // 2
    ys = [yy for yy in range(60, h - 40) if px(img, x, yy) in CHECKER]
    return xs[0], ys[0], xs[-1], ys[-1]

def runs(values):
    out = []
    for v in values:
        if out and out[-1][0] == v:
            out[-1][1] += 1
        else:
            out.append([v, 1])
    return out

def check_checker(img, label):
    x0, y0, x1, y1 = frame_box(img)
    # The grey frame just outside the picture (blended when the picture's
    # edge falls between pixels).
    edge = min(px(img, x, y0 + 20)[0] for x in (x0 - 2, x0 - 1))
    assert edge <= 165, f"{label}: no frame left of the picture ({edge})"
    r = runs([px(img, x, y0 + 3) for x in range(x0, x1 + 1)])
    assert r[0][0] == (255, 255, 255), f"{label}: corner square {r[0][0]}"
    assert 9 <= r[0][1] <= 11, f"{label}: corner square {r[0][1]} wide"
    for colour, n in r[1:-1]:
        assert colour in CHECKER, f"{label}: colour {colour}"
        assert n == 10, f"{label}: square {n} points wide"
    return x0, x1 - x0 + 1, (y0 + y1) // 2

def orange_rows(img):
    w, h, _ = img
    return [y for y in range(h) if px(img, 30, y) == (238, 123, 30)]

mode = sys.argv[1]
img = read_ppm(sys.argv[2])
if mode == "view":
    print(*check_checker(img, sys.argv[2]))
elif mode == "tab":
    rows = orange_rows(img)
    assert rows, "no selected tab"
    print(rows[0], rows[-1])
PY

under_x "$wait_window_snippet"'
set -euo pipefail
start_window "$E2E_TMP/vuota.png"
an() { python3 "$E2E_TMP/analyse.py" "$@"; }

shot aperta
read x1 w1 cy < <(an view "$E2E_TMP/aperta.ppm")
# Fit: 200 pixels shown at zoom min((V.width - 20) / 200, (V.height - 20) / 100).
[ "$w1" -gt 600 ] || { echo "FALLITO: immagine adattata larga $w1" >&2; exit 1; }
read top bottom < <(an tab "$E2E_TMP/aperta.ppm")
tab_first=$top

# Three wheel notches down with the pointer a quarter into the picture: the
# picture shrinks by e^(-0.0025 · 150) about that point.
px=$((x1 + w1 / 4))
xdotool mousemove --sync $((X + px)) $((Y + cy))
steady
shot sotto
xdotool click --repeat 3 --delay 300 5
redrawn sotto "la rotella non cambia la vista"
shot rimpicciolita
read x2 w2 cy2 < <(an view "$E2E_TMP/rimpicciolita.ppm")
read ew ex < <(python3 -c "import math; f = math.exp(-0.0025 * 150); print(round($w1 * f), round($px - ($px - $x1) * f))")
dw=$(( w2 - ew )); dw=${dw#-}
dx=$(( x2 - ex )); dx=${dx#-}
[ $dw -le 3 ] && [ $dx -le 3 ] || { echo "FALLITO: dopo la rotella x $x2 larga $w2, attesi $ex e $ew" >&2; exit 1; }

# The Ritocca tab, three below the selected Modifica tab.
xdotool mousemove $((X + 50)) $((Y + (top + bottom) / 2 + 3 * 70)) click 1
redrawn rimpicciolita "la scheda Ritocca non si apre"
shot ritocca
read top2 bottom2 < <(an tab "$E2E_TMP/ritocca.ppm")
step=$(( top2 - tab_first ))
[ $step -ge 200 ] && [ $step -le 220 ] || { echo "FALLITO: scheda scelta spostata di $step" >&2; exit 1; }
an view "$E2E_TMP/ritocca.ppm" > /dev/null
'
echo ok
