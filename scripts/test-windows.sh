#!/usr/bin/env bash
# The Windows stage: cross-builds everything (scripts/build-windows.sh) and runs the tests under
# wine, headless (offscreen platform), in the wine prefix of build-win64, then the installer end to
# end (scripts/test-windows-installer.sh).
#   scripts/test-windows.sh            everything
#   scripts/test-windows.sh --ci       the subset .ci/run runs (see README: Windows)
#   KELVORA_WIN_TESTS=regex            only the CTest tests matching regex
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh

subset=
if [ "${1:-}" = "--ci" ]; then
  subset=$(sed -n 's/^ci_tests=//p' scripts/windows-ci-tests.txt 2>/dev/null || true)
fi
subset=${KELVORA_WIN_TESTS:-$subset}

start=$(date +%s)
scripts/build-windows.sh
built=$(date +%s)

build=build-win64
kelvora_wine_prefix "$PWD/$build/wineprefix"
export QT_QPA_PLATFORM=offscreen
status=0
# One wine server per prefix serves both test programs at once.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${subset:+-R "$subset"} || status=1
WINEPREFIX=$PWD/$build/wineprefix wineserver -k 2>/dev/null || true
tested=$(date +%s)

scripts/test-windows-installer.sh || status=1
echo "Windows stage: build $((built - start)) s, tests $((tested - built)) s, installer $(( $(date +%s) - tested )) s"
exit $status
