#!/usr/bin/env bash
# How the Windows build runs its own programs (CMAKE_CROSSCOMPILING_EMULATOR: build steps and
# CTest): under wine with the bundle's DLLs, in the wine prefix of the build folder.
#   wine-run-build.sh BUNDLE WINEPREFIX program.exe [args]
set -eu
bundle=$1 prefix=$2
shift 2
export WINEPREFIX=$prefix
# The offscreen platform finds no fonts of its own under wine.
: "${QT_QPA_FONTDIR:=Z:\\usr\\share\\fonts\\opentype\\noto}"
export QT_QPA_FONTDIR
exec "$bundle/wine-run.sh" "$@"
