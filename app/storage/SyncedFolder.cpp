/*
 * Builds the paths of every file the program keeps in one synced folder by joining each fixed name
 * onto that folder.
 */
#include "storage/SyncedFolder.h"

#include "shell/FileNames.h"
#include "shell/Locations.h"
#include "shell/Settings.h"

#include <QDir>

namespace kelvora {

SyncedFolder::SyncedFolder(const QString& folder) : dir(folder) {
    const QDir d(folder);
    enc = d.filePath(ENCRYPTED_STORE_NAME);
    legacy_db = d.filePath(LOCAL_DB_NAME);
    auth = d.filePath(AUTH_FILE_NAME);
    lock = d.filePath(LOCK_FILE_NAME);
    backup_dir = d.filePath(SYNCED_BACKUP_DIR_NAME);
}

// default_onedrive_dir() is the fallback the settings lookup returns when onedrive_dir is not set.
SyncedFolder SyncedFolder::from_settings(const Settings& settings) {
    return SyncedFolder(settings.text("onedrive_dir", default_onedrive_dir()));
}

}  // namespace kelvora
