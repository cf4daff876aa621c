#include "shell/Locations.h"

#include <QDir>

namespace kelvora {

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

QString join(const QString& dir, const QString& name) { return QDir(dir).filePath(name); }

}  // namespace

QString local_appdata_root() {
    if (QString v = env("LOCALAPPDATA"); !v.isEmpty()) return v;
#ifdef Q_OS_WIN
    return QDir::homePath();
#else
    if (QString v = env("XDG_DATA_HOME"); !v.isEmpty()) return v;
    return join(QDir::homePath(), QStringLiteral(".local/share"));
#endif
}

QString APP_DIR() { return join(local_appdata_root(), QStringLiteral("Kelvora")); }
QString LOCAL_DB() { return join(APP_DIR(), QStringLiteral("kelvora.db")); }
QString SETTINGS_FILE() { return join(APP_DIR(), QStringLiteral("settings.json")); }
QString BACKUP_DIR() { return join(APP_DIR(), QStringLiteral("backup")); }
QString LOCAL_AUTH_FILE() { return join(APP_DIR(), QStringLiteral("auth.json")); }
QString UNSAVED_FLAG() { return join(APP_DIR(), QStringLiteral("使用中_未保存.flag")); }
QString PASSWORD_RESET_PENDING_FILE() { return join(APP_DIR(), QStringLiteral("password_reset_pending.json")); }
QString LOCAL_DB_TMP() { return join(APP_DIR(), QStringLiteral("kelvora.tmp")); }
QString BACKUP_WORK_DB() { return join(APP_DIR(), QStringLiteral("backup_work.db")); }

QString detect_onedrive_root() {
    for (const char* name : {"OneDriveCommercial", "OneDriveConsumer", "OneDrive"}) {
        if (QString v = env(name); !v.isEmpty()) return v;
    }
    return join(QDir::homePath(), QStringLiteral("OneDrive"));
}

QString default_onedrive_dir() { return join(detect_onedrive_root(), QStringLiteral("顧客管理")); }

}  // namespace kelvora
