#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need, only when some are
# missing. Sourced by run.sh and test.sh.

KELVORA_PACKAGES=(
  g++ cmake ninja-build pkg-config lld
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n fonts-noto-cjk
  libsqlite3-dev sqlite3 libssl-dev openssl nlohmann-json3-dev libzip-dev libxml2-dev
  libbenchmark-dev
  python3 python3-cryptography python3-openpyxl
  xvfb xauth
  # The Windows stage (scripts/build-windows.sh, scripts/test-windows.sh): MinGW-w64, Qt's host tools
  # for the cross-build, Qt's Japanese translation for the Windows program, wine.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  qt6-base-dev-tools qt6-translations-l10n wine wine64
)

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "${KELVORA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
}
