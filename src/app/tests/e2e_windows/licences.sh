#!/usr/bin/env bash
# The LICENZE.txt beside Pelorin.exe says the full texts of what the program
# carries follow: one section for each, with its licence text.
#   licences.sh PELORIN_EXE
set -euo pipefail
exe="${1:?path of Pelorin.exe}"
text="$(dirname "$exe")/LICENZE.txt"
[ -s "$text" ] || { echo "FALLITO: nessun LICENZE.txt accanto a $exe" >&2; exit 1; }
# Section and a line of its licence text.
while IFS='|' read -r section line; do
    body=$(awk -v s="--- $section ---" '$0 == s {on = 1; next} /^--- .* ---$/ {on = 0} on' "$text")
    [ -n "$body" ] || { echo "FALLITO: manca il testo di $section" >&2; exit 1; }
    grep -qF "$line" <<<"$body" || { echo "FALLITO: il testo di $section non dice \"$line\"" >&2; exit 1; }
done <<'LIST'
cairo|Mozilla Public License
freetype|FreeType
giflib|Permission is hereby granted
imgui|Permission is hereby granted
libdeflate|Permission is hereby granted
libjpeg-turbo|Independent JPEG Group
libpng1.6|PNG Reference Library
libsdl2|This software is provided 'as-is'
libwebp|Redistribution and use in source and binary forms
pixman|Permission
tiff|Permission to use, copy, modify, distribute, and sell
libstb-dev|Permission is hereby granted
fonts-dejavu-core|Bitstream
mingw-w64-common|mingw-w64
gcc-mingw-w64-base|GCC
libz-mingw-w64-dev|Jean-loup Gailly
LIST
echo ok
