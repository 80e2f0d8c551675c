#!/usr/bin/env bash
# A 35-byte GIF declaring a 23000 × 23000 screen decodes to a picture of
# about 2 GiB. Opening it must not freeze the window: the instance marker
# keeps being rewritten every second, the picture appears, and the window
# answers the mouse meanwhile. Prints the peak memory it saw.
source "$(dirname "$0")/../e2e_lib.sh"
export PELORIN_PROVE=1  # no desktop shortcut in these runs

python3 - "$E2E_TMP/grande.gif" <<'PY'
import struct, sys
gif = (b"GIF89a" + struct.pack("<HHBBB", 23000, 23000, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
       + b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00\x3b")
assert len(gif) == 35
open(sys.argv[1], "wb").write(gif)
PY

# Watches the marker: the longest time between two rewrites, until the
# picture was opened and a few seconds more.
cat > "$E2E_TMP/watch.py" <<'PY'
import os, sys, time
marker, settings, folder, pid = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
def mtime():
    try:
        return os.stat(marker).st_mtime_ns
    except OSError:
        return None
start = time.monotonic()
last_seen, last_change, longest, opened_at = mtime(), start, 0.0, None
while True:
    now = time.monotonic()
    m = mtime()
    if m != last_seen:
        longest = max(longest, now - last_change)
        last_seen, last_change = m, now
    if opened_at is None:
        try:
            if "ultima_cartella=" + folder + "\n" in open(settings).read():
                opened_at = now
        except OSError:
            pass
    if opened_at is not None and now - opened_at > 4.0:
        break
    if now - start > 60.0:
        print("FALLITO: l'immagine non si è aperta in 60 s", file=sys.stderr)
        sys.exit(1)
    time.sleep(0.05)
longest = max(longest, time.monotonic() - last_change)
peak = [l for l in open("/proc/%s/status" % pid) if l.startswith("VmHWM")][0].split()[1]
print("apertura %.1f s, pausa più lunga del segno %.2f s, memoria di picco %d MiB"
      % (opened_at - start, longest, int(peak) // 1024))
if longest > 3.5:
    print("FALLITO: la finestra si è fermata per %.1f s" % longest, file=sys.stderr)
    sys.exit(1)
PY

under_x "$wait_window_snippet"'
set -euo pipefail
cfg="$XDG_CONFIG_HOME/pelorin"
"$PELORIN" "$E2E_TMP/grande.gif" & pid=$!
trap "kill -9 $pid 2>/dev/null || true" EXIT
wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; exit 1; }
ticking $pid
python3 "$E2E_TMP/watch.py" "$cfg/aperto.txt" "$cfg/impostazioni.txt" "$E2E_TMP" "$pid"

# The picture is on screen, and the window still answers the mouse: over the
# picture the status bar shows the pixel under the pointer.
eval $(xdotool getwindowgeometry --shell "$wid")
xdotool mousemove --sync --window "$wid" $((WIDTH / 2 - 60)) $((HEIGHT / 2))
steady
shot prima
xdotool mousemove --window "$wid" $((WIDTH / 2 + 60)) $((HEIGHT / 2 + 40))
changed prima "la finestra non risponde al mouse"
kill -TERM $pid
wait $pid || true
trap - EXIT
'
echo ok
