#!/usr/bin/env bash
# Kelvora_Setup.exe end to end under wine, in a fresh private wine prefix, on a virtual display
# with the windows platform: install, the installed program's first start to the main window,
# then uninstall with both options; checks what each step leaves behind. The window driver
# (tests/installer/driver) answers every window. Needs scripts/build-windows.sh first.
#   scripts/test-windows-installer.sh [--keep]     (--keep: leave the prefix for a look)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh
# The programs show real windows on the virtual display, whatever the tests before chose.
unset QT_QPA_PLATFORM

build=$PWD/build-win64
setup_dir=$build/Kelvora_Setup
work=$build/installer-e2e
if [ ! -f "$setup_dir/Kelvora_Setup.exe" ] || [ ! -d "$build/tests/installer/plugins/generic" ]; then
  echo "Build first: scripts/build-windows.sh" >&2
  exit 2
fi
rm -rf "$work"
mkdir -p "$work/rules"
export WINEPREFIX=$work/prefix
kelvora_wine_prefix "$WINEPREFIX"

user_dir=$WINEPREFIX/drive_c/users/$(id -un)
local_dir=$user_dir/AppData/Local
install=$local_dir/Programs/Kelvora
synced=$user_dir/OneDrive/顧客管理

export -f kelvora_wine
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    failures=$((failures + 1))
  fi
}
reported() { grep -q "$1" "$work/report.tsv"; }
# The uninstall key's values as wine keeps them in user.reg (other than ASCII as \xNNNN), which
# the wine server writes when it ends. (`wine reg query` prints Japanese as "?".)
uninstall_values() {
  awk 'index($0, "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\MURELOKelvora]") == 1 { f = 1; next }
       /^\[/ { f = 0 } f' "$WINEPREFIX/user.reg"
}
# Runs a Windows program and waits for it and everything it started (the installed program, the
# cleanup script) to end.
run() {
  local name=$1
  shift
  (cd "$work" && timeout 300 bash -c '"$@"' _ "$@") >"$work/$name.log" 2>&1
  local status=$?
  timeout 180 env WINEPREFIX="$WINEPREFIX" wineserver -w
  return $status
}

printf '%s\n' "顧客管理システム セットアップ	click:はい" \
  "インストール完了（ショートカット警告）	click:OK" \
  "インストール完了	click:はい" >"$work/rules/Kelvora_Setup.rules"
printf '%s\n' "業種テンプレートの選択	click:このテンプレートで開始" \
  "kelvora::PasswordModeDialog	click:パスワードなしで使用する" \
  "kelvora::App	close" >"$work/rules/Kelvora.rules"
printf '%s\n' "kelvora::installer::UninstallOptionsDialog	click:顧客データ・バックアップ・写真・資料も完全に削除する	click:アンインストール" \
  "顧客データ完全削除の確認	click:はい" \
  "MURELO 顧客管理	click:OK" >"$work/rules/Kelvora_Uninstall.rules"
# As Windows paths: the installed program starts in C:, where "/work/..." would mean C:\work.
export KELVORA_DRIVER_RULES=$(kelvora_windows_path "$work/rules")
export KELVORA_DRIVER_REPORT=$(kelvora_windows_path "$work/report.tsv")
export QT_PLUGIN_PATH=$(kelvora_windows_path "$build/tests/installer/plugins") QT_QPA_GENERIC_PLUGINS=kelvoradriver

kelvora_xvfb "$work/fb"
trap 'kill "$KELVORA_XVFB_PID" 2>/dev/null || true' EXIT

echo "== install (and the installed program's first start)"
run setup kelvora_wine "$setup_dir/Kelvora_Setup.exe"
check "the installer ended with 0" test $? -eq 0
check "Kelvora.exe installed under %LOCALAPPDATA%\\Programs\\Kelvora" test -f "$install/Kelvora.exe"
check "Kelvora_Uninstall.exe beside it" test -f "$install/Kelvora_Uninstall.exe"
check "its runtime folder: Qt6Widgets.dll, platforms\\qwindows.dll, translations\\qtbase_ja.qm" \
  test -f "$install/Qt6Widgets.dll" -a -f "$install/platforms/qwindows.dll" -a -f "$install/translations/qtbase_ja.qm"
uninstall_values >"$work/registry.txt"
check "uninstall entry in HKCU with DisplayName \"MURELO 顧客管理\"" \
  grep -qF '"DisplayName"="MURELO \x9867\x5ba2\x7ba1\x7406"' "$work/registry.txt"
check "uninstall entry's UninstallString names Kelvora_Uninstall.exe --uninstall" \
  grep -qF 'Programs\\Kelvora\\Kelvora_Uninstall.exe\" --uninstall' "$work/registry.txt"
# Wine has neither PowerShell nor a working shell link object: either the shortcuts exist or the
# installer said which ones it could not make.
if reported "インストール完了（ショートカット警告）	driven"; then
  echo "note  shortcuts could not be made here; the installer's warning listed them"
  check "no half-made shortcut" test -z "$(find "$user_dir" -name '*MURELO*' 2>/dev/null)"
else
  check "desktop shortcut" test -f "$user_dir/Desktop/MURELO 顧客管理.lnk"
fi
check "the installer asked, then reported completion" \
  bash -c "grep -q '顧客管理システム セットアップ	driven' '$work/report.tsv' && grep -q 'QMessageBox	インストール完了	driven' '$work/report.tsv'"
check "the installed program reached the template chooser" reported "kelvora::BusinessTemplateDialog	業種テンプレートの選択	driven"
check "... and the main window" reported "kelvora::App	MURELO 顧客管理 Ver.2.7.39	driven"
check "the program wrote its store to the synced folder" test -f "$synced/kelvora.enc" -a -f "$synced/auth.json"
check "... and its settings to %LOCALAPPDATA%\\Kelvora" test -f "$local_dir/Kelvora/settings.json"
printf 'mine' >"$synced/自分のメモ.txt"

echo "== uninstall with both options"
run uninstall kelvora_wine "$install/Kelvora_Uninstall.exe" --uninstall
check "the uninstaller ended with 0" test $? -eq 0
check "the uninstaller asked for the options and confirmed" \
  bash -c "grep -q 'UninstallOptionsDialog.*driven' '$work/report.tsv' && grep -q '顧客データ完全削除の確認	driven' '$work/report.tsv'"
check "the cleanup script deleted the uninstaller" test ! -e "$install/Kelvora_Uninstall.exe"
# ... and, once the uninstaller had ended, the Qt and runtime DLLs it held while it ran.
check "program folder removed" test ! -e "$install"
[ -e "$install" ] && find "$install" -type f | sed "s|^$install/|      left: |"
check "uninstall entry removed" test -z "$(uninstall_values)" -a "$(grep -c 'MURELOKelvora\]' "$WINEPREFIX/user.reg")" -eq 0
check "%LOCALAPPDATA%\\Kelvora removed" test ! -e "$local_dir/Kelvora"
check "no shortcut left" test -z "$(find "$user_dir" -name '*MURELO*' 2>/dev/null)"
check "the synced folder keeps only the user's own file" \
  test "$(cd "$synced" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')" = "./自分のメモ.txt "
check "no cleanup script left in %TEMP%" test -z "$(find "$local_dir/Temp" -name 'kelvora_uninstall_cleanup*' 2>/dev/null)"
check "no window was unexpected" bash -c "! grep -q '	unexpected$' '$work/report.tsv'"

echo "-- windows seen:"
cat "$work/report.tsv"
[ "${1:-}" = "--keep" ] || rm -rf "$WINEPREFIX"
if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed; logs in $work" >&2
  exit 1
fi
echo "installer end to end: all checks passed"
