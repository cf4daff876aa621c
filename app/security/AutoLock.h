#pragma once

#include "security/AuthRecord.h"

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

namespace kelvora {

class Settings;
class UserDialogs;

inline constexpr std::chrono::milliseconds AUTO_LOCK_CHECK_INTERVAL{30'000};
inline constexpr int DEFAULT_AUTO_LOCK_MINUTES = 15;

// "MURELO 顧客管理 - 自動ロック"
QString lock_title();

// auto_lock_minutes as a whole number, 15 when absent or not a number, never below 0. 0 means
// the window never locks itself.
int auto_lock_minutes(const Settings& settings);

// Whether the idle window must lock now: only with a password, a lock time above 0, not already
// locked, and at least that many minutes since the last activity (seconds since the epoch).
bool auto_lock_due(const Settings& settings, const AuthRecord& record, qint64 last_activity, bool locked,
                   qint64 now);

enum class UnlockResult { Unlocked, ExitChosen };

// The lock prompt until the right password is given or the user, after cancelling it, chooses
// to end the program. Wrong passwords are told and asked again, without limit or wait. While
// `exit_refusal` gives a text, cancelling the prompt shows that text ("確認") instead of offering
// the exit.
UnlockResult run_lock_prompt(UserDialogs& dialogs, const AuthRecord& record, QWidget* parent = nullptr,
                             const std::function<QString()>& exit_refusal = {});

}  // namespace kelvora
