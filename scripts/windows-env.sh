# Shared by the Windows scripts (sourced): where the library bundle is and its unpacked copy.

# The tarball of MinGW-w64 libraries (Qt, OpenSSL, SQLite, libzip, libxml2 ...).
KELVORA_WIN64_TARBALL=${KELVORA_WIN64_TARBALL:-/work/shared/windows/kelvora-win64-deps.tar.xz}

# Prints the folder of the unpacked bundle, unpacking it first when this tarball (by checksum) has
# not been unpacked into the cache yet. A half-finished unpack is never taken for a finished one.
kelvora_win64_bundle() {
  if [ ! -f "$KELVORA_WIN64_TARBALL" ]; then
    echo "The Windows library bundle is missing: $KELVORA_WIN64_TARBALL (set KELVORA_WIN64_TARBALL)" >&2
    return 1
  fi
  local cache=${KELVORA_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvora}
  local sum
  sum=$(sha256sum "$KELVORA_WIN64_TARBALL" | cut -c1-16)
  local dir=$cache/win64-deps-$sum
  if [ ! -f "$dir/kelvora-win64-deps/mingw64-toolchain.cmake" ]; then
    echo "Unpacking $KELVORA_WIN64_TARBALL into $dir" >&2
    mkdir -p "$cache"
    local tmp
    tmp=$(mktemp -d "$cache/.unpack.XXXXXX")
    tar -C "$tmp" -xJf "$KELVORA_WIN64_TARBALL"
    rm -rf "$dir"
    mv "$tmp" "$dir"
  fi
  printf '%s\n' "$dir/kelvora-win64-deps"
}

# Noto CJK, which the offscreen platform under wine needs for Japanese text (a Windows path).
KELVORA_WIN64_FONTDIR='Z:\usr\share\fonts\opentype\noto'

# Creates the wine prefix DIR once, before programs run in it side by side.
kelvora_wine_prefix() {
  local dir=$1
  if [ ! -f "$dir/system.reg" ]; then
    mkdir -p "$dir"
    WINEPREFIX=$dir WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=d;mshtml=d' wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX=$dir wineserver -w || true
  fi
}

# Runs a Windows program under wine in the prefix $WINEPREFIX without the bundle on the DLL path,
# so that an application folder missing a DLL fails here as it would on Windows. Wine hands QT_*
# variables to Windows programs only as WINEQT_*.
kelvora_wine() {
  local v
  for v in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
    export "WINE$v=${!v}"
  done
  WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d} \
    WINEQT_FORCE_STDERR_LOGGING=1 wine "$@"
}

# Starts Xvfb on a free display with its screen kept as an XWD file in FBDIR; sets DISPLAY and
# KELVORA_XVFB_PID.
kelvora_xvfb() {
  local fbdir=$1 n
  mkdir -p "$fbdir"
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x800x24 -fbdir "$fbdir" -nolisten tcp >/dev/null 2>&1 &
  KELVORA_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on :$n" >&2
  return 1
}

# A host path as wine's Z: drive shows it.
kelvora_windows_path() {
  printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"
}
