#pragma once

#include <QString>
#include <QStringList>

namespace kelvora {

// The names of the folders and files the application keeps. The uninstaller deletes by exactly
// these names, so both programs take them from here and stay in step.

// The application data folder, under the local application data root.
inline const QString APP_DIR_NAME = QStringLiteral("Kelvora");
inline const QString SETTINGS_FILE_NAME = QStringLiteral("settings.json");
// The authentication record: the local copy here, the shared copy in the synced folder.
inline const QString AUTH_FILE_NAME = QStringLiteral("auth.json");
// The working database; in a synced folder, the unencrypted database of older versions.
inline const QString LOCAL_DB_NAME = QStringLiteral("kelvora.db");
// SQLite's files beside the working database.
inline const QStringList LOCAL_DB_SIDECAR_SUFFIXES = {QStringLiteral("-wal"), QStringLiteral("-shm")};
inline const QString LOCAL_DB_TMP_NAME = QStringLiteral("kelvora.tmp");
inline const QString BACKUP_WORK_DB_NAME = QStringLiteral("backup_work.db");
inline const QString UNSAVED_FLAG_NAME = QStringLiteral("使用中_未保存.flag");
// Held (an operating-system lock) while a program on this PC works on the working database.
inline const QString RUNNING_LOCK_NAME = QStringLiteral("kelvora.running");
// The encrypted store exactly as this run decrypted it at start-up: the common ancestor when
// another PC wrote the store meanwhile. Kept with the local database after a crash.
inline const QString STORE_BASE_NAME = QStringLiteral("kelvora_start.enc");
// Plain databases present only while a close merges two PCs' changes.
inline const QString MERGE_BASE_DB_NAME = QStringLiteral("merge_base.db");
inline const QString MERGE_OTHER_DB_NAME = QStringLiteral("merge_other.db");
inline const QString PASSWORD_RESET_PENDING_FILE_NAME = QStringLiteral("password_reset_pending.json");
inline const QString INSTALLATION_FILE_NAME = QStringLiteral("installation.json");
inline const QString DATA_PROTECTION_KEY_FILE_NAME = QStringLiteral("data_protection.key");
// Created with the settings; nothing is written into it.
inline const QString LOCAL_BACKUP_DIR_NAME = QStringLiteral("backup");
// The configuration document an installation can be given instead of a template: the user's own.
inline const QString OUTSIDE_CONFIG_FILE_NAME = QStringLiteral("field_config.json");

// The installation's uninstall entry (below HKEY_CURRENT_USER), whose "InstallLocation" names the
// installed program's folder, and that folder's default below the local application data root.
inline const QString UNINSTALL_REGISTRY_KEY =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MURELOKelvora");
inline const QString INSTALL_DIR_RELATIVE = QStringLiteral("Programs/Kelvora");

// The default synced folder inside the OneDrive root, and the root's default inside the home.
inline const QString ONEDRIVE_DIR_NAME = QStringLiteral("OneDrive");
inline const QString SYNCED_DIR_NAME = QStringLiteral("顧客管理");

// In the synced folder.
inline const QString ENCRYPTED_STORE_NAME = QStringLiteral("kelvora.enc");
inline const QString LOCK_FILE_NAME = QStringLiteral("使用中.lock");
inline const QString SYNCED_BACKUP_DIR_NAME = QStringLiteral("バックアップ");
inline const QString PHOTO_DIR_NAME = QStringLiteral("顔写真");
inline const QString ATTACHMENT_DIR_NAME = QStringLiteral("顧客画像");
// What an interrupted replacement of the store or of the shared record leaves behind.
inline const QString ENCRYPTED_STORE_TMP_NAME = ENCRYPTED_STORE_NAME + QStringLiteral(".tmp");
inline const QString AUTH_TMP_FILE_NAME = QStringLiteral("auth.tmp");

}  // namespace kelvora
