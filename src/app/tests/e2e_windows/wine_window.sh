#!/usr/bin/env bash
# Pelorin.exe under wine on its own X server, with a fresh wine prefix and a
# scratch HOME: it opens a picture whose path holds an accented letter and a
# space, writes its instance marker under %APPDATA%\Pelorin, shows the
# picture and the Italian tabs, saves it under the name Ctrl+Shift+S
# proposes, saves a copy through Ctrl+Shift+S, and on the close request ends
# with status 0 after writing its settings.
#   wine_window.sh PELORIN_EXE WINE
source "$(dirname "$0")/../e2e_lib.sh"
WINE="${2:?path of wine64}"
unset XDG_CONFIG_HOME
export WINE WINEPREFIX="$E2E_TMP/wine" WINEDEBUG=-all PELORIN_PROVE=1 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineserver="$(dirname "$WINE")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
export WINESERVER="$wineserver"
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$E2E_TMP"' EXIT

# A 200 × 120 picture of one colour, (200, 40, 160).
pics="$E2E_TMP/Immagini prova"
mkdir -p "$pics"
python3 - "$pics/caffè e latte.png" <<'PY'
import struct, sys, zlib
w, h = 200, 120
rows = b"".join(b"\0" + bytes((200, 40, 160)) * w for _ in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
export PICTURE="Z:$(printf '%s' "$pics/caffè e latte.png" | tr / '\\')"
export PICS="$pics"

under_x "$wait_window_snippet"'
set -euo pipefail
# Wine starts slowly on a busy machine: up to 90 s for the first signs.
settle_long() {
    for _ in $(seq 1 450); do eval "$1" && return 0; sleep 0.2; done
    echo "FALLITO: $2" >&2; return 1
}
"$WINE" wineboot -i >/dev/null 2>&1
"$WINESERVER" -w
appdata=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)
[ -d "$appdata" ] || { echo "FALLITO: nessuna cartella AppData nel prefisso" >&2; exit 1; }
t0=$(date +%s.%N)
"$WINE" "$PELORIN" "$PICTURE" & pid=$!
trap "kill $pid 2>/dev/null || true" EXIT
settle_long "[ -f \"$appdata/Pelorin/aperto.txt\" ]" "nessun segnale di istanza in %APPDATA%\\Pelorin" || exit 1
wid=""
settle_long "wid=\$(xdotool search --name \"^Pelorin 1\\.1\" 2>/dev/null | head -n1) && [ -n \"\$wid\" ] && xwininfo -id \$wid | grep -q IsViewable" "nessuna finestra" || exit 1
name=$(xprop -id "$wid" _NET_WM_NAME)
[ "$name" = "_NET_WM_NAME(UTF8_STRING) = \"Pelorin 1.1 – Quorvane\"" ] || { echo "FALLITO: titolo $name" >&2; exit 1; }
geo=$(xwininfo -id "$wid")
wx=$(echo "$geo" | awk "/Absolute upper-left X/ {print \$4}")
wy=$(echo "$geo" | awk "/Absolute upper-left Y/ {print \$4}")
echo "$geo" | grep -q "Width: 1360" || { echo "FALLITO: larghezza $(echo "$geo" | grep Width)" >&2; exit 1; }

