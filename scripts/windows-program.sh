#!/usr/bin/env bash
# Builds only the Windows program: build-win/Pelorin/ with Pelorin.exe, its
# licences and fonts, ready to copy to a Windows computer. Installs what is
# missing and builds the libraries first when needed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/setup.sh"
install_missing_packages
build_windows pelorin
echo "Pronto: $root/build-win/Pelorin/"
