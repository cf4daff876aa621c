#!/usr/bin/env bash
# Starts the Windows build's Kelvora.exe from its application folder under wine, with the windows
# platform on a virtual display (Xvfb), in a private wine prefix: the first start shows the
# template chooser, then the main window. The window driver (tests/installer/driver) clicks
# through after a pause, and the real screen is saved as PNG in build-win64/screens/:
#   template-chooser.png, password-mode.png, main-window.png
# Needs scripts/build-windows.sh first. Wine draws the Japanese text with the host's fonts
# (fonts-noto-cjk) through fontconfig.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh

build=$PWD/build-win64
app=$build/Kelvora
driver=$build/tests/installer/plugins
out=$build/screens
if [ ! -f "$app/Kelvora.exe" ] || [ ! -d "$driver/generic" ]; then
  echo "Build first: scripts/build-windows.sh" >&2
  exit 2
fi
rm -rf "$out" "$build/wineprefix-window"
mkdir -p "$out/rules"
export WINEPREFIX=$build/wineprefix-window
kelvora_wine_prefix "$WINEPREFIX"

printf '%s\n' "業種テンプレートの選択	wait:6000	click:このテンプレートで開始" \
  "kelvora::PasswordModeDialog	wait:4000	click:パスワードなしで使用する" \
  "kelvora::App	wait:6000	close" >"$out/rules/Kelvora.rules"
export KELVORA_DRIVER_RULES=$out/rules KELVORA_DRIVER_REPORT=$out/report.tsv
export QT_PLUGIN_PATH=$driver QT_QPA_GENERIC_PLUGINS=kelvoradriver

kelvora_xvfb "$out/fb"
trap 'kill "$KELVORA_XVFB_PID" 2>/dev/null || true' EXIT
(cd "$app" && kelvora_wine ./Kelvora.exe >"$out/Kelvora.log" 2>&1) &
program=$!

# Saves the screen as NAME.png once the window with KEY has been shown for a moment.
shot() {
  local key=$1 name=$2
  for _ in $(seq 600); do
    if grep -q "	$key	" "$out/report.tsv" 2>/dev/null; then
      sleep 2.5
      python3 scripts/xwd-to-png.py "$out/fb/Xvfb_screen0" "$out/$name.png"
      echo "$out/$name.png"
      return 0
    fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.2
  done
  echo "The window $key was not shown; see $out/Kelvora.log and $out/report.tsv" >&2
  return 1
}
status=0
shot kelvora::BusinessTemplateDialog template-chooser || status=1
shot kelvora::PasswordModeDialog password-mode || status=1
shot kelvora::App main-window || status=1
timeout 120 tail --pid="$program" -f /dev/null || status=1
# Under wine the ended program's exit code is not always its own (wineserver may kill the last
# threads), so it is shown rather than judged.
wait "$program" || echo "Kelvora.exe ended with $?"
cat "$out/report.tsv" 2>/dev/null || true
exit $status