# The picture in the central view: its colour covers a good part of it.
count_picture() {
    import -window root -depth 8 "$E2E_TMP/shot.ppm"
    python3 -c "
import sys; sys.path.insert(0, \"$E2E_TMP\"); from ppm import read_ppm
w, h, d = read_ppm(\"$E2E_TMP/shot.ppm\")
n = sum(1 for i in range(0, len(d), 3) if abs(d[i] - 200) <= 3 and abs(d[i + 1] - 40) <= 3 and abs(d[i + 2] - 160) <= 3)
print(n)"
}
settle_long "[ \$(count_picture) -gt 20000 ]" "il colore della figura non si vede nella vista" || exit 1
echo "figura visibile dopo $(awk "BEGIN {printf \"%.1f\", $(date +%s.%N) - $t0}") s"
cp "$E2E_TMP/shot.ppm" "$E2E_TMP/aperta.ppm"
[ -n "${PELORIN_E2E_SHOTS:-}" ] && convert "$E2E_TMP/shot.ppm" "$PELORIN_E2E_SHOTS/wine_aperta.png"

# Under wine on a busy machine a frame can take seconds: each step waits
# until the screen has answered the last one and stopped changing.
root_shot() { import -window root -depth 8 "$E2E_TMP/$1.ppm"; }
answered() {
    root_shot before
    eval "$1"
    settle_long "root_shot now && ! cmp -s \"\$E2E_TMP/now.ppm\" \"\$E2E_TMP/before.ppm\"" "$2" || return 1
    settle_long "sleep 0.3; root_shot again && cmp -s \"\$E2E_TMP/now.ppm\" \"\$E2E_TMP/again.ppm\" || { mv \"\$E2E_TMP/again.ppm\" \"\$E2E_TMP/now.ppm\"; false; }" "$2: lo schermo non smette di cambiare"
}

cx=$((wx + 130)); cy=$((wy + 86))
# Ctrl+Shift+S proposes the name of the picture, accent and all, and Salva
# writes it. The picture is moved aside first, so no question about
# replacing it comes between.
mv "$PICS/caffè e latte.png" "$E2E_TMP/originale.png"
xdotool mousemove $((wx + 700)) $((wy + 400))
answered "xdotool key ctrl+shift+s" "nessuna finestra di salvataggio da Ctrl+Maiusc+S" || exit 1
answered "xdotool mousemove $((cx + 82)) $((cy + 649)) click 1" "Salva non risponde" || exit 1
# The file appears whole, by a rename of its temporary file.
settle_long "ls \"\$PICS\" | grep -qv \"\\.tmp\$\"" "nulla salvato col nome proposto" || exit 1
written=$(ls "$PICS" | grep -v "\.tmp$")
[ "$written" = "caffè e latte.png" ] || { echo "FALLITO: salvato come $written" >&2; exit 1; }

# Ctrl+Shift+S again: the chooser opens in the picture folder; a new name saves.
xdotool mousemove $((wx + 700)) $((wy + 400))
answered "xdotool key ctrl+shift+s" "nessuna finestra di salvataggio da Ctrl+Maiusc+S" || exit 1
# The name field holds the name of the picture: select it all, type over it.
answered "xdotool mousemove $((cx + 188)) $((cy + 617)) click 1" "il campo del nome non risponde" || exit 1
xdotool key --delay 80 ctrl+a
answered "xdotool type --delay 80 copia" "il nome non si scrive" || exit 1
[ -n "${PELORIN_E2E_SHOTS:-}" ] && import -window root "$PELORIN_E2E_SHOTS/wine_salva.png"
xdotool mousemove $((cx + 82)) $((cy + 649)) click 1
settle_long "[ -s \"$PICS/copia.png\" ]" "nessuna copia salvata da Ctrl+Maiusc+S" || exit 1
sleep 0.5

# The close request: no unsaved change, so the program ends at once.
xdotool key alt+F4
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
set +e; wait $pid; rc=$?; set -e
trap - EXIT
[ $rc -eq 0 ] || { echo "FALLITO: uscita con stato $rc" >&2; exit 1; }
grep -q "^scuro=" "$appdata/Pelorin/impostazioni.txt" || { echo "FALLITO: nessuna impostazione scritta in %APPDATA%\\Pelorin" >&2; exit 1; }
[ ! -e "$appdata/Pelorin/aperto.txt" ] || { echo "FALLITO: il segnale di istanza resta dopo la chiusura" >&2; exit 1; }
'
# The copies load back with the picture's size.
for copy in "caffè e latte.png" copia.png; do
python3 - "$pics/$copy" <<'PY' || fail "$copy non si rilegge come l'originale"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
w, h = struct.unpack(">II", data[16:24])
assert (w, h) == (200, 120), (w, h)
PY
done
echo ok
