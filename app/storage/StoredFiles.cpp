#include "storage/StoredFiles.h"

#include "shell/FileNames.h"
#include "shell/PathUtils.h"

#include <QDir>
#include <QFileInfo>

namespace kelvora {

std::optional<QString> resolve_stored_path(const QString& remote_dir, const QString& stored) {
    if (stored.isEmpty() || remote_dir.isEmpty()) return std::nullopt;
    // Backslashes count as separators too, so "..\\x" written on Windows is caught on any system.
    const QStringList parts = QString(stored).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral(".."))) return std::nullopt;
    const QString path = QFileInfo(stored).isAbsolute() ? stored : QDir(remote_dir).filePath(stored);
    // Only the photo and attachment folders hold customers' files: a damaged row naming the store,
    // the authentication record, the lock or a backup must not get them opened or deleted.
    for (const QString& folder : {PHOTO_DIR_NAME, ATTACHMENT_DIR_NAME}) {
        const QString base = QDir(remote_dir).filePath(folder);
        // The folder itself is no file of a customer.
        if (is_relative_to(path, base) && !is_relative_to(base, path)) return QDir::cleanPath(path);
    }
    return std::nullopt;
}

QString profile_photo_column(int slot) {
    switch (slot) {
        case 2:
            return QStringLiteral("profile_photo2");
        case 3:
            return QStringLiteral("profile_photo3");
        case 4:
            return QStringLiteral("profile_photo4");
        default:
            return QStringLiteral("profile_photo");
    }
}

std::optional<QString> profile_photo_path(const QString& remote_dir, const CustomerRow& row, int slot) {
    return resolve_stored_path(remote_dir, row.text(profile_photo_column(slot)));
}

}  // namespace kelvora
