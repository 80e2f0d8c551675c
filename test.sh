#!/usr/bin/env bash
# Runs every test of Pelorin, installing and building what is missing first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/setup.sh"
install_missing_packages
build_pelorin
build_windows
jobs=$(nproc 2>/dev/null || echo 2)
status=0
ctest --test-dir "$here/build" --output-on-failure -j "$jobs" "$@" || status=$?
# The Windows forms and Pelorin.exe under wine: their tests are named win_….
ctest --test-dir "$here/build-win" --output-on-failure -j "$jobs" "$@" || status=$?
# The loader's fuzz target, built with clang and run briefly.
fuzz_briefly || status=$?
exit "$status"
