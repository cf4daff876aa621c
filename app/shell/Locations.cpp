/*
 * Builds the application's file locations from environment variables, read afresh on every call,
 * so nothing is cached between calls. The local data root comes first and leads to the application
 * folder, which holds the database, settings, locks and merge copies. Separately, the OneDrive
 * root yields the default synced folder.
 */
#include "shell/Locations.h"

#include "shell/FileNames.h"

#include <QDir>

namespace kelvora {

namespace {

// An unset variable gives an empty string, which every caller below treats as absent.
QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// QDir::filePath joins with "/" and returns `name` unchanged when `name` is itself absolute.
QString join(const QString& dir, const QString& name) {
    return QDir(dir).filePath(name);
}

}  // namespace

QString local_appdata_root() {
    // LOCALAPPDATA wins on every platform, so setting it moves every path below:
    // LOCALAPPDATA=/tmp/x gives APP_DIR /tmp/x/Kelvora.
    if (QString v = env("LOCALAPPDATA"); !v.isEmpty()) return v;
#ifdef Q_OS_WIN
    return QDir::homePath();
#else
    if (QString v = env("XDG_DATA_HOME"); !v.isEmpty()) return v;
    return join(QDir::homePath(), QStringLiteral(".local/share"));
#endif
}

QString APP_DIR() {
    return join(local_appdata_root(), APP_DIR_NAME);
}
QString LOCAL_DB() {
    return join(APP_DIR(), LOCAL_DB_NAME);
}
QString SETTINGS_FILE() {
    return join(APP_DIR(), SETTINGS_FILE_NAME);
}
QString BACKUP_DIR() {
    return join(APP_DIR(), LOCAL_BACKUP_DIR_NAME);
}
QString LOCAL_AUTH_FILE() {
    return join(APP_DIR(), AUTH_FILE_NAME);
}
QString UNSAVED_FLAG() {
    return join(APP_DIR(), UNSAVED_FLAG_NAME);
}
QString PASSWORD_RESET_PENDING_FILE() {
    return join(APP_DIR(), PASSWORD_RESET_PENDING_FILE_NAME);
}
QString RUNNING_LOCK() {
    return join(APP_DIR(), RUNNING_LOCK_NAME);
}

QString LOCAL_DB_TMP() {
    return join(APP_DIR(), LOCAL_DB_TMP_NAME);
}
QString BACKUP_WORK_DB() {
    return join(APP_DIR(), BACKUP_WORK_DB_NAME);
}
QString STORE_BASE() {
    return join(APP_DIR(), STORE_BASE_NAME);
}
QString MERGE_BASE_DB() {
    return join(APP_DIR(), MERGE_BASE_DB_NAME);
}
QString MERGE_OTHER_DB() {
    return join(APP_DIR(), MERGE_OTHER_DB_NAME);
}

QString detect_onedrive_root() {
    // Checked in this order, so a commercial root wins when several are set; a variable set to
    // empty counts as unset.
    for (const char* name : {"OneDriveCommercial", "OneDriveConsumer", "OneDrive"}) {
        if (QString v = env(name); !v.isEmpty()) return v;
    }
    return join(QDir::homePath(), ONEDRIVE_DIR_NAME);
}

QString default_onedrive_dir() {
    return join(detect_onedrive_root(), SYNCED_DIR_NAME);
}

}  // namespace kelvora
