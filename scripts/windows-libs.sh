#!/usr/bin/env bash
# Builds the static Windows libraries Pelorin.exe links, from the Debian
# source packages of scripts/windows-libs.txt, with mingw-w64, into a prefix
# outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/pelorin-win/<key>
# The key covers the package list, the checksums, this script, the cross
# files and the tool chain's versions, so a second run rebuilds nothing.
# Prints the prefix on its last line of standard output.
#   PELORIN_WIN_JOBS   builds at once (default 4)
set -euo pipefail
# Read whole before it runs, so an edit meanwhile cannot derail a build.
{
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="$root/scripts/windows-libs.txt"
sums="$root/scripts/windows-libs.sha256"
toolchain="$root/cmake/mingw-w64.cmake"
cross="$root/cmake/mingw-w64.meson"
jobs="${PELORIN_WIN_JOBS:-4}"
host=x86_64-w64-mingw32
cache="${XDG_CACHE_HOME:-$HOME/.cache}/pelorin-win"

tool_versions() {
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
        mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev libstb-dev nasm
}
key=$( (cat "$list" "$sums" "${BASH_SOURCE[0]}" "$toolchain" "$cross"; tool_versions) |
    sha256sum | cut -c1-16)
prefix="$cache/$key"
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work="$cache/build-$key"
sources="$cache/sources"
logs="$work/logs"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$work" "$logs" "$sources"
# No build step should start wine; if one does, it gets a prefix of its own.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig" PKG_CONFIG_PATH=
export PELORIN_WIN_PREFIX="$prefix"
CC=$host-gcc-posix
CXX=$host-g++-posix
AR=$host-ar
CFLAGS="-O2"

# --- Sources -------------------------------------------------------------

# A private apt folder with the deb-src twins of the system's lists; the
# system's apt configuration is never touched.
apt_dir="$sources/apt"
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Sandbox::User="$(id -un)")
apt_ready=0
apt_update() {
    [ "$apt_ready" = 1 ] && return
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/parts/sources.list"
    fi
    apt-get "${apt_opts[@]}" update -q >"$logs/apt-update.log" 2>&1 ||
        { cat "$logs/apt-update.log"; exit 1; }
    apt_ready=1
}

# fetch PACKAGE VERSION: downloads the source package into its own folder
# (once), and checks the upstream tarball against the committed checksum.
fetch() {
    local pkg="$1" ver="$2" dir="$sources/$1_$2"
    if [ ! -f "$dir/.fetched" ]; then
        apt_update
        rm -rf "$dir"
        mkdir -p "$dir"
        # A file the archive no longer serves (a superseded security patch)
        # fails here; the upstream tarball then has to do.
        (cd "$dir" && apt-get "${apt_opts[@]}" source --download-only -q "$pkg=$ver") \
            >"$logs/fetch-$pkg.log" 2>&1 || true
        touch "$dir/.fetched"
    fi
    local orig
    orig=$(awk -v p="${pkg}_" 'index($2, p) == 1 {print $2}' "$sums")
    if [ -z "$orig" ] || [ ! -f "$dir/$orig" ]; then
        rm -f "$dir/.fetched"
        echo "windows-libs: $pkg $ver: upstream tarball not downloaded" >&2
        cat "$logs/fetch-$pkg.log" >&2 || true
        exit 1
    fi
    (cd "$dir" && grep " $orig\$" "$sums" | sha256sum -c --quiet -) || {
        rm -f "$dir/.fetched"
        echo "windows-libs: $pkg: $orig does not match its checksum" >&2
        exit 1
    }
}

