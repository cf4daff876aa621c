/*
 * Runs the settings dialog's password commands. Each one checks the current state and password
 * through UserDialogs. rewrap then unwraps the existing data key with the current password and
 * saves a fresh record around it, so stored data is never re-encrypted. Cancelling, or any failure
 * before the save, returns nothing. After a save, the new SessionAccess is returned for the caller
 * to adopt, and only then is auto_lock_minutes adjusted.
 */
#include "security/PasswordChanges.h"

#include "security/AutoLock.h"
#include "security/PasswordMode.h"
#include "shell/AppError.h"
#include "shell/Settings.h"
#include "shell/UserDialogs.h"
#include "storage/Storage.h"

namespace kelvora {

namespace {

const QString kErrorTitle = QStringLiteral("エラー");
const QString kChangeErrorTitle = QStringLiteral("変更エラー");

// A new record around the data key of `current`, saved as both copies. Shows the failure with
// `failure` as its first line and returns nothing.
std::optional<SessionAccess> rewrap(const PasswordAccessContext& context, const SessionAccess& current,
                                    const QString& new_password, bool password_enabled,
                                    const QString& failure, QWidget* parent) {
    try {
        // Needs the password that opened the current record. A wrong one throws and ends in the
        // error dialog below, with the stored record untouched.
        const QByteArray data_key = unwrap_data_key(current.password, current.record);
        // The session keeps the password only when one is enabled, so a passwordless access always
        // carries an empty string.
        SessionAccess access{
            make_auth_data(new_password, data_key, password_enabled, context.record_iterations),
            password_enabled ? new_password : QString()};
        // Saved before returning, so the caller gets an access only for a record that has already
        // been saved.
        context.storage.save_auth(access.record);
        return access;
    } catch (const std::exception& e) {
        // Every std::exception, whether from unwrapping, building or saving, becomes one dialog:
        // the caller's first line, a blank line, then the error's own message.
        context.dialogs.show_error(kChangeErrorTitle, failure + QStringLiteral("\n\n") + error_message(e),
                                   parent);
        return std::nullopt;
    }
}

// The new record is already in force when this runs; a settings file that cannot be written
// must not turn that into a reported failure, but the user has to know the lock setting was
// not stored.
void store_auto_lock_minutes(const PasswordAccessContext& context, int minutes, QWidget* parent) {
    // Set in the shared map before saving, so the running application follows the new value even
    // when the file write below fails.
    context.settings.set("auto_lock_minutes", Settings::Json(minutes));
    try {
        save_settings(context.settings);
    } catch (const std::exception& e) {
        context.dialogs.show_warning(QStringLiteral("設定"), error_message(e), parent);
    }
}

bool ask_current_password(const PasswordAccessContext& context, const SessionAccess& current,
                          const QString& title, QWidget* parent) {
    const PasswordAnswer answer =
        context.dialogs.ask_password(title, QStringLiteral("現在のパスワード"), false, parent);
    // A cancelled prompt ends the command silently; only a wrong password gets a message.
    if (!answer.entered()) return false;
    if (!verify_password(answer.text, current.record)) {
        context.dialogs.show_error(kErrorTitle, QStringLiteral("現在のパスワードが違います。"), parent);
        return false;
    }
    return true;
}

std::optional<SessionAccess> set_first_password(const PasswordAccessContext& context,
                                                const SessionAccess& current, QWidget* parent) {
    const std::optional<PasswordMode> mode =
        prompt_password_mode(context.dialogs, QStringLiteral("起動パスワード設定"), parent);
    if (!mode) return std::nullopt;
    if (!mode->password_enabled) {
        context.dialogs.show_info(QStringLiteral("設定"),
                                  QStringLiteral("現在すでにパスワードなしで使用しています。"), parent);
        return std::nullopt;
    }
    // The passwordless record opens under "" whatever the run's password says.
    const SessionAccess open{current.record, QString()};
    std::optional<SessionAccess> access = rewrap(
        context, open, mode->password, true, QStringLiteral("パスワードを設定できませんでした。"), parent);
    if (!access) return std::nullopt;
    // A lock of 0, or no setting at all, means the lock was off, so it is switched to the default.
    // A non-zero value chosen earlier is kept.
    if (!context.settings.contains("auto_lock_minutes") || auto_lock_minutes(context.settings) == 0) {
        store_auto_lock_minutes(context, DEFAULT_AUTO_LOCK_MINUTES, parent);
    }
    context.dialogs.show_info(
        QStringLiteral("設定完了"),
        QStringLiteral("起動パスワードを設定しました。次回起動からパスワード入力が必要です。"), parent);
    return access;
}

}  // namespace

std::optional<SessionAccess> change_password(const PasswordAccessContext& context,
                                             const SessionAccess& current, QWidget* parent) {
    if (!auth_password_enabled(current.record)) return set_first_password(context, current, parent);

    UserDialogs& dialogs = context.dialogs;
    const QString title = QStringLiteral("パスワード変更");
    if (!ask_current_password(context, current, title, parent)) return std::nullopt;

    const PasswordAnswer first =
        dialogs.ask_password(title, QStringLiteral("新しいパスワード（8文字以上）"), false, parent);
    if (!first.entered()) return std::nullopt;
    // Counted in characters through password_length, so four emoji count as 4, not as 8 UTF-16
    // units.
    if (password_length(first.text) < 8) {
        dialogs.show_error(kErrorTitle, QStringLiteral("パスワードは8文字以上にしてください。"), parent);
        return std::nullopt;
    }
    const PasswordAnswer second =
        dialogs.ask_password(title, QStringLiteral("新しいパスワードをもう一度"), false, parent);
    // A cancelled or differing second entry ends the command with the mismatch message.
    // prompt_password_mode would ask again instead.
    if (!second.entered() || second.text != first.text) {
        dialogs.show_error(kErrorTitle, QStringLiteral("新しいパスワードが一致しません。"), parent);
        return std::nullopt;
    }

    std::optional<SessionAccess> access = rewrap(
        context, current, first.text, true, QStringLiteral("パスワードを変更できませんでした。"), parent);
    if (!access) return std::nullopt;
    dialogs.show_info(
        QStringLiteral("変更完了"),
        QStringLiteral("パスワードを変更しました。\n次回起動から新しいパスワードを使用してください。"),
        parent);
    return access;
}

std::optional<SessionAccess> disable_startup_password(const PasswordAccessContext& context,
                                                      const SessionAccess& current, QWidget* parent) {
    UserDialogs& dialogs = context.dialogs;
    if (!auth_password_enabled(current.record)) {
        dialogs.show_info(QStringLiteral("起動パスワード"),
                          QStringLiteral("現在はパスワードなしで使用しています。"), parent);
        return std::nullopt;
    }
    const QString title = QStringLiteral("起動パスワードを使用しない");
    if (!ask_current_password(context, current, title, parent)) return std::nullopt;
    // Answering no returns nothing after the current password was already verified, and nothing is
    // written.
    if (!dialogs.ask_yes_no(
            title,
            QStringLiteral("今後、この顧客管理はパスワード入力なしで起動します。\n\n"
                           "PCを操作できる人は顧客管理を開けるようになります。共有PCでは推奨しません。\n"
                           "パスワードなしへ変更しますか？"),
            parent)) {
        return std::nullopt;
    }

    std::optional<SessionAccess> access = rewrap(
        context, current, QString(), false, QStringLiteral("パスワードなしへ変更できませんでした。"), parent);
    if (!access) return std::nullopt;
    // Runs only after the passwordless record was saved. 0 switches the automatic lock off along
    // with the password.
    store_auto_lock_minutes(context, 0, parent);
    dialogs.show_info(
        QStringLiteral("変更完了"),
        QStringLiteral("パスワードなしへ変更しました。\n次回起動からパスワード入力は表示されません。\n\n"
                       "自動ロックも無効になりました。"),
        parent);
    return access;
}

}  // namespace kelvora
