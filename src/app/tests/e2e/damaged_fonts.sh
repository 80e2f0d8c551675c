#!/usr/bin/env bash
# A window font cut short, not a font at all or damaged inside: the program
# still starts, draws its frames and answers a close request. The damaged
# file is shown at the font folder only inside a mount namespace of the
# program's own; where one cannot be made (not root, no namespaces) the
# check is skipped.
source "$(dirname "$0")/../e2e_lib.sh"
export PELORIN_PROVE=1  # no desktop shortcut in these runs

fonts=/usr/share/fonts/truetype/dejavu
if ! unshare -m --propagation private mount --bind "$E2E_TMP" "$fonts" 2>/dev/null; then
    echo "saltato: nessun namespace di mount per sostituire i caratteri"
    exit 0
fi

# The program sees `folder` at the font folder; the same process, so its
# instance marker names the pid the script started.
cat > "$E2E_TMP/with_fonts.sh" <<'SH'
folder=$1
shift
exec unshare -m --propagation private bash -c \
    'mount --bind "$0" /usr/share/fonts/truetype/dejavu && exec "$@"' "$folder" "$@"
SH
export WITH_FONTS="$E2E_TMP/with_fonts.sh"

# The full character map's format, 12, changed to 1: a file of the right
# size whose damage lies inside, where only its table's checksum shows it.
cat > "$E2E_TMP/damage_map.py" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
count = struct.unpack_from(">H", data, 4)[0]
for i in range(count):
    tag, _, offset, _ = struct.unpack_from(">4sIII", data, 12 + 16 * i)
    if tag == b"cmap":
        cmap = offset
records = struct.unpack_from(">H", data, cmap + 2)[0]
for i in range(records):
    platform, encoding, sub = struct.unpack_from(">HHI", data, cmap + 4 + 8 * i)
    if (platform, encoding) == (3, 10):
        data[cmap + sub + 1] = 1
open(sys.argv[2], "wb").write(data)
PY

# Each case: file, then how it is damaged.
for damage in "DejaVuSans.ttf 20000" "DejaVuSansMono.ttf random" "DejaVuSans-Bold.ttf 100" \
    "DejaVuSans.ttf map"; do
    set -- $damage
    folder="$E2E_TMP/fonts_$1"
    mkdir -p "$folder"
    cp "$fonts"/DejaVuSans.ttf "$fonts"/DejaVuSans-Bold.ttf "$fonts"/DejaVuSansMono.ttf "$folder"/
    if [ "$2" = random ]; then
        head -c 20000 /dev/urandom > "$folder/$1"
    elif [ "$2" = map ]; then
        python3 "$E2E_TMP/damage_map.py" "$fonts/$1" "$folder/$1"
    else
        head -c "$2" "$fonts/$1" > "$folder/$1"
    fi
    export folder case_name="$1 ($2)"
    under_x "$wait_window_snippet"'
set -euo pipefail
cfg="$XDG_CONFIG_HOME/pelorin"
bash "$WITH_FONTS" "$folder" "$PELORIN" & pid=$!
trap "kill -9 $pid 2>/dev/null || true" EXIT
wid=$(wait_window) || { echo "FALLITO: nessuna finestra con $case_name" >&2; exit 1; }
settle "grep -qx pid=$pid \"$cfg/aperto.txt\" 2>/dev/null" "segno di istanza con $case_name"
kill -TERM $pid
(sleep 10; kill -9 $pid 2>/dev/null) & watchdog=$!
rc=0; wait $pid || rc=$?
kill $watchdog 2>/dev/null || true
[ $rc -eq 0 ] || { echo "FALLITO: uscita $rc con $case_name" >&2; exit 1; }
trap - EXIT
'
done
echo ok