# unpack PACKAGE VERSION: the source tree in $work/src/PACKAGE, with
# Debian's patches when the whole source package could be had (dpkg-source
# checks every file against the .dsc), else the upstream tarball alone.
unpack() {
    local pkg="$1" ver="$2" dir="$sources/$1_$2" out="$work/src/$1"
    mkdir -p "$work/src"
    rm -rf "$out"
    local dsc
    dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -1 || true)
    if [ -z "$dsc" ] || ! dpkg-source -x "$dsc" "$out"; then
        rm -rf "$out"
        echo "windows-libs: $pkg $ver: Debian's patches could not be had; built from the upstream tarball" >&8
        local orig
        orig=$(awk -v p="${pkg}_" 'index($2, p) == 1 {print $2}' "$sums")
        mkdir -p "$out"
        tar -xf "$dir/$orig" -C "$out" --strip-components=1
    fi
    # Patched build files must not look newer than what autotools made
    # from them, or make would run autotools again.
    find "$out" \( -name aclocal.m4 -o -name configure -o -name Makefile.in -o -name config.h.in \
        -o -name '*.pc.in' \) -exec touch {} + 2>/dev/null || true
}

# --- Builds --------------------------------------------------------------

cmake_lib() {
    local src="$1" build="$2"
    shift 2
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DPELORIN_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
        -DZLIB_LIBRARY="/usr/$host/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$host/include" "$@"
}

# compile_lib NAME SRC... : one static archive from plain C/C++ files.
compile_lib() {
    local name="$1" objdir="$work/obj-$1"
    shift
    mkdir -p "$objdir"
    local f objs=() compiler
    for f in "$@"; do
        local o="$objdir/$(basename "${f%.*}").o"
        case "$f" in *.cpp) compiler=$CXX ;; *) compiler=$CC ;; esac
        $compiler $CFLAGS "${INCLUDES[@]}" -c "$f" -o "$o"
        objs+=("$o")
    done
    rm -f "$prefix/lib/lib$name.a"
    $AR rcs "$prefix/lib/lib$name.a" "${objs[@]}"
}

# write_pc NAME VERSION LIBS CFLAGS [REQUIRES]
write_pc() {
    cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for Pelorin.exe
Version: $2
Requires.private: ${5:-}
Libs: -L\${libdir} $3
Cflags: $4
EOF
}

build_libjpeg-turbo() {
    local s="$work/src/libjpeg-turbo" b="$work/b-jpeg"
    cmake_lib "$s" "$b" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
        -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
    # The library alone, without the command-line tools.
    ninja -C "$b" -j 1 jpeg-static
    install -m 644 "$b/libjpeg.a" "$prefix/lib/libjpeg.a"
    install -m 644 "$b/jconfig.h" "$s/jerror.h" "$s/jmorecfg.h" "$s/jpeglib.h" "$prefix/include/"
    write_pc libjpeg 2.1.5 "-ljpeg" "-I\${includedir}"
}

build_libpng1.6() {
    local b="$work/b-png"
    cmake_lib "$work/src/libpng1.6" "$b" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
        -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -DSKIP_INSTALL_PROGRAMS=ON \
        -DSKIP_INSTALL_FILES=OFF
    ninja -C "$b" -j 1 install
    rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/bin"
}

build_giflib() {
    local s="$work/src/giflib"
    INCLUDES=(-I"$s")
    compile_lib gif "$s"/{dgif_lib,egif_lib,gifalloc,gif_err,gif_font,gif_hash,openbsd-reallocarray}.c
    install -m 644 "$s/gif_lib.h" "$prefix/include/"
}

build_libwebp() {
    local b="$work/b-webp"
    cmake_lib "$work/src/libwebp" "$b" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
        -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
        -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=ON \
        -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
    ninja -C "$b" -j 1 install
    rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/bin"
}

