#include "StoreSession.h"

#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "shell/ReplacingFile.h"
#include "shell/StoredDateNormalization.h"
#include "storage/BackupFiles.h"
#include "storage/EncryptedFile.h"

#include "CommandLine.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#endif

namespace kelvora::cli {

namespace {

bool has_unsaved_local_data() {
    return QFile::exists(UNSAVED_FLAG()) && QFile::exists(LOCAL_DB());
}

const QString kNotSaved = QStringLiteral("何も保存していません。");

}  // namespace

void StoreSession::kill_point(const char* point) {
    if (qEnvironmentVariable("KELVORA_CLI_KILL_AT") != QLatin1String(point)) return;
#ifdef Q_OS_WIN
    ::TerminateProcess(::GetCurrentProcess(), 9);
#else
    ::raise(SIGKILL);
#endif
}

void StoreSession::check_free(const StoreAccess& access, bool force) {
    CliWorkFolder::remove_leftovers(access.folder);
    // The application on this PC works on the very files --force would take over.
    if (Storage::working_files_in_use()) {
        throw AppError(QStringLiteral("このPCで顧客管理が起動中です。何も変更しませんでした。\n"
                                      "顧客管理を終了してから実行してください（--force を付けても同じです）。"));
    }
    if (force) return;
    if (QFile::exists(access.folder.lock)) {
        throw AppError(
            QStringLiteral("OneDrive側に『使用中.lock』があります。顧客管理が起動中の可能性があるため、"
                           "何も変更しませんでした。\n"
                           "起動していないことを確認できている場合だけ --force を付けて実行してください。"));
    }
    if (has_unsaved_local_data()) {
        throw AppError(
            QStringLiteral("このPCに、まだOneDriveへ保存されていない顧客データが残っています"
                           "（前回、顧客管理が正常に終了しなかった可能性があります）。何も変更しませんでした。\n"
                           "先に顧客管理を起動して保存してください。"
                           "PC内のデータに取り込んで保存してよい場合だけ --force を付けて実行してください。"));
    }
}

StoreSession::StoreSession(StoreAccess& access, Unlocked unlocked, const nlohmann::ordered_json& config,
                           bool force)
    : access_(access), dialogs_(force), unlocked_(std::move(unlocked)), force_(force),
      storage_(access.settings, dialogs_) {
    check_free(access, force);
    kept_local_data_ = has_unsaved_local_data();
    try {
        if (kept_local_data_) {
            storage_.startup_sync(unlocked_.password, unlocked_.record);
            lock_written_ = true;
        } else {
            work_ = std::make_unique<CliWorkFolder>();
            fernet_.emplace(data_fernet(unlocked_.password, unlocked_.record));
            const QString copy = work_->file(LOCAL_DB_NAME);
            decrypt_database_file(*fernet_, access.folder.enc, copy, work_->file(LOCAL_DB_TMP_NAME),
                                  &start_fingerprint_);
            storage_.set_working_db(copy);
        }
        storage_.open();
        normalize_stored_date_fields(storage_, config);
    } catch (...) {
        discard();
        throw;
    }
    kill_point("opened");
}

StoreSession::~StoreSession() {
    if (!finished_) discard();
}

void StoreSession::write(StoreAccess& access, Unlocked unlocked, const nlohmann::ordered_json& config, bool force,
                         const std::function<void(Database&)>& work) {
    StoreSession session(access, std::move(unlocked), config, force);
    work(session.db());
    session.save();
}

void StoreSession::save() {
    kill_point("saving");
    finished_ = true;
    try {
        if (kept_local_data_) {
            storage_.backup_and_sync(unlocked_.password, unlocked_.record);
        } else {
            save_private_copy();
        }
    } catch (...) {
        discard();
        throw;
    }
}

void StoreSession::hold_store_lock() {
    const QString& lock = access_.folder.lock;
    // Another PC (or the application here) may have started while the copy was worked on; with
    // --force the user has said that the lock found is stale.
    QFile file(lock);
    const QIODevice::OpenMode mode = force_ ? QIODevice::WriteOnly | QIODevice::Truncate
                                            : QIODevice::WriteOnly | QIODevice::NewOnly;
    if (!file.open(mode)) {
        if (!force_ && QFile::exists(lock)) {
            throw AppError(QStringLiteral("実行中にOneDrive側に『使用中.lock』が作られました。"
                                          "顧客管理が起動された可能性があるため、") +
                           kNotSaved);
        }
        throw file_write_error(lock, file.errorString());
    }
    lock_written_ = true;
    QString computer = qEnvironmentVariable("COMPUTERNAME");
    if (computer.isEmpty()) computer = QStringLiteral("不明");
    const QString text = QStringLiteral("起動日時: %1\nPC名: %2\n%3\n")
                             .arg(Clock::current().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), computer,
                                  work_->lock_marker());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) throw file_write_error(lock, file.errorString());
}

void StoreSession::save_private_copy() {
    const QString copy = storage_.working_db();
    {
        Database& d = db();
        d.commit();
        d.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        if (d.integrity_check() != QLatin1String("ok"))
            throw AppError(QStringLiteral("データベースの整合性チェックに失敗したため保存を中止しました。"));
    }
    storage_.close();
    if (QFileInfo(copy + QStringLiteral("-wal")).size() > 0) {
        throw AppError(QStringLiteral("データベースの変更をファイルへ反映できなかったため保存を中止しました。"));
    }

    hold_store_lock();
    kill_point("locked");
    const QString& store = access_.folder.enc;
    if (file_fingerprint(store) != start_fingerprint_) {
        throw AppError(QStringLiteral("実行中にOneDrive側の顧客データが変更されました（別のPCで保存された可能性があります）。"
                                      "その変更を保護するため、") +
                       kNotSaved);
    }
    {
        QFile in(copy);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw file_read_error(copy, in.errorString());
        ReplacingFile out(store, work_->temporary_beside(store));
        fernet_->encrypt_stream(in, out.file());
        out.finish();
        kill_point("store_prepared");
        out.commit();
    }
    kill_point("store_written");
    // After the store, not before: a backup written first would outlive a run killed before the
    // store as a copy of data that was never saved. The store's rename keeps its previous state
    // whole until then.
    try {
        const QString backup = write_new_backup(*fernet_, copy, access_.folder.backup_dir, work_->tag());
        trim_backups(access_.folder.backup_dir, kept_backups(access_.settings), {backup});
    } catch (const std::exception& e) {
        print_err(QStringLiteral("注意: 保存は完了しましたが、バックアップを作成できませんでした。\n") +
                  error_message(e) + u'\n');
    }
    kill_point("backup_written");
    QFile::remove(access_.folder.lock);
    lock_written_ = false;
    work_.reset();
}

void StoreSession::discard() {
    finished_ = true;
    try {
        storage_.close();
    } catch (const std::exception&) {
        // The files below are removed or kept either way.
    }
    // The private copy goes with its folder; local data kept by --force stays as it is.
    work_.reset();
    if (lock_written_) QFile::remove(access_.folder.lock);
    lock_written_ = false;
}

}  // namespace kelvora::cli
