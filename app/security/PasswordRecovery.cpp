/*
 * Drives the manual password recovery from the login: either it writes a request, or it imports
 * the signed reset file that answers one. A request is a pending file kept on this PC plus a
 * request file the user saves and sends away. The pending file links the two halves: each new
 * request replaces it, an import reads it back, and it is removed after a successful import or
 * when a request never reached a file. An imported data key must verify against the stored data
 * before the user picks a new start-up mode and a record is saved around that same key.
 */
#include "security/PasswordRecovery.h"

#include "security/Fernet.h"
#include "security/PasswordMode.h"
#include "security/PasswordRecoveryPending.h"
#include "security/PasswordResetFiles.h"
#include "security/SignedToken.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/Locations.h"
#include "shell/ReplacingFile.h"
#include "shell/Settings.h"
#include "shell/UserDialogs.h"
#include "storage/BackupFiles.h"
#include "storage/Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <openssl/crypto.h>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const QString kTitle = QStringLiteral("パスワード復旧");
const QString kRejected = QStringLiteral(
    "リセットファイルを確認できません。このPCから作成した最新の申請に対するファイルか確認してください。");
// Reset and pending files are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Seconds since the epoch from the application clock. Used both as the request's creation time and
// as the reference for the reset file's expiry.
qint64 now_seconds() {
    return Clock::current().now().toSecsSinceEpoch();
}

// Staging path that write_file_replacing uses while it replaces the pending file.
QString pending_temporary() {
    return QDir(APP_DIR()).filePath(QStringLiteral("password_reset_pending.tmp"));
}

void write_request_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // A folder where no temporary file may be created (some shares) still takes the file itself.
    file.setDirectWriteFallback(true);
    // A short write counts as a failure, and commit publishes the file only when everything before
    // it succeeded. Any failure throws with the path and the device's message.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw file_write_error(path, file.errorString());
}

std::optional<Json> read_pending() {
    QFile file(PASSWORD_RESET_PENDING_FILE());
    // A file that is missing, unreadable or larger than 1 MiB is treated the same as no pending
    // request.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The non-throwing parse yields a discarded value on bad JSON. That value is not an object, so
    // bad JSON also gives nullopt.
    Json pending = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!pending.is_object()) return std::nullopt;
    return pending;
}

std::optional<QByteArray> read_reset_file(const QString& path, const Json& pending,
                                          const AuthRecord& record) {
    // Every exception becomes nullopt, so the user sees the same kRejected message for every
    // refusal.
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return std::nullopt;
        return open_reset_file(file.readAll(), pending, record, now_seconds());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether the data key opens this folder's data: the store, or the newest backup when there is no
// store. With neither there is nothing it could fail to open.
bool opens_stored_data(const Storage& storage, const QByteArray& data_key) {
    // The main encrypted store is the preferred sample.
    QString sample = storage.remote_enc();
    if (!QFileInfo::exists(sample)) {
        const QList<QFileInfo> backups = backup_files(storage.remote_backup_dir());
        if (backups.isEmpty()) return true;
        // With no store, falls back to the first entry that backup_files returns.
        sample = backups.first().filePath();
    }
    QFile file(sample);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    try {
        // Only the MAC and structure are checked, so nothing is decrypted. A key of the wrong size
        // makes the Fernet constructor throw, which counts as not opening.
        return Fernet(data_key).verifies_stream(file);
    } catch (const std::exception&) {
        return false;
    }
}

bool is_current_record(const AuthRecord& record) {
    const std::optional<int> version = auth_version(record);
    // A record without a version, older than version 2, or lacking a recovery-wrapped data key
    // cannot produce a request, since the request must carry that wrapped key.
    return version && *version >= 2 && !json_text(record, "recovery_wrapped_data_key").isEmpty();
}

}  // namespace

std::optional<SessionAccess> forgot_password_flow(RecoveryContext& context, const AuthRecord& record) {
    // Without a pending file there is nothing to import, so the flow goes straight to a new
    // request.
    if (QFileInfo::exists(PASSWORD_RESET_PENDING_FILE())) {
        const std::optional<bool> received = context.dialogs.ask_yes_no_cancel(
            MANUAL_RECOVERY_TITLE,
            QStringLiteral("MURELOから .murelopwd リセットファイルを受け取っていますか？\n\n"
                           "［はい］受け取ったファイルを読み込む\n"
                           "［いいえ］新しい復旧申請ファイルを作る\n"
                           "［キャンセル］ログインへ戻る"),
            context.window);
        // Cancel returns to the login. No falls through to writing a new request, which replaces
        // the pending one.
        if (!received) return std::nullopt;
        if (*received) return import_password_reset_file(context, record);
    }
    // The result is dropped: a written request throws PasswordRecoveryPending out of here, and
    // anything else returns to the login.
    create_password_reset_request(context, record);
    return std::nullopt;
}

