#pragma once

#include <QString>

namespace kelvora {
class DesktopShell;
}

namespace kelvora::installer {

// Every call reads the environment afresh.

// "Programs/Kelvora" under LOCALAPPDATA; where that is unset, under the home folder's
// AppData/Local on Windows and the local application data root elsewhere.
QString install_dir();
// The application's own data folder (settings, local authentication copy, working database).
QString app_data_dir();

// The shell folder `csidl`, or `fallback` when the system names none.
QString _shell_folder(const DesktopShell& shell, int csidl, const QString& fallback);
// The desktop; else USERPROFILE/Desktop, else the home folder's Desktop.
QString desktop_dir(const DesktopShell& shell);
// The Start menu's Programs (the applications menu off Windows); else
// APPDATA/Microsoft/Windows/Start Menu/Programs with APPDATA defaulting to the home's AppData/Roaming.
QString start_menu_dir(const DesktopShell& shell);

}  // namespace kelvora::installer
