#!/usr/bin/env bash
# The wine prefix of one run of the Windows tests.
#   wine-prefix.sh make PREFIX WINE   a fresh prefix, with D:, A: and B: mapped
#   wine-prefix.sh end PREFIX WINE    ends its wine server
set -euo pipefail
action="$1" prefix="$2" wine="$3"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
case "$action" in
make)
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    "$wine" wineboot -i >/dev/null 2>&1
    "$wineserver" -w
    # Drives for the places test: D: is listed, A: and B: never are.
    for letter in a b d; do
        mkdir -p "$prefix/drive_$letter"
        ln -sfn "../drive_$letter" "$prefix/dosdevices/$letter:"
    done
    # One server for all the tests, so each does not start wine anew.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
end)
    "$wineserver" -k 2>/dev/null || true
    ;;
esac
