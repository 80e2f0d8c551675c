# Shared by the end-to-end scripts: a private HOME and configuration folder,
# and helpers to find and drive the real window under a virtual X server.
set -euo pipefail

PELORIN="${1:?path of the pelorin program}"
E2E_TMP="$(mktemp -d /tmp/pelorin-e2e.XXXXXX)"
export HOME="$E2E_TMP/home"
export XDG_CONFIG_HOME="$E2E_TMP/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
export LIBGL_ALWAYS_SOFTWARE=1
# The X session's bash -c sees them too.
export PELORIN E2E_TMP
cleanup() { rm -rf "$E2E_TMP"; }
trap cleanup EXIT

fail() {
    echo "FALLITO: $*" >&2
    exit 1
}

# Screenshot reading for the checks: $E2E_TMP/ppm.py is a module (read_ppm,
# px) that an analysis script next to it can import, and as a command
# `python3 "$E2E_TMP/ppm.py" FILE X Y` prints the pixel as "r,g,b".
cat > "$E2E_TMP/ppm.py" <<'PY'
import sys

def read_ppm(path):
    """A binary PPM (as `import -depth 8` writes it): width, height, bytes."""
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]

def px(img, x, y):
    w, _, d = img
    i = (y * w + x) * 3
    return tuple(d[i:i + 3])

if __name__ == "__main__":
    print("%d,%d,%d" % px(read_ppm(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])))
PY

# Runs the given function body under its own Xvfb (1600 × 1000). The server
# picks a free display itself and says which when it is ready, so scripts run
# side by side never race for one (as xvfb-run -a can).
under_x() {
    local number="$E2E_TMP/display" xvfb status=0
    : >"$number"
    # -noreset: a program started just as the last one closed would otherwise
    # meet the server in the middle of its reset ("x11 not available").
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -ac -noreset 3>"$number" 2>"$E2E_TMP/xvfb.log" &
    xvfb=$!
    for _ in $(seq 1 300); do
        [ -s "$number" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$number" ]; then
        echo "FALLITO: Xvfb non è partito" >&2
        cat "$E2E_TMP/xvfb.log" >&2
        kill "$xvfb" 2>/dev/null || true
        return 1
    fi
    DISPLAY=":$(head -n1 "$number")" bash -c "$1" || status=$?
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    return "$status"
}

# In the X session: the first window of class pelorin, waiting up to 20 s.
# A valid 1 × 1 PNG for printf, so the scripts need no fixture files.
png_1x1='\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\rIDATx\x9cc\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99=\x1d\x00\x00\x00\x00IEND\xaeB`\x82'

wait_window_snippet='
wait_window() {
    local wid=""
    for _ in $(seq 1 100); do
        wid=$(xdotool search --class pelorin 2>/dev/null | head -n1 || true)
        if [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q "Map State: IsViewable"; then
            echo "$wid"; return 0
        fi
        sleep 0.2
    done
    return 1
}
settle() {  # waits up to 10 s for a condition
    for _ in $(seq 1 50); do eval "$1" && return 0; sleep 0.2; done
    echo "FALLITO: $2" >&2; return 1
}

# The window as $E2E_TMP/NAME.ppm.
shot() { import -window "$wid" -depth 8 "$E2E_TMP/$1.ppm"; }

# Waits up to 10 s until two shots in a row are alike: the window has drawn
# what it was asked for and stopped changing.
steady() {
    shot steady_a
    for _ in $(seq 1 50); do
        sleep 0.2
        shot steady_b
        cmp -s "$E2E_TMP/steady_a.ppm" "$E2E_TMP/steady_b.ppm" && return 0
        mv "$E2E_TMP/steady_b.ppm" "$E2E_TMP/steady_a.ppm"
    done
    echo "FALLITO: la finestra non smette di cambiare" >&2; return 1
}

# Waits up to 10 s until the window looks different from the shot NAME: it
# has answered the input just sent.
changed() {
    settle "shot changed && ! cmp -s \"\$E2E_TMP/changed.ppm\" \"\$E2E_TMP/$1.ppm\"" "$2"
}
# The same, and then until it stops changing.
redrawn() { changed "$1" "$2" && steady; }

# The running program has been through its first tick: it wrote its marker.
ticking() {
    settle "grep -qx pid=$1 \"\$XDG_CONFIG_HOME/pelorin/aperto.txt\" 2>/dev/null" "segno di istanza"
}

# Starts the program with the given arguments and waits for its window to be
# running and drawn: sets pid and wid, and X, Y, WIDTH, HEIGHT of the window;
# the program is ended when the session ends.
start_window() {
    "$PELORIN" "$@" & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    wid=$(wait_window) || { echo "FALLITO: nessuna finestra" >&2; exit 1; }
    ticking $pid
    steady
    eval $(xdotool getwindowgeometry --shell "$wid")
}
'
