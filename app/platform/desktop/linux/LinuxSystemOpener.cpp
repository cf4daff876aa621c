#include "platform/desktop/linux/LinuxSystemOpener.h"

#include "shell/AppError.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace kelvora {

void LinuxSystemOpener::open_path(const QString& path) {
    // The desktop gives no reason, only whether a handler was started.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        throw AppError(QStringLiteral("既定のアプリケーションを起動できませんでした。\n%1")
                           .arg(QDir::toNativeSeparators(path)));
    }
}

std::unique_ptr<SystemOpener> system_opener() {
    return std::make_unique<LinuxSystemOpener>();
}

}  // namespace kelvora
