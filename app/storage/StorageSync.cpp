// The encrypted store in the synced folder: synchronisation at start-up and the save at close.
#include "storage/Storage.h"

#include "security/Fernet.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "shell/ReplacingFile.h"
#include "shell/Settings.h"
#include "shell/UserDialogs.h"
#include "storage/BackupFiles.h"
#include "storage/CustomerSearchIndex.h"
#include "storage/DbError.h"
#include "storage/EncryptedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <future>
#include <optional>

namespace kelvora {

namespace {

void remove_sidecars(const QString& database) {
    QFile::remove(database + QStringLiteral("-wal"));
    QFile::remove(database + QStringLiteral("-shm"));
}

void write_text(const QString& path, const QString& text) {
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        throw file_write_error(path, file.errorString());
    }
}

bool same_file(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Copies the bytes of `source` into `out`, which the caller commits.
void copy_bytes(const QString& source, ReplacingFile& out) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw file_read_error(source, in.errorString());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) throw file_read_error(source, in.errorString());
        if (n == 0) break;
        if (out.file().write(buffer.constData(), n) != n)
            throw file_write_error(out.temporary(), out.file().errorString());
    }
}

// Copies `source` over `target` through a temporary sibling, keeping the source's time stamps.
void copy_database(const QString& source, const QString& target, const QString& temporary) {
    ReplacingFile out(target, temporary);
    copy_bytes(source, out);
    const QFileInfo info(source);
    out.file().setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.file().setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    // The old file's log would be replayed onto the copy; it goes only now that the copy is whole.
    remove_sidecars(target);
    out.commit();
}

// Databases of older versions, in the order they are looked for.
QStringList takeover_sources(const QString& legacy_remote_db, const QString& remote_dir) {
    const QString local_root = local_appdata_root();
    const QDir parent = QFileInfo(remote_dir).absoluteDir();
    return {
        legacy_remote_db,
        LOCAL_DB(),
        parent.filePath(QStringLiteral("PC教室_受講生管理/brontel.db")),
        QDir(local_root).filePath(QStringLiteral("Brontel/brontel.db")),
    };
}

