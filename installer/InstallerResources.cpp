/*
 * Finds the installer's resource folder lazily. The first resource_path() call either extracts the
 * carried resources into a temporary folder or falls back to the program's own folder, and later
 * calls reuse that choice.
 */
#include "InstallerResources.h"

#include "PayloadArchive.h"
#include "shell/AppError.h"

#include <QDir>
#include <QFileInfo>

namespace kelvora::installer {

InstallerResources::InstallerResources(QString program) : program_(std::move(program)) {}

InstallerResources InstallerResources::in_folder(const QString& folder) {
    InstallerResources resources{QString()};
    // Setting root_ up front means resource_path() never tries to extract.
    resources.root_ = folder;
    return resources;
}

QString InstallerResources::resource_path(const QString& name) {
    if (!root_) {
        auto folder = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("kelvora_setup_XXXXXX")));
        if (!folder->isValid())
            throw AppError(QStringLiteral("一時フォルダを作成できませんでした。\n%1").arg(folder->errorString()));
        // False means the program carries no resources. A damaged bundle throws instead, which
        // leaves root_ unset and removes the half-filled folder along with folder.
        if (extract_resources(program_, folder->path())) {
            root_ = folder->path();
            // Kept so that the temporary folder lives, and is deleted, together with this object.
            extracted_ = std::move(folder);
        } else {
            root_ = QFileInfo(program_).absolutePath();
        }
    }
    return QDir(*root_).filePath(name);
}

}  // namespace kelvora::installer
