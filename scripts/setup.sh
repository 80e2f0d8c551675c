#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing,
# then configures and builds Pelorin in build/ (and the Windows program with
# the tests of its Windows forms in build-win/). Sourced by run.sh, test.sh
# and scripts/windows-program.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# install_missing_packages [LIST]: the packages of LIST (default
# scripts/debian-packages.txt) that are not installed yet.
install_missing_packages() {
    local list="${1:-$root/scripts/debian-packages.txt}"
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$list" | awk 'NF {print $1}')
    for p in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    echo "Installo: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# build_pelorin [TARGET...]: builds the given targets, or everything without one.
# run.sh asks for the program only, so a first start does not wait for the tests.
build_pelorin() {
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    if [ $# -gt 0 ]; then
        cmake --build "$root/build" --target "$@"
    else
        cmake --build "$root/build"
    fi
}

# The Windows program and the tests of its Windows forms, cross-built with
# mingw-w64 in build-win/ against the libraries of scripts/windows-libs.sh
# (built once into the user's cache folder); ctest runs them under wine.
# build-win/Pelorin/ is then the folder to copy to a Windows computer.
build_windows() {
    local prefix
    prefix=$(bash "$root/scripts/windows-libs.sh" | tail -n1)
    cmake -S "$root" -B "$root/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DPELORIN_WIN_PREFIX="$prefix" >/dev/null
    if [ $# -gt 0 ]; then
        cmake --build "$root/build-win" --target "$@"
    else
        cmake --build "$root/build-win"
    fi
}

# The loader's fuzz target, built with clang in build-fuzz/ and run for 20 s
# on its seed corpus, so that neither its build nor the loader rots; says
# why not when clang is missing.
fuzz_briefly() {
    if ! command -v clang++ >/dev/null 2>&1; then
        echo "Salto il fuzzing breve: clang non è installato."
        return 0
    fi
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja \
        -DPELORIN_FUZZ=ON -DPELORIN_GUI=OFF >/dev/null || return 1
    cmake --build "$root/build-fuzz" --target load_image_fuzz || return 1
    ctest --test-dir "$root/build-fuzz" --output-on-failure -L fuzz
}
