/*
 * Decides when the idle window must lock and runs the prompt that lifts the lock. auto_lock_due
 * combines the lock time from auto_lock_minutes with the record's password setting and the idle
 * time. run_lock_prompt loops over UserDialogs until verify_password accepts an answer or the user
 * confirms ending the program.
 */
#include "security/AutoLock.h"

#include "shell/Constants.h"
#include "shell/Settings.h"
#include "shell/UserDialogs.h"

#include <algorithm>
#include <limits>

namespace kelvora {

QString lock_title() {
    return APP_NAME + QStringLiteral(" - 自動ロック");
}

int auto_lock_minutes(const Settings& settings) {
    const std::optional<qint64> minutes = settings.whole_number("auto_lock_minutes");
    if (!minutes) return DEFAULT_AUTO_LOCK_MINUTES;
    // A negative setting clamps to 0, which turns locking off, and a value above int's range is
    // capped so the cast cannot wrap.
    return int(std::clamp<qint64>(*minutes, 0, std::numeric_limits<int>::max()));
}

bool auto_lock_due(const Settings& settings, const AuthRecord& record, qint64 last_activity, bool locked,
                   qint64 now) {
    if (locked || !auth_password_enabled(record)) return false;
    const qint64 minutes = auto_lock_minutes(settings);
    // Example: 15 minutes is 900 seconds, so with last_activity 1000 the lock is due from now =
    // 1900 on; the product is taken in qint64.
    return minutes != 0 && now - last_activity >= minutes * 60;
}

UnlockResult run_lock_prompt(UserDialogs& dialogs, const AuthRecord& record, QWidget* parent,
                             const std::function<QString()>& exit_refusal) {
    while (true) {
        const PasswordAnswer answer = dialogs.ask_password(
            lock_title(), QStringLiteral("パスワードを入力すると再開します"), false, parent);
        if (!answer.entered()) {
            // The refusal is asked for again on every cancel, so it may change between rounds; an
            // empty text falls through to the exit question.
            if (const QString refusal = exit_refusal ? exit_refusal() : QString(); !refusal.isEmpty()) {
                dialogs.show_info(QStringLiteral("確認"), refusal, parent);
                continue;
            }
            if (dialogs.ask_yes_no(QStringLiteral("確認"), QStringLiteral("顧客管理を終了しますか？"),
                                   parent)) {
                return UnlockResult::ExitChosen;
            }
            // Answering no goes back to the password prompt.
            continue;
        }
        if (verify_password(answer.text, record)) return UnlockResult::Unlocked;
        dialogs.show_error(QStringLiteral("ログイン失敗"), QStringLiteral("パスワードが違います。"), parent);
    }
}

}  // namespace kelvora
