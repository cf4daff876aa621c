#pragma once

#include <QString>

namespace kelvora {

class Settings;

// The files the program keeps in a synced folder.
struct SyncedFolder {
    explicit SyncedFolder(const QString& folder);
    // The folder the settings name (onedrive_dir, else the default synced folder).
    static SyncedFolder from_settings(const Settings& settings);

    QString dir;
    QString enc;         // "kelvora.enc", the encrypted store
    QString legacy_db;   // "kelvora.db" of older versions
    QString auth;        // "auth.json", the shared copy of the authentication record
    QString lock;        // "使用中.lock"
    QString backup_dir;  // "バックアップ"
};

}  // namespace kelvora
