// Backups made during a run and restores.
#include "storage/Storage.h"

#include "shell/AppError.h"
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
    // Removes any snapshot and journal left by an earlier call, since each call reuses the same
    // path.
    QFile::remove(snapshot);
    QFile::remove(snapshot + QStringLiteral("-journal"));
    source.backup_to_file(snapshot);
    return snapshot;
}

QString Storage::create_backup_now(const QString& password, const AuthRecord& record) {
    const QString backup = _write_backup_now(password, record);
    // Passing the new backup as kept stops the trim from deleting it even when its time stamp
    // sorts oldest.
    _trim_backups({backup});
    return backup;
}

QString Storage::_write_backup_now(const QString& password, const AuthRecord& record) {
    const QString snapshot = _snapshot_plain_db();
    QString backup;
    try {
        backup = _write_backup(snapshot, password, record);
    } catch (...) {
        // The plain snapshot is removed on failure as well as on success, so no unencrypted copy
        // stays behind.
        QFile::remove(snapshot);
        throw;
    }
    QFile::remove(snapshot);
    return backup;
}

QString Storage::restore_after_safety_backup(const QString& backup_path, const QString& password,
                                             const AuthRecord& record,
                                             const std::function<void(const QString& step)>& on_step) {
    // Tested before the safety backup, so a missing file leaves nothing written.
    if (!QFileInfo(backup_path).isFile()) {
        throw AppError(QStringLiteral("選択したバックアップが見つかりません。\n"
                                      "OneDriveの同期などで移動または削除された可能性があります。\n\n%1")
                           .arg(QFileInfo(backup_path).fileName()));
    }
    if (on_step) on_step(QStringLiteral("現在の状態をバックアップしています…"));
    const QString safety = _write_backup_now(password, record);
    if (on_step) on_step(QStringLiteral("選択したバックアップから復元しています…"));
    // When this throws, the trim below is skipped.
    restore_backup(backup_path, password, record);
    // The safety backup is the only copy of the state before the restore.
    _trim_backups({safety});
    return safety;
}

QList<QFileInfo> Storage::list_backups() {
    ensure_folder(remote_backup_dir_);
    return backup_files(remote_backup_dir_);
}

void Storage::restore_backup(const QString& backup_path, const QString& password, const AuthRecord& record) {
    // Commits and drops the connection before the local database is replaced.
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
    // Reached only after the restored database has opened.
    write_unsaved_flag();
}

}  // namespace kelvora
