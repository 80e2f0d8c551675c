#!/usr/bin/env bash
# The guard forced into the Windows build stops every way of making a path
# from narrow text: each case of narrow_path_cases.cpp fails to compile with
# the very command the build uses for its own files (taken from the build's
# compile_commands.json, the source swapped for the cases), and case 0, the
# ways that stay open, compiles. So the test fails when the build stops
# forcing the guard in, not only when the guard itself breaks.
#   narrow_path_guard.sh COMPILE_COMMANDS_JSON SOURCE_ROOT
set -uo pipefail
database="${1:?compile_commands.json of the Windows build}"
root="${2:?source root}"
cases="$root/src/base/tests/windows/narrow_path_cases.cpp"

# The compile command of SOURCE from the database, without its source,
# output and dependency-file arguments: the folder to run it in, then the
# arguments, NUL-separated. Fails when the database holds no such file.
command_of() {
    python3 - "$database" "$1" <<'PY'
import json, os, shlex, sys

database, source = sys.argv[1], os.path.realpath(sys.argv[2])
for entry in json.load(open(database)):
    folder = entry["directory"]
    if os.path.realpath(os.path.join(folder, entry["file"])) != source:
        continue
    args = entry.get("arguments") or shlex.split(entry["command"])
    kept, rest = [], iter(args)
    for a in rest:
        if a in ("-o", "-MF", "-MT", "-MQ"):
            next(rest, None)
        elif a in ("-c", "-MD", "-MMD"):
            pass
        elif os.path.realpath(os.path.join(folder, a)) == source:
            pass
        else:
            kept.append(a)
    sys.stdout.write("\0".join([folder] + kept))
    sys.exit(0)
sys.exit(1)
PY
}

out_dir=$(mktemp -d)
trap 'rm -rf "$out_dir"' EXIT
status=0
# A file of the Windows forms' library, and the program's entry when the
# whole program is built. Every case compiles at once, each into its own
# file of messages.
for source in "$root/src/base/path_text_windows.cpp" "$root/src/main.cpp"; do
    mapfile -d '' command < <(command_of "$source")
    if [ ${#command[@]} -lt 2 ]; then
        if [ "$source" = "$root/src/main.cpp" ]; then
            continue  # a build of the Windows forms only
        fi
        echo "FALLITO: $source non è in $database" >&2
        exit 1
    fi
    name="${source#"$root"/}"
    for n in 0 1 2 3 4 5 6 7 8; do
        (cd "${command[0]}" && "${command[@]:1}" -fsyntax-only -DCASE="$n" "$cases" \
            >"$out_dir/$n.txt" 2>&1; echo $? >"$out_dir/$n.status") &
    done
    wait
    if [ "$(cat "$out_dir/0.status")" != 0 ]; then
        echo "FALLITO ($name): le forme ammesse non si compilano:" >&2
        head -n 20 "$out_dir/0.txt" >&2
        exit 1
    fi
    for n in 1 2 3 4 5 6 7 8; do
        if [ "$(cat "$out_dir/$n.status")" = 0 ]; then
            echo "FALLITO ($name): il caso $n si compila" >&2
            status=1
        elif ! grep -q "use of deleted function" "$out_dir/$n.txt"; then
            echo "FALLITO ($name): il caso $n non si compila per un altro motivo:" >&2
            head -n 20 "$out_dir/$n.txt" >&2
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo ok
exit $status
