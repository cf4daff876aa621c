#!/usr/bin/env bash
# Cross-builds Kelvora for Windows x86_64 with MinGW-w64 against the library bundle in
# /work/shared/windows (or KELVORA_WIN64_BUNDLE) and lays out the application folder the installer
# carries:
#   build-win64/Kelvora/        Kelvora.exe with only the DLLs its imports reach,
#                               platforms/qwindows.dll, styles/, imageformats/ and
#                               translations/qtbase_ja.qm
#   build-win64/Kelvora_Setup/  Kelvora_Setup.exe, whose payload is that folder, with its DLLs
#   build-win64/tools/bin/      kelvora-cli.exe and kelvora-vendor.exe with their DLLs (the vendor's
#                               tool is not for customers, so neither goes into the payload)
# The bundle is unpacked once into ~/.cache/kelvora (KELVORA_WIN64_CACHE), keyed by its checksum.
#   scripts/build-windows.sh                       everything, with every test
#   scripts/build-windows.sh --tests "tst_a tst_b"   only these tests
#   scripts/build-windows.sh --no-tests
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
source scripts/windows-env.sh

tests=ON
test_targets=
case "${1:-}" in
  --no-tests) tests=OFF ;;
  --tests) test_targets=$2 ;;
esac

if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

deps=$(kelvora_win64_bundle)
build=build-win64
appdir=$build/Kelvora

# Release without sanitizers (the Linux stage runs those) and without debug information, which
# makes MinGW's objects large and slow to link. -O1: on the shared 2-core CI machine -O2 compiles
# about half again as long for little gain in a program that waits on its user. Benchmarks are
# Linux-only.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$deps/mingw64-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DKELVORA_BUILD_TESTS=$tests -DKELVORA_BUILD_BENCH=OFF \
  -DKELVORA_INSTALLER_PAYLOAD_DIR="$PWD/$appdir" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run-build.sh;$deps;$PWD/$build/wineprefix"
cmake --build "$build" -j"$(nproc)" --target Kelvora kelvora-cli kelvora-vendor \
  $([ "$tests" = ON ] && echo kelvora_window_driver)

# Copies into FOLDER every bundle DLL that the programs and plugins in it import, directly or
# through another such DLL (a walk of `objdump -p`). Other imports are Windows' own DLLs.
with_imports() {
  local folder=$1 file dll
  local -A seen=()
  local queue=("$folder"/*.exe "$folder"/*/*.dll)
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
      [ -n "${seen[${dll,,}]:-}" ] && continue
      seen[${dll,,}]=1
      if [ -f "$deps/bin/$dll" ]; then
        cp "$deps/bin/$dll" "$folder/"
        queue+=("$folder/$dll")
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: \(.*\)$/\1/p')
  done
}

# The application folder: the programs, the plugins Qt loads by name, Qt's Japanese texts, and
# the DLLs all of them import.
rm -rf "$appdir"
mkdir -p "$appdir/platforms" "$appdir/styles" "$appdir/imageformats" "$appdir/translations"
cp "$build/app/Kelvora.exe" "$appdir/"
cp "$deps/plugins/platforms/qwindows.dll" "$appdir/platforms/"
cp "$deps/plugins/styles/qwindowsvistastyle.dll" "$appdir/styles/"
# The photo formats customers bring (JPEG, GIF, WebP) and icons; PNG is built into Qt6Gui.
for plugin in qjpeg qgif qwebp qico; do
  cp "$deps/plugins/imageformats/$plugin.dll" "$appdir/imageformats/"
done
cp /usr/share/qt6/translations/qtbase_ja.qm "$appdir/translations/"

with_imports "$appdir"

rm -rf "$build/tools/bin"
mkdir -p "$build/tools/bin"
cp "$build/tools/kelvora-cli/kelvora-cli.exe" "$build/tools/kelvora-vendor/kelvora-vendor.exe" "$build/tools/bin/"
with_imports "$build/tools/bin"

kelvora_wine_prefix "$PWD/$build/wineprefix"
# The installer bundles the folder just laid out; its build step does not see a changed folder.
rm -f "$build/installer/Kelvora_Setup.exe"
cmake --build "$build" -j"$(nproc)" --target installer
# The bundle has Qt as DLLs only, so the installer, a Qt program itself, is handed out as a
# folder: Kelvora_Setup.exe with the DLLs and the platform plugin it needs.
rm -rf "$build/Kelvora_Setup"
mkdir -p "$build/Kelvora_Setup/platforms"
cp "$build/installer/Kelvora_Setup.exe" "$build/Kelvora_Setup/"
cp "$deps/plugins/platforms/qwindows.dll" "$build/Kelvora_Setup/platforms/"
with_imports "$build/Kelvora_Setup"
if [ -n "$test_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build "$build" -j"$(nproc)" --target $test_targets
elif [ "$tests" = ON ]; then
  cmake --build "$build" -j"$(nproc)"
fi

echo "Application folder: $appdir ($(du -sh "$appdir" | cut -f1))"
ls -1 "$appdir" "$appdir"/*/
echo "Installer: $build/Kelvora_Setup/Kelvora_Setup.exe ($(stat -c %s "$build/Kelvora_Setup/Kelvora_Setup.exe") bytes;" \
  "with its DLLs $(du -sh "$build/Kelvora_Setup" | cut -f1))"
