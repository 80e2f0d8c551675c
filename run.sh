#!/usr/bin/env bash
# Starts Pelorin, installing and building what is missing first: ./run.sh [IMAGE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/setup.sh"
install_missing_packages
build_pelorin pelorin
exec "$here/build/pelorin" "$@"
