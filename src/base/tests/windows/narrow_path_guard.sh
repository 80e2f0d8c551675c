#!/usr/bin/env bash
# The guard forced into the Windows build stops every way of making a path
# from narrow text: each case of narrow_path_cases.cpp fails to compile with
# it, and case 0, the ways that stay open, compiles.
#   narrow_path_guard.sh CXX SOURCE_ROOT
set -uo pipefail
cxx="${1:?compiler}"
root="${2:?source root}"
cases="$root/src/base/tests/windows/narrow_path_cases.cpp"
compile() {
    "$cxx" -std=c++20 -fsyntax-only -include "$root/src/base/narrow_path_guard.h" \
        -DCASE="$1" "$cases" 2>&1
}
out=$(compile 0) || { echo "FALLITO: le forme ammesse non si compilano:" >&2; echo "$out" >&2; exit 1; }
status=0
for n in 1 2 3 4 5 6 7 8; do
    if out=$(compile "$n"); then
        echo "FALLITO: il caso $n si compila" >&2
        status=1
    elif ! grep -q "use of deleted function" <<<"$out"; then
        echo "FALLITO: il caso $n non si compila per un altro motivo:" >&2
        echo "$out" | head -n 20 >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo ok
exit $status
