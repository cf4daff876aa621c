#pragma once

#include "platform/desktop/DesktopShell.h"

namespace kelvora {

// The desktop of Linux and other freedesktop systems: shortcuts are desktop entries, in the XDG
// desktop folder and in the user's applications menu; the cleanup script is run by sh.
class LinuxDesktopShell : public DesktopShell {
  public:
    std::optional<QString> shell_folder(int csidl) const override;
    QString shortcut_file_name(const QString& name) const override;
    void make_shortcut(const QString& link, const QString& target, const QString& working_dir,
                       const QString& arguments) override;
    // Refreshes the desktop database of the applications menu when update-desktop-database exists.
    void notify_shell() override;
    void start_program(const QString& program, const QStringList& arguments, const QString& working_dir) override;
    QString cleanup_script_path() const override;
    void start_cleanup_script(const QString& program, const QString& install_dir) override;
};

}  // namespace kelvora
