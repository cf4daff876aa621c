#include "storage/SyncedFolder.h"

#include "shell/Locations.h"
#include "shell/Settings.h"

#include <QDir>

namespace kelvora {

SyncedFolder::SyncedFolder(const QString& folder) : dir(folder) {
    const QDir d(folder);
    enc = d.filePath(QStringLiteral("kelvora.enc"));
    legacy_db = d.filePath(QStringLiteral("kelvora.db"));
    auth = d.filePath(QStringLiteral("auth.json"));
    lock = d.filePath(QStringLiteral("使用中.lock"));
    backup_dir = d.filePath(QStringLiteral("バックアップ"));
}

SyncedFolder SyncedFolder::from_settings(const Settings& settings) {
    return SyncedFolder(settings.text("onedrive_dir", default_onedrive_dir()));
}

}  // namespace kelvora
