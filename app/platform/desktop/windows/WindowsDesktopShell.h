#pragma once

#include "platform/desktop/DesktopShell.h"

namespace kelvora {

// The Windows shell: SHGetFolderPathW, .lnk shortcuts through PowerShell or the script host,
// SHChangeNotify, and the cleanup batch file run by cmd.exe.
class WindowsDesktopShell : public DesktopShell {
  public:
    std::optional<QString> shell_folder(int csidl) const override;
    QString shortcut_file_name(const QString& name) const override;
    void make_shortcut(const QString& link, const QString& target, const QString& working_dir,
                       const QString& arguments) override;
    void notify_shell() override;
    void start_program(const QString& program, const QStringList& arguments, const QString& working_dir) override;
    QString cleanup_script_path() const override;
    void start_cleanup_script(const QString& program, const QString& install_dir) override;
};

}  // namespace kelvora