// Whether the newest backup decrypts to exactly the bytes of `plain`. A backup that cannot be read
// (another data key, damaged) holds nothing.
bool newest_backup_holds(const Fernet& fernet, const QString& folder, const QString& plain) {
    const QList<QFileInfo> backups = backup_files(folder);
    if (backups.isEmpty()) return false;
    QFile file(backups.first().filePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > QFileInfo(plain).size() * 2 + 4096) return false;
    try {
        const QByteArray bytes = fernet.decrypt(file.readAll());
        if (bytes.size() != QFileInfo(plain).size()) return false;
        FingerprintDigest digest;
        digest.add(bytes.constData(), bytes.size());
        return digest.hex() == file_fingerprint(plain);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void Storage::_check_remote_lock() {
    if (remote_lock_confirmed_ || !QFile::exists(remote_lock_)) return;
    QString text;
    double age_hours = 0;
    QFile file(remote_lock_);
    const QDateTime modified = QFileInfo(remote_lock_).lastModified();
    if (file.open(QIODevice::ReadOnly) && modified.isValid()) {
        text = QString::fromUtf8(file.readAll());
        age_hours = double(modified.msecsTo(Clock::current().now())) / 3'600'000.0;
    }
    QString message =
        QStringLiteral(
            "OneDrive側に『使用中.lock』があります。\n別のPCで顧客管理が起動中の可能性があります。\n\n") +
        text + u'\n';
    if (age_hours > 24) {
        message += QStringLiteral("24時間以上前のロックなので、前回の異常終了で残った可能性があります。\n\n");
    }
    message += QStringLiteral("もう1台で開いていないことを確認できている場合だけ続行してください。");
    if (!dialogs_.ask_yes_no(QStringLiteral("二重起動の確認"), message)) {
        throw AppError(QStringLiteral("起動を中止しました。"));
    }
    remote_lock_confirmed_ = true;
}

void Storage::startup_sync(const QString& password, const AuthRecord& record) {
    ensure_folder(APP_DIR());
    ensure_folder(BACKUP_DIR());
    ensure_folder(remote_dir_);
    ensure_folder(remote_backup_dir_);

    _check_remote_lock();

    const QString local_db = LOCAL_DB();
    bool local_recovery = false;
    if (QFile::exists(UNSAVED_FLAG()) && QFile::exists(local_db)) {
        // Either answer changes what the user works on, so a stray Escape or the close button
        // answers neither: start-up ends with everything as it was.
        const std::optional<bool> answer = dialogs_.ask_yes_no_guarded(
            QStringLiteral("前回の異常終了を検出"),
            QStringLiteral("前回、正常終了せずPC内に未同期データが残っている可能性があります。\n\n"
                           "PC内に残っているデータを優先して開きますか？\n［はい］PC内データを優先\n［いいえ"
                           "］OneDrive側を優先"),
            true, std::nullopt);
        if (!answer) throw AppError(QStringLiteral("起動を中止しました。"));
        local_recovery = *answer;
        // The crashed run's work survives whichever answer, also one that replaces it below.
        backup_unsaved_local(password, record);
    }

    // The local database and its sidecar files stay until a replacement is complete: the
    // decryption and the copy remove the sidecars only at their final rename.
    // The store's fingerprint comes from the decryption's own reading when there is one: a store
    // hashed apart would cost a second pass and could already be another PC's newer one.
    std::optional<QString> read_fingerprint;
    const QString base = STORE_BASE();
    if (!local_recovery) {
        // A log without its database belongs to nothing and must not meet a new one.
        if (!QFile::exists(local_db)) remove_sidecars(local_db);
        if (QFile::exists(remote_enc_)) {
            // The store is copied first and the copy decrypted, so that the base a later merge
            // starts from holds exactly the bytes this run works on. It replaces a crashed run's
            // base only once the decryption has succeeded.
            ReplacingFile kept(base, base + QStringLiteral(".tmp"));
            copy_bytes(remote_enc_, kept);
            kept.finish();
            read_fingerprint = _decrypt_to_local(kept.temporary(), password, record);
            kept.commit();
        } else {
            QFile::remove(base);
            for (const QString& source : takeover_sources(legacy_remote_db_, remote_dir_)) {
                if (!QFile::exists(source)) continue;
                if (!same_file(source, local_db)) copy_database(source, local_db, LOCAL_DB_TMP());
                break;
            }
        }
    } else if (QFile::exists(base)) {
        // This PC's data goes on from where the crashed run started: a store another PC wrote since
        // then is a change of that PC, which the close must notice, not this run's starting point.
        read_fingerprint = file_fingerprint(base);
    }

    // Taken-over data, or local data kept after a crash, is encrypted at once, so that the synced
    // folder never depends on a plain file.
    if (QFile::exists(local_db) && !QFile::exists(remote_enc_)) {
        _encrypt_file(local_db, remote_enc_, password, record);
        ReplacingFile kept(base, base + QStringLiteral(".tmp"));
        copy_bytes(remote_enc_, kept);
        kept.commit();
        read_fingerprint.reset();
    }
    if (QFile::exists(legacy_remote_db_)) QFile::remove(legacy_remote_db_);

    remote_start_fingerprint_ = read_fingerprint ? *read_fingerprint : file_fingerprint(remote_enc_);
    take_running_lock();
    write_lock_file();
    write_unsaved_flag();
}

QString Storage::_decrypt_to_local(const QString& encrypted, const QString& password, const AuthRecord& record) {
    ensure_folder(APP_DIR());
    QString fingerprint;
    decrypt_database_file(data_fernet(password, record), encrypted, LOCAL_DB(), LOCAL_DB_TMP(), &fingerprint);
    return fingerprint;
}

void Storage::_encrypt_file(const QString& source, const QString& target, const QString& password,
                            const AuthRecord& record, QString* fingerprint) {
    encrypt_file(data_fernet(password, record), source, target, fingerprint);
}

void Storage::_trim_backups(const QStringList& kept) {
    trim_backups(remote_backup_dir_, kept_backups(settings_), kept);
}

QString Storage::_write_backup(const QString& source, const QString& password, const AuthRecord& record) {
    return write_new_backup(data_fernet(password, record), source, remote_backup_dir_);
}

void Storage::backup_and_sync(const QString& password, const AuthRecord& record) {
    const QString local_db = LOCAL_DB();
    // The integrity check of this run's database runs on the other core while the store is
    // fingerprinted and, should another PC have written it, while the merge reads both versions.
    // Nothing is asked or written before it has passed.
    std::future<QString> check;
    bool checkpointed = false;
    if (conn_) {
        // A search copy or list order still being read in the background holds a snapshot that
        // would keep the checkpoint from completing; the closing run needs neither.
        CustomerSearchIndex::forget(*conn_);
        conn_->commit();
        try {
            Statement st = conn_->prepare("PRAGMA wal_checkpoint(FULL)");
            checkpointed =
                st.step() && st.integer("busy") == 0 && st.integer("log") == st.integer("checkpointed");
        } catch (const std::exception&) {
            // Closing the connection checkpoints once more; what is left is judged below.
        }
        // The check reads every page once: mapped, it takes half the time of reading them.
        conn_->exec("PRAGMA mmap_size = 536870912");
        Database* db = conn_.get();
        check = std::async(std::launch::async, [db] { return db->integrity_check(); });
    }
    const auto checked = [&] {
        if (!check.valid()) return;
        if (check.get() != QLatin1String("ok")) {
            throw AppError(QStringLiteral("データベースの整合性チェックに失敗したため保存を中止しました。"));
        }
        conn_.reset();
        // Only the database file is encrypted. Changes still waiting in the write-ahead log (another
        // program holding the file open, a full disk) would be lost with the log deleted below.
        if (!checkpointed && QFileInfo(local_db + QStringLiteral("-wal")).size() > 0) {
            throw AppError(
                QStringLiteral("データベースの変更をファイルへ反映できなかったため保存を中止しました。\n"
                               "他のプログラムが顧客データを開いていないか確認してください。"));
        }
    };

    if (QFile::exists(local_db)) {
        QString current;
        try {
            current = file_fingerprint(remote_enc_);
        } catch (...) {
            checked();  // its failure is the one to report; otherwise the connection is closed as always
            throw;
        }
        const bool written_elsewhere =
            !remote_start_fingerprint_.isEmpty() && !current.isEmpty() && current != remote_start_fingerprint_;
        // A merge writes the store itself, after backups of both PCs' versions.
        const bool merged = written_elsewhere && _merge_with_other_store(current, password, record, checked);
        checked();
        if (written_elsewhere && !merged) {
            // "いいえ", which the text advises, is also what Return and Escape give.
            const bool overwrite =
                dialogs_
                    .ask_yes_no_guarded(
                        QStringLiteral("同期競合の可能性"),
                        QStringLiteral(
                            "このソフトを起動している間にOneDrive側の顧客データが変更されています。\n"
                            "別PCで編集された可能性があります。\n\n現在のPCのデータで上書きしますか？\n"
                            "通常は［いいえ］を選び、状況を確認してください。"),
                        false, false)
                    .value_or(false);
            if (!overwrite)
                throw AppError(QStringLiteral("OneDrive側の変更を保護するため保存を中止しました。"));
        }
        if (!merged) {
            // The backup first: should writing the store fail, the data survives in the backup.
            _trim_backups({_write_backup(local_db, password, record)});
            _encrypt_file(local_db, remote_enc_, password, record, &remote_start_fingerprint_);
        }
    }

    checked();
    QFile::remove(local_db);
    remove_sidecars(local_db);
    QFile::remove(STORE_BASE());
    QFile::remove(UNSAVED_FLAG());
    QFile::remove(remote_lock_);
    running_lock_.reset();
}

void Storage::backup_unsaved_local(const QString& password, const AuthRecord& record) {
    ensure_folder(remote_backup_dir_);
    const QString local_db = LOCAL_DB();
    // Through SQLite, so that what the crashed run committed into the write-ahead log is in it.
    const QString snapshot = BACKUP_WORK_DB();
    QFile::remove(snapshot);
    QFile::remove(snapshot + QStringLiteral("-journal"));
    QString source = snapshot;
    try {
        Database crashed(local_db);
        crashed.backup_to_file(snapshot);
    } catch (const DbError&) {
        // Not readable as a database: its bytes as they are are all there is of that work.
        source = local_db;
    }
    QString backup;
    try {
        // Each failed start meets the same crashed data again; copies of it alone would push every
        // real backup out.
        const Fernet fernet = data_fernet(password, record);
        if (!newest_backup_holds(fernet, remote_backup_dir_, source))
            backup = write_new_backup(fernet, source, remote_backup_dir_);
    } catch (...) {
        QFile::remove(snapshot);
        throw;
    }
    QFile::remove(snapshot);
    if (!backup.isEmpty()) _trim_backups({backup});
}

void Storage::write_lock_file() {
    QString computer = qEnvironmentVariable("COMPUTERNAME");
    if (computer.isEmpty()) computer = QStringLiteral("不明");
    const QString started = Clock::current().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    write_text(remote_lock_, QStringLiteral("起動日時: %1\nPC名: %2\n").arg(started, computer));
}

void Storage::write_unsaved_flag() {
    ensure_folder(APP_DIR());
    write_text(UNSAVED_FLAG(), now_iso_seconds());
}

}  // namespace kelvora
