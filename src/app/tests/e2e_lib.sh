# Shared by the end-to-end scripts: a private HOME and configuration folder,
# and helpers to find and drive the real window under a virtual X server.
set -euo pipefail

PELORIN="${1:?path of the pelorin program}"
E2E_TMP="$(mktemp -d /tmp/pelorin-e2e.XXXXXX)"
export HOME="$E2E_TMP/home"
export XDG_CONFIG_HOME="$E2E_TMP/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
export LIBGL_ALWAYS_SOFTWARE=1
cleanup() { rm -rf "$E2E_TMP"; }
trap cleanup EXIT

fail() {
    echo "FALLITO: $*" >&2
    exit 1
}

# Runs the given function body under Xvfb (1600 × 1000).
under_x() {
    xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$1"
}

# In the X session: the first window of class pelorin, waiting up to 20 s.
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
'
