#include "security/StartupLogin.h"

#include "security/PasswordMode.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/Constants.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "shell/UserDialogs.h"
#include "storage/AuthFiles.h"
#include "storage/Storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace kelvora {

namespace {

SessionAccess first_start(const PasswordAccessContext& context) {
    // Another PC on its own first run has written the shared record but not yet its store; a new
    // record here would lock that PC out of its data. The lock question comes before anything is
    // written, and "いいえ" leaves the synced folder as it is.
    Storage& storage = context.storage;
    if (read_auth_file(storage.remote_auth()) && QFile::exists(storage.remote_lock()))
        storage._check_remote_lock();
    const std::optional<PasswordMode> mode =
        prompt_password_mode(context.dialogs, QStringLiteral("初回起動設定"));
    if (!mode) throw AppError(QStringLiteral("初回設定を中止しました。"));
    SessionAccess access{
        make_auth_data(mode->password, std::nullopt, mode->password_enabled, context.record_iterations),
        mode->password_enabled ? mode->password : QString()};
    context.storage.save_auth(access.record);
    if (!mode->password_enabled) {
        context.settings.set("auto_lock_minutes", Settings::Json(0));
        save_settings(context.settings);
    }
    return access;
}

// The record in force after a successful login.
AuthRecord after_login(const PasswordAccessContext& context, const QString& password,
                       const AuthRecord& record) {
    const std::optional<int> version = auth_version(record);
    if (version && *version < 2) {
        // The data key stays the same, so the store opens unchanged under the new record.
        AuthRecord migrated = migrate_auth_v1_to_v2(password, record);
        context.storage.save_auth(migrated);
        return migrated;
    }
    // The local copy follows the shared one; without it this PC still has the shared copy.
    write_local_auth_copy(record);
    return record;
}

void wait_before_retry(std::chrono::seconds wait) {
    // Lets the error box go away on screen before the thread blocks.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    Clock::current().sleep(wait);
}

}  // namespace

QString login_title() {
    return APP_NAME + QStringLiteral(" - ログイン");
}

std::chrono::seconds login_retry_wait(int attempt) {
    return std::chrono::seconds(std::min(8, std::max(0, attempt - 2) * 2));
}

bool write_local_auth_copy(const AuthRecord& record) {
    if (!QDir().mkpath(APP_DIR())) return false;
    const QByteArray bytes = auth_file_bytes(record);
    QFile file(LOCAL_AUTH_FILE());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

SessionAccess authenticate_startup(const PasswordAccessContext& context, const ForgotPasswordFlow& forgot) {
    const std::optional<AuthRecord> loaded = context.storage.load_auth();
    if (!loaded) return first_start(context);
    const AuthRecord& record = *loaded;
    const std::optional<int> version = auth_version(record);
    if (version && *version >= 2 && !auth_password_enabled(record)) return {record, QString()};

    UserDialogs& dialogs = context.dialogs;
    for (int attempt = 1; attempt <= LOGIN_ATTEMPTS; ++attempt) {
        const PasswordAnswer answer =
            dialogs.ask_password(login_title(), QStringLiteral("パスワードを入力してください"), true);
        if (answer.kind == PasswordAnswer::Kind::Forgot) {
            if (forgot) {
                if (std::optional<SessionAccess> recovered = forgot(record)) return *recovered;
            }
            continue;
        }
        if (answer.kind == PasswordAnswer::Kind::Cancelled) {
            throw AppError(QStringLiteral("ログインを中止しました。"));
        }
        if (verify_password(answer.text, record))
            return {after_login(context, answer.text, record), answer.text};

        const std::chrono::seconds wait = login_retry_wait(attempt);
        QString message = QStringLiteral("パスワードが違います。");
        if (wait.count() != 0) message += QStringLiteral(" %1秒後に再入力できます。").arg(wait.count());
        dialogs.show_error(QStringLiteral("ログイン失敗"), message);
        if (wait.count() != 0) wait_before_retry(wait);
    }
    throw AppError(QStringLiteral("パスワード入力を5回間違えたため終了しました。"));
}

}  // namespace kelvora
