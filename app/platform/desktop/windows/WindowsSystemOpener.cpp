/*
 * Opens a file or folder with its Windows default handler and rethrows the shell's Win32Error as
 * an AppError carrying the system's message.
 */
#include "platform/desktop/windows/WindowsSystemOpener.h"

#include "platform/desktop/windows/Win32Error.h"
#include "platform/desktop/windows/Win32Shell.h"
#include "shell/AppError.h"

#include <QDir>

namespace kelvora {

void WindowsSystemOpener::open_path(const QString& path) {
    try {
        win32::open_with_default(QDir::toNativeSeparators(path).toStdWString());
    } catch (const win32::Win32Error& e) {
        throw AppError(QString::fromStdWString(e.message()));
    }
}

std::unique_ptr<SystemOpener> system_opener() {
    return std::make_unique<WindowsSystemOpener>();
}

}  // namespace kelvora
