/*
 * Works out where the application's shortcuts live and creates, deletes and announces them through
 * DesktopShell. Shortcut file names come from the shell, and each shortcut's folder is created
 * before it is written. Deleting and announcing ignore failures, so uninstallation goes on past
 * them.
 */
#include "Shortcuts.h"

#include "InstallLocations.h"
#include "InstallerConstants.h"
#include "platform/desktop/DesktopShell.h"
#include "shell/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvora::installer {

ShortcutPaths shortcut_paths(const DesktopShell& shell) {
    const QDir desktop(desktop_dir(shell));
    const QDir menu(start_menu_dir(shell));
    // The shell supplies the platform's shortcut file name for each display name.
    const auto link = [&](const QDir& folder, const QString& name) {
        return folder.filePath(shell.shortcut_file_name(name));
    };
    return {link(desktop, SHORTCUT_NAME),
            link(menu, SHORTCUT_NAME),
            link(menu, UNINSTALL_SHORTCUT_NAME),
            {link(desktop, LEGACY_SHORTCUT_NAME), link(menu, LEGACY_SHORTCUT_NAME),
             link(menu, LEGACY_UNINSTALL_SHORTCUT_NAME)}};
}

void make_shortcut(DesktopShell& shell, const QString& link, const QString& target, const QString& working_dir,
                   const QString& arguments) {
    const QString folder = QFileInfo(link).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("フォルダを作成できませんでした: %1").arg(QDir::toNativeSeparators(folder)));
    shell.make_shortcut(link, target, working_dir, arguments);
}

void remove_shortcut(const QString& path) {
    // The result is ignored; a missing file is simply not there afterwards.
    QFile::remove(path);
}

void notify_shell(DesktopShell& shell) {
    try {
        shell.notify_shell();
    } catch (const std::exception&) {
        // A desktop that does not refresh at once still shows the change later.
    }
}

}  // namespace kelvora::installer
