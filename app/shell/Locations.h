#pragma once

#include <QString>

namespace kelvora {

// Where the application keeps its files. Every call reads the environment afresh, so a test (or
// the command-line tools) can point the program at its own folders before using it.

// The local application data root: LOCALAPPDATA; where that is unset, the home folder on
// Windows and $XDG_DATA_HOME (else ~/.local/share) elsewhere.
QString local_appdata_root();

QString APP_DIR();
QString LOCAL_DB();
QString SETTINGS_FILE();
QString BACKUP_DIR();
QString LOCAL_AUTH_FILE();
QString UNSAVED_FLAG();
QString PASSWORD_RESET_PENDING_FILE();
// The lock of a program working on LOCAL_DB.
QString RUNNING_LOCK();
// Decrypted database before its integrity check.
QString LOCAL_DB_TMP();
// Snapshot of the open database while a backup is made.
QString BACKUP_WORK_DB();
// The store as this run started from it, and the merge's plain copies.
QString STORE_BASE();
QString MERGE_BASE_DB();
QString MERGE_OTHER_DB();

// First non-empty of OneDriveCommercial, OneDriveConsumer, OneDrive; else ~/OneDrive.
QString detect_onedrive_root();
// "顧客管理" under the OneDrive root.
QString default_onedrive_dir();

}  // namespace kelvora
