#!/usr/bin/env bash
# Cross-compiles the Windows side of app/platform/desktop (Win32 only, no Qt) with MinGW-w64,
# together with tests/platform/win32/win32_check.cpp, which exercises it, and runs that program
# under wine when wine is installed. The Qt adapters around it are compiled for syntax against this
# system's Qt. Not part of ./test.sh. Needs: g++-mingw-w64-x86-64 (and optionally wine).
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
if ! command -v "$cxx" >/dev/null; then
  echo "MinGW-w64 is missing: sudo apt-get install g++-mingw-w64-x86-64" >&2
  exit 2
fi

out=build-win32
mkdir -p "$out"
windows_sources=(app/platform/desktop/WindowsScripts.cpp app/platform/desktop/windows/Win32*.cpp)

echo "== cross-compiling ${#windows_sources[@]} files and the check program with $cxx"
"$cxx" -std=c++20 -O1 -Wall -Wextra -Wpedantic -Werror -municode -static -Iapp \
  "${windows_sources[@]}" tests/platform/win32/win32_check.cpp \
  -o "$out/win32_check.exe" -ladvapi32 -lshell32 -lcrypt32

echo "== Qt adapters (syntax only, against this system's Qt)"
for adapter in app/platform/desktop/windows/Windows*.cpp; do
  g++ -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -fPIC -Iapp \
    $(pkg-config --cflags Qt6Core) "$adapter"
done

if command -v wine >/dev/null; then
  echo "== running under wine"
  export WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all
  wine "$out/win32_check.exe"
else
  echo "== wine is not installed: $out/win32_check.exe was built but not run"
fi
