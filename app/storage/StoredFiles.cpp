#include "storage/StoredFiles.h"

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
    // The folder itself is no file of a customer.
    if (!is_relative_to(path, remote_dir) || is_relative_to(remote_dir, path)) return std::nullopt;
    return QDir::cleanPath(path);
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