build_libdeflate() {
    local s="$work/src/libdeflate"
    INCLUDES=(-I"$s")
    compile_lib deflate "$s"/lib/*.c "$s"/lib/x86/cpu_features.c
    install -m 644 "$s/libdeflate.h" "$prefix/include/"
    write_pc libdeflate 1.14 "-ldeflate" "-I\${includedir}"
}

build_tiff() {
    local b="$work/b-tiff"
    cmake_lib "$work/src/tiff" "$b" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
        -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Dlibdeflate=ON -Djpeg=ON -Dold-jpeg=ON \
        -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dsphinx=OFF \
        -DDeflate_INCLUDE_DIR="$prefix/include" -DDeflate_LIBRARY="$prefix/lib/libdeflate.a" \
        -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
    ninja -C "$b" -j 1 install
    rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/bin"
}

build_freetype() {
    local b="$work/b-freetype"
    # zlib from the system: FreeType's own copy would clash with it when
    # both are linked into the program.
    cmake_lib "$work/src/freetype" "$b" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
        -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
    ninja -C "$b" -j 1 install
    rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/bin" "$prefix/lib/cmake"
}

build_pixman() {
    local b="$work/b-pixman"
    meson setup "$work/src/pixman" "$b" --cross-file "$cross" --prefix "$prefix" \
        --libdir lib --buildtype release --default-library static -Dtests=disabled \
        -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled -Dgnuplot=false -Dtimers=false
    ninja -C "$b" -j 1 install
}

build_cairo() {
    local s="$work/src/cairo"
    # Only the image surface is used (paths rasterised into pixel buffers):
    # no PNG, fonts, PDF, scripts or X.
    (cd "$s" && ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
        --disable-gtk-doc --disable-valgrind --disable-xlib --disable-xcb --disable-qt \
        --disable-quartz --enable-win32=yes --disable-win32-font --disable-png --disable-gl \
        --disable-ft --disable-fc --disable-ps --disable-pdf --disable-svg --disable-script \
        --disable-interpreter --disable-trace --disable-gobject --disable-tee --disable-xml \
        --disable-test-surfaces --disable-symbol-lookup --disable-full-testing \
        CC=$CC CFLAGS="$CFLAGS")
    make -C "$s/src" -j 2 install
    # The headers export their functions from a DLL unless told otherwise.
    sed -i 's|^Cflags: \(.*\)|Cflags: \1 -DCAIRO_WIN32_STATIC_BUILD|' "$prefix"/lib/pkgconfig/cairo*.pc
    # configure adds _FORTIFY_SOURCE, whose checks live in libssp.
    sed -i 's|^Libs: \(.*\)|Libs: \1 -lssp|' "$prefix/lib/pkgconfig/cairo.pc"
}

build_libsdl2() {
    local b="$work/b-sdl2"
    # Pelorin uses SDL's video and events only.
    cmake_lib "$work/src/libsdl2" "$b" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
        -DSDL_TESTS=OFF -DSDL_AUDIO=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
        -DSDL_POWER=OFF -DSDL_RENDER=OFF -DSDL_VULKAN=OFF -DSDL_DIRECTX=OFF -DSDL_JOYSTICK=OFF
    ninja -C "$b" -j 2 install
    rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/share/aclocal" "$prefix/share/licenses/SDL2" \
        "$prefix/bin" "$prefix/lib/cmake" "$prefix/lib/libSDL2main.a"
    # The program's main() reads the wide command line itself: SDL's
    # WinMain, which would take its place under another name, stays out.
    sed -i 's/ -lSDL2main//g; s/ -Dmain=SDL_main//g' "$prefix/lib/pkgconfig/sdl2.pc"
}

# Dear ImGui with the back ends the program uses (SDL2 and OpenGL 3), laid
# out as Debian's libimgui-dev lays it out.
build_imgui() {
    local s="$work/src/imgui" inc="$prefix/include/imgui"
    mkdir -p "$inc/backends"
    INCLUDES=(-I"$s" -I"$prefix/include/SDL2")
    CFLAGS="$CFLAGS -std=c++11" compile_lib imgui "$s"/{imgui,imgui_draw,imgui_tables,imgui_widgets,imgui_demo}.cpp \
        "$s"/misc/cpp/imgui_stdlib.cpp "$s"/backends/imgui_impl_{sdl,opengl3}.cpp
    install -m 644 "$s"/{imgui.h,imconfig.h,imgui_internal.h,imstb_rectpack.h,imstb_textedit.h,imstb_truetype.h} \
        "$s"/misc/cpp/imgui_stdlib.h "$inc/"
    install -m 644 "$s"/backends/imgui_impl_{sdl,opengl3,opengl3_loader}.h "$inc/backends/"
    write_pc imgui 1.86 "-limgui" "-I\${includedir}/imgui" "sdl2"
}

# stb_image is header-only; the program compiles it itself.
install_stb() {
    mkdir -p "$prefix/include/stb"
    install -m 644 /usr/include/stb/stb_image.h "$prefix/include/stb/"
    write_pc stb 0.0 "" "-I\${includedir}/stb"
}

# The licence text that goes into the program's LICENZE.txt: Debian's
# copyright file, else the upstream licence.
install_licence() {
    local s="$work/src/$1" f
    mkdir -p "$prefix/share/licenses"
    for f in "$s/debian/copyright" "$s/COPYING" "$s/LICENSE.txt" "$s/LICENSE" "$s/LICENSE.md"; do
        if [ -f "$f" ]; then
            install -m 644 "$f" "$prefix/share/licenses/$1.txt"
            return
        fi
    done
    echo "no licence file in $s" >&2
    return 1
}

# build LIB: fetch, unpack and build one library, its output in its log.
build() {
    local pkg="$1" ver
    ver=$(awk -v p="$pkg" '$1 == p {print $2}' "$list")
    local start=$SECONDS
    if ! { unpack "$pkg" "$ver" && "build_$pkg" && install_licence "$pkg"; } >>"$logs/$pkg.log" 2>&1; then
        echo "windows-libs: $pkg failed; the end of $logs/$pkg.log:" >&2
        tail -40 "$logs/$pkg.log" >&2
        return 1
    fi
    echo "windows-libs: $pkg $ver built in $((SECONDS - start)) s" >&2
}

# What each library needs built before it.
declare -A NEEDS=([cairo]="pixman" [tiff]="libjpeg-turbo libdeflate" [imgui]="libsdl2")

# build_all LIB...: builds them in this order of preference, at most $jobs
# at once, each as soon as what it needs is built.
build_all() {
    local pending=("$@") running=0 failed=0
    mkdir -p "$work/done"
    while [ ${#pending[@]} -gt 0 ] || [ "$running" -gt 0 ]; do
        local next=() p d ready
        for p in "${pending[@]}"; do
            ready=1
            for d in ${NEEDS[$p]:-}; do
                [ -f "$work/done/$d" ] || ready=0
            done
            if [ "$ready" = 1 ] && [ "$running" -lt "$jobs" ] && [ "$failed" = 0 ]; then
                (build "$p" && touch "$work/done/$p") &
                running=$((running + 1))
            else
                next+=("$p")
            fi
        done
        pending=("${next[@]}")
        if [ "$running" -gt 0 ]; then
            wait -n || failed=1
            running=$((running - 1))
        elif [ ${#pending[@]} -gt 0 ]; then
            failed=1  # nothing runs and nothing can start: a dependency failed
            break
        fi
        if [ "$failed" = 1 ] && [ "$running" = 0 ]; then
            break
        fi
    done
    [ "$failed" = 0 ] || exit 1
}

# Notes meant for the build output, from inside a build's log redirection.
exec 8>&2
start=$SECONDS
while read -r pkg ver; do
    fetch "$pkg" "$ver"
done < <(grep -v '^\s*#' "$list" | awk 'NF')
install_stb
# The longest chains first: SDL2, then pixman and Cairo.
build_all libsdl2 pixman cairo libjpeg-turbo libdeflate tiff libwebp freetype libpng1.6 giflib imgui
rm -rf "$work"
touch "$prefix/.complete"
echo "windows-libs: built in $((SECONDS - start)) s into $prefix" >&2
echo "$prefix"
exit 0
}
