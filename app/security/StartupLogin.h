#pragma once

#include "security/PasswordAccessContext.h"
#include "security/SessionAccess.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvora {

inline constexpr int LOGIN_ATTEMPTS = 5;

// "MURELO 顧客管理 - ログイン"
QString login_title();

// The pause after the attempt-th wrong password (1-based): 0, 0, 2, 4, 6 s, never above 8 s.
std::chrono::seconds login_retry_wait(int attempt);

// The recovery behind the forgot-password button: new access, or nothing to go back to the login
// prompt. May throw PasswordRecoveryPending to end start-up.
using ForgotPasswordFlow = std::function<std::optional<SessionAccess>(const AuthRecord&)>;

// The record in force and the password of the run. On a first start (no record), the choice of
// start-up mode and a new record around a new data key; with a passwordless record, no question;
// otherwise the login prompt with five attempts. Throws AppError with the message start-up shows;
// PasswordRecoveryPending from the forgot flow passes through.
SessionAccess authenticate_startup(const PasswordAccessContext& context, const ForgotPasswordFlow& forgot);

// Refreshes the local copy of the record; false when it could not be written.
bool write_local_auth_copy(const AuthRecord& record);

}  // namespace kelvora
