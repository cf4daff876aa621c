#pragma once

#include <QString>
#include <QStringList>

namespace kelvora {
class DesktopShell;
}

namespace kelvora::installer {

// Where the shortcuts of this and of earlier versions live.
struct ShortcutPaths {
    QString desktop_app;
    QString menu_app;
    QString menu_uninstall;
    // Left by earlier versions: desktop, Start menu, Start menu uninstall.
    QStringList legacy;

    QStringList all() const { return QStringList{desktop_app, menu_app, menu_uninstall} + legacy; }
};
ShortcutPaths shortcut_paths(const DesktopShell& shell);

// Creates the link's folder when needed and the shortcut. Throws AppError with the cause.
void make_shortcut(DesktopShell& shell, const QString& link, const QString& target, const QString& working_dir,
                   const QString& arguments = {});
// Deletes the shortcut file if it exists; failures are passed over.
void remove_shortcut(const QString& path);
// Lets desktop and menus refresh; failures are passed over.
void notify_shell(DesktopShell& shell);

}  // namespace kelvora::installer
