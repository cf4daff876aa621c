#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the application.
# Without a display, run it as: xvfb-run ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVORA_BUILD_TESTS=OFF -DKELVORA_BUILD_BENCH=OFF
cmake --build build-release --target Kelvora -j"$(nproc)"
exec ./build-release/app/Kelvora "$@"