bool create_password_reset_request(RecoveryContext& context, const AuthRecord& record) {
    if (!is_current_record(record)) {
        context.dialogs.show_error(kTitle,
                                   QStringLiteral("このデータは旧パスワード方式です。\n旧方式では、現在のパス"
                                                  "ワードを一度入力して新方式へ更新する"
                                                  "まで安全なリセットファイルを作成できません。"),
                                   context.window);
        return false;
    }

    const QString pending_path = PASSWORD_RESET_PENDING_FILE();
    // Tracks whether this call replaced the pending file, so the catch removes the file only then.
    // A failure before that point leaves an earlier request intact.
    bool wrote_pending = false;
    try {
        const InstallationIdentity identity = context.identity();
        const ResetRequest request = make_reset_request(record, identity, now_seconds());
        ensure_folder(APP_DIR());
        // Replacing the pending file retires any earlier request: its reset file no longer fits.
        write_file_replacing(pending_path, pending_temporary(), recovery_file_bytes(request.pending));
        wrote_pending = true;

        // The suggested file name carries the PC id with its hyphens removed.
        QString target = context.dialogs.save_file(
            QStringLiteral("MURELO パスワード復旧申請ファイルを保存"),
            QStringLiteral("MURELO パスワード復旧申請 (*.murelopwr);;すべてのファイル (*.*)"),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
            QStringLiteral("MURELO_Password_Reset_Request_%1.murelopwr")
                .arg(QString(identity.pc_id).remove(u'-')),
            context.window);
        if (target.isEmpty()) {
            // Cancelling the save leaves no pending file at all. Any earlier request is gone too,
            // because it was already replaced above.
            QFile::remove(pending_path);
            return false;
        }
        // Only a name without any extension gets .murelopwr appended; a different extension the
        // user typed is kept.
        if (QFileInfo(target).suffix().isEmpty()) target += QStringLiteral(".murelopwr");
        write_request_file(target, recovery_file_bytes(request.request));
    } catch (const std::exception& e) {
        // A request that never reached a file cannot be answered; leave no pending trace of it.
        if (wrote_pending) QFile::remove(pending_path);
        context.dialogs.show_error(
            kTitle,
            QStringLiteral("パスワード復旧申請ファイルを作成できませんでした。\n\n%1").arg(error_message(e)),
            context.window);
        return false;
    }

    context.dialogs.show_info(
        QStringLiteral("パスワード復旧申請ファイルを作成しました"),
        QStringLiteral("保存した .murelopwr ファイルをMURELOへ送ってください。\n\n"
                       "MURELOで購入者確認後、1回限りの署名付き .murelopwd リセットファイルを発行します。\n"
                       "受け取ったら、次回ログイン画面の［パスワードを忘れた場合］から読み込んでください。"),
        context.window);
    // Success is signalled by this exception, never by returning true, so start-up ends without
    // another message.
    throw PasswordRecoveryPending();
}

std::optional<SessionAccess> import_password_reset_file(RecoveryContext& context, const AuthRecord& record) {
    // Checked before any file dialog, because no reset file can be matched without the pending
    // request.
    const std::optional<Json> pending = read_pending();
    if (!pending) {
        context.dialogs.show_error(
            kTitle,
            QStringLiteral(
                "このPCに復旧申請の待機情報がありません。先に復旧申請ファイルを作成してください。"),
            context.window);
        return std::nullopt;
    }

    const QString path = context.dialogs.open_file(
        QStringLiteral("MURELO パスワードリセットファイルを選択"),
        QStringLiteral("MURELO パスワードリセット (*.murelopwd);;すべてのファイル (*.*)"),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), context.window);
    if (path.isEmpty()) return std::nullopt;

    // The reset file is checked against the pending request and this record before its key is
    // tried on the data.
    std::optional<QByteArray> data_key = read_reset_file(path, *pending, record);
    // A key that does not open the data would replace the record and lock the data away for good.
    if (data_key && !opens_stored_data(context.storage, *data_key)) {
        // The rejected key is wiped before it is dropped.
        OPENSSL_cleanse(data_key->data(), std::size_t(data_key->size()));
        data_key.reset();
    }
    if (!data_key) {
        context.dialogs.show_error(kTitle, kRejected, context.window);
        return std::nullopt;
    }
    // Wipes the accepted key whenever the function leaves, by return or by an exception from
    // save_auth or save_settings.
    struct Wipe {
        QByteArray& key;
        ~Wipe() { OPENSSL_cleanse(key.data(), std::size_t(key.size())); }
    } wipe{*data_key};

    const std::optional<PasswordMode> mode =
        prompt_password_mode(context.dialogs, QStringLiteral("新しい起動方法"), context.window);
    // The pending request stays, so the same reset file can be read again later.
    if (!mode) return std::nullopt;

    const QString password = mode->password_enabled ? mode->password : QString();
    const AuthRecord new_record =
        make_auth_data(password, *data_key, mode->password_enabled, context.iterations);
    // Saved before the pending file is removed, so if saving throws, the request and its reset
    // file stay usable.
    context.storage.save_auth(new_record);
    // One use only: without the pending request the same reset file finds nothing to answer.
    QFile::remove(PASSWORD_RESET_PENDING_FILE());
    if (!mode->password_enabled) {
        // A passwordless start switches the automatic lock off; a password start keeps whatever
        // value is stored.
        context.settings.set("auto_lock_minutes", Settings::Json(0));
        save_settings(context.settings);
    }
    context.dialogs.show_info(QStringLiteral("パスワード復旧完了"),
                              QStringLiteral("起動設定を更新しました。顧客データ自体を作り直すことなく、"
                                             "同じ暗号化データを継続して利用できます。"),
                              context.window);
    // The password is empty for a passwordless start, matching what rewrap returns in the password
    // commands.
    return SessionAccess{new_record, password};
}

}  // namespace kelvora
