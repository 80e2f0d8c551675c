#!/usr/bin/env bash
# Regenerates src/app/embedded_images_data.h from the drawing program beside
# this script. Needs a C++ compiler and Cairo's development files.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++17 -O1 -o "$tmp/make" "$here/make_embedded_images.cpp" $(pkg-config --cflags --libs cairo)
"$tmp/make" "$root/src/app/embedded_images_data.h"
