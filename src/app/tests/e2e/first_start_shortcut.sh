#!/usr/bin/env bash
# The first start makes the desktop shortcut once and records it in the
# settings; PELORIN_PROVE, even empty, holds it back.
source "$(dirname "$0")/../e2e_lib.sh"
unset PELORIN_PROVE

# Stand-ins for the desktop's commands, first on PATH.
stubs="$E2E_TMP/stubs"
mkdir -p "$stubs"
cat > "$stubs/xdg-user-dir" <<STUB
#!/bin/sh
echo "\$@" >> "$E2E_TMP/log"
echo "$HOME/Scrivania personale"
STUB
cat > "$stubs/gio" <<STUB
#!/bin/sh
echo gio "\$@" >> "$E2E_TMP/log"
STUB
chmod +x "$stubs/xdg-user-dir" "$stubs/gio"
export PATH="$stubs:$PATH"

# Starts the program, waits for its window, closes it.
run_once() {
    under_x "$wait_window_snippet"'
    "$PELORIN" & pid=$!
    wait_window >/dev/null || { echo "FALLITO: nessuna finestra" >&2; kill -9 $pid; exit 1; }
    ticking $pid
    [ -n "${SHOT:-}" ] && import -window root "$SHOT"
    kill -TERM $pid
    wait $pid
    '
}
export PELORIN E2E_TMP

run_once
desk="$HOME/Scrivania personale/pelorin.desktop"
apps="$HOME/.local/share/applications/pelorin.desktop"
[ -f "$desk" ] || fail "nessun collegamento sul desktop"
[ -f "$apps" ] || fail "nessuna voce nelle applicazioni"
cmp -s "$desk" "$apps" || fail "le due voci differiscono"
[ "$(stat -c %a "$desk")" = 755 ] || fail "permessi $(stat -c %a "$desk")"
head -c 8 "$HOME/.local/share/icons/pelorin.png" | od -An -c | grep -q "P   N   G" || fail "icona"
exe=$(readlink -f "$PELORIN")
grep -qxF "Exec=\"$exe\" %f" "$desk" || fail "riga Exec: $(grep Exec "$desk")"
grep -qxF "Icon=$HOME/.local/share/icons/pelorin.png" "$desk" || fail "riga Icon"
grep -qxF "DESKTOP" "$E2E_TMP/log" || fail "xdg-user-dir non chiamato"
grep -qxF "gio set $desk metadata::trusted true" "$E2E_TMP/log" || fail "gio non chiamato"
grep -qx "collegamento_fatto=1" "$XDG_CONFIG_HOME/pelorin/impostazioni.txt" || fail "impostazione"

# Made once: a second start leaves the removed copy alone.
rm "$desk" "$E2E_TMP/log"
run_once
[ ! -e "$desk" ] || fail "collegamento rifatto al secondo avvio"
[ ! -e "$E2E_TMP/log" ] || fail "comandi chiamati al secondo avvio"

# A test run: PELORIN_PROVE set to the empty text.
rm -rf "$XDG_CONFIG_HOME/pelorin" "$HOME/.local"
export PELORIN_PROVE=
run_once
[ ! -e "$apps" ] || fail "collegamento fatto con PELORIN_PROVE vuoto"
[ ! -e "$E2E_TMP/log" ] || fail "comandi chiamati con PELORIN_PROVE"
if [ -f "$XDG_CONFIG_HOME/pelorin/impostazioni.txt" ]; then
    grep -qx "collegamento_fatto=0" "$XDG_CONFIG_HOME/pelorin/impostazioni.txt" || fail "impostazione con PELORIN_PROVE"
fi
echo ok
