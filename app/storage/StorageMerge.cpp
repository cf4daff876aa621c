// The close's merge with a store another PC wrote during this run.
#include "storage/Storage.h"

#include "security/Fernet.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "storage/BackupFiles.h"
#include "storage/EncryptedFile.h"
#include "storage/StoreMerge.h"
#include "storage/StoreMergeDecider.h"

#include <QDir>
#include <QFile>

namespace kelvora {

namespace {

void remove_database(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

}  // namespace

bool Storage::_merge_with_other_store(const QString& current, const QString& password, const AuthRecord& record) {
    const QString base = STORE_BASE();
    if (!merge_decider_ || !QFile::exists(base) || file_fingerprint(base) != remote_start_fingerprint_)
        return false;
    const QString other_db = MERGE_OTHER_DB();
    const QString base_db = MERGE_BASE_DB();
    QStringList copied;  // files placed for renumbered customers, removed again on failure
    try {
        const Fernet fernet = data_fernet(password, record);
        QString other_fingerprint;
        decrypt_database_file(fernet, remote_enc_, other_db, other_db + QStringLiteral(".tmp"), &other_fingerprint);
        if (other_fingerprint != current) throw AppError(QStringLiteral("OneDrive側の顧客データが読み込み中に変わりました。"));
        decrypt_database_file(fernet, base, base_db, base_db + QStringLiteral(".tmp"));

        std::vector<StoreMerge::FileMove> moves;
        std::optional<std::vector<MergeSide>> choices;
        {
            Database merged(other_db);
            merged.exec("PRAGMA foreign_keys = ON");
            StoreMerge merge(merged, base_db, LOCAL_DB());
            choices = merge_decider_->decide(merge.plan());
            if (choices) {
                // Both PCs' versions stay recoverable whichever way the user chose: the other PC's
                // store as it was, then this PC's data, each one more backup.
                const QString other_backup = write_new_backup(fernet, other_db, remote_backup_dir_);
                const QString this_backup = write_new_backup(fernet, LOCAL_DB(), remote_backup_dir_);
                _trim_backups({other_backup, this_backup});

                moves = merge.apply(*choices);
            }
            merge.detach();
            if (choices) merged.exec("PRAGMA journal_mode = DELETE");
        }
        // Declined: the two databases go once closed (Windows deletes no open file).
        if (!choices) {
            remove_database(other_db);
            remove_database(base_db);
            return false;
        }
        // Photo and attachment files of renumbered customers go to their new folders; the old
        // ones are removed only once the store names the new paths.
        const QDir remote(remote_dir_);
        for (const StoreMerge::FileMove& move : moves) {
            const QString from = remote.filePath(move.from);
            const QString to = remote.filePath(move.to);
            if (!QFile::exists(from)) continue;  // a file missing before stays missing
            ensure_folder(QFileInfo(to).absolutePath());
            if (QFile::exists(to) || !QFile::copy(from, to))
                throw file_write_error(to, QStringLiteral("コピーできませんでした"));
            copied << to;
        }
        if (file_fingerprint(remote_enc_) != current)
            throw AppError(QStringLiteral("OneDrive側の顧客データが統合中に変わりました。"));
        encrypt_file(fernet, other_db, remote_enc_);
        remote_start_fingerprint_ = file_fingerprint(remote_enc_);
        for (const StoreMerge::FileMove& move : moves)
            if (!move.keep_source) QFile::remove(remote.filePath(move.from));
    } catch (const std::exception&) {
        for (const QString& file : copied)
            QFile::remove(file);
        remove_database(other_db);
        remove_database(base_db);
        return false;
    }
    remove_database(other_db);
    remove_database(base_db);
    return true;
}

}  // namespace kelvora
