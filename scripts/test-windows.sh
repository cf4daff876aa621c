#!/usr/bin/env bash
# The Windows stage: cross-builds everything (scripts/build-windows.sh) and runs the tests under
# wine, headless (offscreen platform), in the wine prefix of build-win64, then the installer end to
# end (scripts/test-windows-installer.sh).
#   scripts/test-windows.sh            everything
#   scripts/test-windows.sh --ci       the subset .ci/run runs (see README: Windows)
#   KELVORA_WIN_TESTS=regex            run only the CTest tests matching regex
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh

# What CI builds and runs under wine: the tests of what differs on Windows (registry, shell,
# data protection, UTF-16 paths and environment, CP932, file replacement, links, ACLs, the
# installer's dialogs), one window test, and the tests that found faults only Windows has; the
# rest runs here without --ci. See README: Windows.
ci_tests="tst_windows_desktop tst_desktop_services tst_data_protection tst_installation_identity
  tst_csv_reader tst_settings tst_path_utils tst_backup_and_sync tst_customer_records
  tst_vendor_tool tst_installer_dialogs tst_business_template_dialog
  tst_store_merge tst_cli_table tst_cli_store_commands tst_cli_import tst_xlsx_reader
  tst_photos_window tst_customer_list_query tst_store_merge_diff"

start=$(date +%s)
subset=
if [ "${1:-}" = "--ci" ]; then
  scripts/build-windows.sh --tests "$(echo $ci_tests)"
  subset="^($(echo $ci_tests | tr ' ' '|'))\$"
else
  scripts/build-windows.sh
fi
subset=${KELVORA_WIN_TESTS:-$subset}
built=$(date +%s)

build=build-win64
kelvora_wine_prefix "$PWD/$build/wineprefix"
export QT_QPA_PLATFORM=offscreen
# CTest runs each test through the bundle's wine-run.sh (its toolchain file names it), which takes
# the prefix and Qt's variables from here: without the font folder the offscreen platform has no
# fonts at all, and texts are measured (and elided) wrongly.
export WINEPREFIX=$PWD/$build/wineprefix
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-$KELVORA_WIN64_FONTDIR}
status=0
# One wine server per prefix serves both test programs at once.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${subset:+-R "$subset"} || status=1
WINEPREFIX=$PWD/$build/wineprefix wineserver -k 2>/dev/null || true
tested=$(date +%s)

scripts/test-windows-installer.sh || status=1
echo "Windows stage: build $((built - start)) s, tests $((tested - built)) s, installer $(( $(date +%s) - tested )) s"
exit $status
