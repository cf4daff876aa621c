// Backups made during a run and restores.
#include "storage/Storage.h"

#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/Locations.h"
#include "storage/BackupFiles.h"

#include <QDir>
#include <QFile>

namespace kelvora {

QString Storage::_snapshot_plain_db() {
    Database& source = db();
    const QString snapshot = BACKUP_WORK_DB();
    QFile::remove(snapshot);
    QFile::remove(snapshot + QStringLiteral("-journal"));
    source.backup_to_file(snapshot);
    return snapshot;
}

QString Storage::create_backup_now(const QString& password, const AuthRecord& record) {
    ensure_folder(remote_backup_dir_);
    const QString snapshot = _snapshot_plain_db();
    const QString backup = QDir(remote_backup_dir_).filePath(backup_file_name(Clock::current().now()));
    try {
        _encrypt_file(snapshot, backup, password, record);
    } catch (...) {
        QFile::remove(snapshot);
        throw;
    }
    QFile::remove(snapshot);
    _trim_backups();
    return backup;
}

QList<QFileInfo> Storage::list_backups() {
    ensure_folder(remote_backup_dir_);
    return backup_files(remote_backup_dir_);
}

void Storage::restore_backup(const QString& backup_path, const QString& password, const AuthRecord& record) {
    close();
    try {
        _decrypt_to_local(backup_path, password, record);
        open();
    } catch (...) {
        // The working database is untouched unless the new one was already in place; either way
        // the user keeps a database to work on.
        if (!conn_ && QFile::exists(LOCAL_DB())) {
            try {
                open();
            } catch (const std::exception&) {
                conn_.reset();
            }
        }
        throw;
    }
    write_unsaved_flag();
}

}  // namespace kelvora
