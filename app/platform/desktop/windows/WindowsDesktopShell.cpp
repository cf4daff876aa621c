/*
 * Implements the desktop shell on Windows by turning Qt paths into native wide strings and
 * delegating to the win32 layer. Calls that can fail go through translated, which rethrows a
 * Win32Error as an AppError with the same text. Callers above this class therefore only handle
 * AppError.
 */
#include "platform/desktop/windows/WindowsDesktopShell.h"

#include "platform/desktop/windows/Win32Cleanup.h"
#include "platform/desktop/windows/Win32Error.h"
#include "platform/desktop/windows/Win32Shell.h"
#include "platform/desktop/windows/Win32Shortcut.h"
#include "shell/AppError.h"
#include "shell/Constants.h"

#include <QDir>

namespace kelvora {

namespace {

// Backslash separators, because the win32 layer hands paths to Windows as they are.
std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Runs the call and rethrows a Win32Error as an AppError with the same message. Other exceptions
// pass through untouched.
template <typename Call>
void translated(Call&& call) {
    try {
        call();
    } catch (const win32::Win32Error& e) {
        throw AppError(QString::fromStdWString(e.message()));
    }
}

}  // namespace

std::optional<QString> WindowsDesktopShell::shell_folder(int csidl) const {
    const std::wstring folder = win32::shell_folder_path(csidl);
    if (folder.empty()) return std::nullopt;
    // Returned with forward slashes, the separator Qt paths use.
    return QDir::fromNativeSeparators(QString::fromStdWString(folder));
}

QString WindowsDesktopShell::shortcut_file_name(const QString& name) const {
    return name + QStringLiteral(".lnk");
}

void WindowsDesktopShell::make_shortcut(const QString& link, const QString& target, const QString& working_dir,
                                        const QString& arguments) {
    translated([&] {
        // The arguments are command-line text, not a path, so their separators are left as they
        // are. The application name becomes the shortcut's description.
        win32::make_shortcut(native(link), native(target), native(working_dir), arguments.toStdWString(),
                             APP_NAME.toStdWString());
    });
}

void WindowsDesktopShell::notify_shell() {
    win32::notify_assoc_changed();
}

void WindowsDesktopShell::start_program(const QString& program, const QStringList& arguments,
                                        const QString& working_dir) {
    std::vector<std::wstring> args;
    for (const QString& argument : arguments) args.push_back(argument.toStdWString());
    // An empty working_dir stays empty through native, and start_process then starts the child in
    // the current folder.
    translated([&] { win32::start_process(native(program), args, native(working_dir)); });
}

QString WindowsDesktopShell::cleanup_script_path() const {
    // A fixed name in Qt's temporary folder, so each run overwrites the earlier script.
    return QDir(QDir::tempPath()).filePath(CLEANUP_SCRIPT_STEM + QStringLiteral(".cmd"));
}

void WindowsDesktopShell::start_cleanup_script(const QString& program, const QString& install_dir) {
    translated([&] {
        win32::start_cleanup_script(native(cleanup_script_path()), native(program), native(install_dir));
    });
}

std::unique_ptr<DesktopShell> system_desktop_shell() {
    return std::make_unique<WindowsDesktopShell>();
}

}  // namespace kelvora
