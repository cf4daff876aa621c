#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kelvora {

// Shell folder numbers (CSIDL) of the folders an installation puts its shortcuts in.
inline constexpr int CSIDL_DESKTOP_DIRECTORY = 16;
inline constexpr int CSIDL_START_MENU_PROGRAMS = 2;

// The cleanup script's file name without its extension (".cmd" on Windows, ".sh" elsewhere). An
// installation waits while a script of this name is still in the temporary folder.
inline const QString CLEANUP_SCRIPT_STEM = QStringLiteral("kelvora_uninstall_cleanup");

// What an installation asks of the desktop: its folders, shortcuts, the shell's refresh, starting
// programs and the script that removes a finished uninstaller. Windows has its shell, PowerShell,
// the script host and cmd.exe behind this; elsewhere the freedesktop conventions and sh serve.
class DesktopShell {
  public:
    virtual ~DesktopShell() = default;

    // The shell folder with the CSIDL number; nullopt when the system names none.
    virtual std::optional<QString> shell_folder(int csidl) const = 0;
    // The file name of a shortcut that the user sees as `name` (".lnk", ".desktop").
    virtual QString shortcut_file_name(const QString& name) const = 0;
    // Creates or replaces the shortcut `link` in its existing folder: `target` started in
    // `working_dir` with the argument text `arguments`, described as the application. Throws
    // AppError with the cause when no shortcut exists afterwards.
    virtual void make_shortcut(const QString& link, const QString& target, const QString& working_dir,
                               const QString& arguments) = 0;
    // Tells the shell that its shortcuts changed, so desktop and menus refresh. Never fails.
    virtual void notify_shell() = 0;
    // Starts a program in `working_dir` without waiting for it. Throws AppError when it cannot
    // be started.
    virtual void start_program(const QString& program, const QStringList& arguments,
                               const QString& working_dir) = 0;

    // The cleanup script in the temporary folder. Its file exists while it runs.
    virtual QString cleanup_script_path() const = 0;
    // Writes the cleanup script (replacing an older one) and starts it without waiting. After
    // two seconds, when the uninstaller `program` has ended, the script deletes that file,
    // removes `install_dir` if it is empty, then deletes itself. Throws AppError.
    virtual void start_cleanup_script(const QString& program, const QString& install_dir) = 0;
};

// This system's desktop.
std::unique_ptr<DesktopShell> system_desktop_shell();

}  // namespace kelvora
