/*
 * Names, titles and identifiers shared by installing and uninstalling, with the executable names
 * chosen by platform.
 */
#pragma once

#include "shell/Constants.h"
#include "shell/FileNames.h"

#include <QString>
#include <QStringList>

namespace kelvora::installer {

inline const QString VERSION = APP_VERSION;
inline const QString PUBLISHER = QStringLiteral("MURELO");

#ifdef _WIN32
inline const QString APP_EXE_NAME = QStringLiteral("Kelvora.exe");
// The name the installer's own copy takes inside the install folder, where it serves as the
// uninstaller.
inline const QString SETUP_COPY_NAME = QStringLiteral("Kelvora_Uninstall.exe");
#else
inline const QString APP_EXE_NAME = QStringLiteral("Kelvora");
inline const QString SETUP_COPY_NAME = QStringLiteral("Kelvora_Uninstall");
#endif

// The program folder inside the installer's resources, and the install folder's name.
inline const QString PAYLOAD_NAME = QStringLiteral("payload/Kelvora");
// Appended to "Programs/" by install_dir().
inline const QString INSTALL_DIR_NAME = QStringLiteral("Kelvora");

// Below HKEY_CURRENT_USER.
inline const QString UNINSTALL_KEY = UNINSTALL_REGISTRY_KEY;
inline const QStringList OLD_UNINSTALL_KEYS = {
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PLAVEXKelvora")};

// Shortcut names as the user sees them; the system adds its file extension.
inline const QString SHORTCUT_NAME = APP_NAME;
inline const QString UNINSTALL_SHORTCUT_NAME = APP_NAME + QStringLiteral("のアンインストール");
inline const QString LEGACY_SHORTCUT_NAME = QStringLiteral("顧客管理システム");
inline const QString LEGACY_UNINSTALL_SHORTCUT_NAME = QStringLiteral("顧客管理システムのアンインストール");

// Both what wants_uninstall() looks for after the program name and the argument that the uninstall
// shortcut passes.
inline const QString UNINSTALL_SWITCH = QStringLiteral("--uninstall");

// The title of the install question asked by run_install_mode().
inline const QString SETUP_TITLE = QStringLiteral("顧客管理システム セットアップ");
inline const QString UNINSTALL_WINDOW_TITLE = APP_NAME + QStringLiteral(" - アンインストール");

}  // namespace kelvora::installer
