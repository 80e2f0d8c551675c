#!/usr/bin/env bash
# Runs every test of Pelorin, installing and building what is missing first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/setup.sh"
install_missing_packages
build_pelorin
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$here/build" --output-on-failure -j "$jobs" "$@"
