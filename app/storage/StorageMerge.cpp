// The close's merge with a store another PC wrote during this run.
#include "storage/Storage.h"

#include "security/Fernet.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "storage/BackupFiles.h"
#include "storage/Database.h"
#include "storage/DbError.h"
#include "storage/EncryptedFile.h"
#include "storage/StoreMerge.h"
#include "storage/StoreMergeDecider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <future>

namespace kelvora {

namespace {

void remove_database(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

}  // namespace

bool Storage::_merge_with_other_store(const QString& current, const QString& password, const AuthRecord& record,
                                      const std::function<void()>& before_asking) {
    const QString base = STORE_BASE();
    if (!merge_decider_ || !QFile::exists(base)) return false;
    const QString other_db = MERGE_OTHER_DB();
    const QString base_db = MERGE_BASE_DB();
    QStringList copied;  // files placed for renumbered customers, removed again on failure
    std::exception_ptr passing;  // a failure of before_asking, which is not the merge's
    try {
        const Fernet fernet = data_fernet(password, record);
        // Both inputs are scratch copies read only by this merge; each core decrypts one.
        std::future<QString> base_read = std::async(std::launch::async, [&] {
            QString fingerprint;
            decrypt_scratch_database(fernet, base, base_db, &fingerprint);
            return fingerprint;
        });
        QString other_fingerprint;
        decrypt_scratch_database(fernet, remote_enc_, other_db, &other_fingerprint);
        const QString base_fingerprint = base_read.get();
        if (other_fingerprint != current) throw AppError(QStringLiteral("OneDrive側の顧客データが読み込み中に変わりました。"));
        // A base that is not what this run started from cannot tell the two PCs' changes apart.
        if (base_fingerprint != remote_start_fingerprint_) {
            remove_database(other_db);
            remove_database(base_db);
            return false;
        }

        std::vector<StoreMerge::FileMove> moves;
        struct Backups {
            QString other, fingerprint, this_pc;
            std::exception_ptr failure;
        };
        std::future<Backups> backups_written;
        std::exception_ptr failed;
        bool declined = false;
        {
            Database merged(other_db);
            // A scratch copy: a crash loses nothing that is not still in the store and the local
            // database, so no journal on disk and no waiting for it; the rollback journal in memory
            // still undoes a failed merge.
            merged.exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON");
            StoreMerge merge(merged, base_db, LOCAL_DB());
            if (before_asking) {
                try {
                    before_asking();
                } catch (...) {
                    passing = std::current_exception();
                    throw;
                }
            }
            const std::optional<std::vector<MergeSide>> choices = merge_decider_->decide(merge.plan());
            if (!choices) {
                merge.detach();
                declined = true;
            } else {
                // Both PCs' versions stay recoverable whichever way the user chose: the other PC's
                // store as it was (its very bytes), then this PC's data, each one more backup,
                // written one after the other (each takes the next free name) while the merge is
                // applied and checked.
                backups_written = std::async(std::launch::async, [&] {
                    Backups written;
                    try {
                        written.other =
                            copy_to_new_backup(remote_enc_, remote_backup_dir_, {}, &written.fingerprint);
                        if (written.fingerprint != current) {
                            // Not the version merged, perhaps caught half-written: the store
                            // itself holds it. Nothing is kept of a merge that will not be written.
                            QFile::remove(written.other);
                            written.other.clear();
                            throw AppError(QStringLiteral("OneDrive側の顧客データが統合中に変わりました。"));
                        }
                        written.this_pc = write_new_backup(fernet, LOCAL_DB(), remote_backup_dir_);
                    } catch (...) {
                        written.failure = std::current_exception();
                    }
                    return written;
                });
                try {
                    moves = merge.apply(*choices);
                    merge.detach();
                    merged.exec("PRAGMA journal_mode = DELETE");
                } catch (...) {
                    failed = std::current_exception();
                }
            }
        }
        // Declined: the two databases go once closed (Windows deletes no open file).
        if (declined) {
            remove_database(other_db);
            remove_database(base_db);
            return false;
        }
        // The one integrity check of the merged database runs while the backup of this PC's data
        // and then the new store are encrypted; the store is replaced only once it has passed.
        std::future<QString> check;
        if (!failed) {
            check = std::async(std::launch::async, [&] {
                Database db(other_db);
                db.exec("PRAGMA mmap_size = 536870912; PRAGMA cache_size = -131072");
                return db.integrity_check();
            });
        }
        // The backups stay whatever became of the merge: each holds a whole version of the data.
        const Backups written = backups_written.get();
        QStringList backups;
        for (const QString& backup : {written.other, written.this_pc})
            if (!backup.isEmpty()) backups << backup;
        _trim_backups(backups);
        if (!failed) failed = written.failure;
        if (failed) std::rethrow_exception(failed);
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
        // The store is checked once more right before it is replaced: the user may have taken
        // their time over the dialog.
        encrypt_file(fernet, other_db, remote_enc_, &remote_start_fingerprint_, [&] {
            if (check.get() != QLatin1String("ok"))
                throw DbError(QStringLiteral("統合したデータベースの整合性チェックに失敗しました。"));
            if (file_fingerprint(remote_enc_) != current)
                throw AppError(QStringLiteral("OneDrive側の顧客データが統合中に変わりました。"));
        });
        for (const StoreMerge::FileMove& move : moves)
            if (!move.keep_source) QFile::remove(remote.filePath(move.from));
    } catch (const std::exception&) {
        for (const QString& file : copied)
            QFile::remove(file);
        remove_database(other_db);
        remove_database(base_db);
        if (passing) std::rethrow_exception(passing);
        return false;
    }
    remove_database(other_db);
    remove_database(base_db);
    return true;
}

}  // namespace kelvora
