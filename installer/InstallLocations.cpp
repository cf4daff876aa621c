/*
 * Works out the folders the installer writes to. It reads environment variables on each call and
 * treats an empty variable as unset. The shell folders prefer what the DesktopShell reports and
 * fall back to paths built from the environment.
 */
#include "InstallLocations.h"

#include "InstallerConstants.h"
#include "platform/desktop/DesktopShell.h"
#include "shell/Locations.h"

#include <QDir>

namespace kelvora::installer {

namespace {

QString env_or(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString home(const QString& relative) {
    return QDir(QDir::homePath()).filePath(relative);
}

}  // namespace

QString install_dir() {
#ifdef _WIN32
    const QString root = env_or("LOCALAPPDATA", home(QStringLiteral("AppData/Local")));
#else
    const QString root = local_appdata_root();
#endif
    // With LOCALAPPDATA set to C:/Users/u/AppData/Local, this gives
    // C:/Users/u/AppData/Local/Programs/Kelvora.
    return QDir(root).filePath(QStringLiteral("Programs/") + INSTALL_DIR_NAME);
}

QString app_data_dir() {
    return APP_DIR();
}

QString _shell_folder(const DesktopShell& shell, int csidl, const QString& fallback) {
    const std::optional<QString> folder = shell.shell_folder(csidl);
    // A shell that names the folder as an empty string is treated like one that names none.
    return folder && !folder->isEmpty() ? *folder : fallback;
}

QString desktop_dir(const DesktopShell& shell) {
    // The fallback is built on every call, even when the shell does name the folder.
    const QString profile = env_or("USERPROFILE", QDir::homePath());
    return _shell_folder(shell, CSIDL_DESKTOP_DIRECTORY, QDir(profile).filePath(QStringLiteral("Desktop")));
}

QString start_menu_dir(const DesktopShell& shell) {
    const QString roaming = env_or("APPDATA", home(QStringLiteral("AppData/Roaming")));
    return _shell_folder(shell, CSIDL_START_MENU_PROGRAMS,
                         QDir(roaming).filePath(QStringLiteral("Microsoft/Windows/Start Menu/Programs")));
}

}  // namespace kelvora::installer
