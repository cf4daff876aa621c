#pragma once

#include "platform/InstallationIdentity.h"
#include "security/AuthRecord.h"
#include "security/SessionAccess.h"

#include <functional>
#include <optional>

class QWidget;

namespace kelvora {

class Settings;
class Storage;
class UserDialogs;

// What the recovery needs of the running application. Every message box and file dialog belongs
// to `window` (the main window, hidden during start-up; nullptr for the dialogs' default).
struct RecoveryContext {
    Storage& storage;
    Settings& settings;
    UserDialogs& dialogs;
    QWidget* window = nullptr;
    // Where a request's installation identity comes from.
    std::function<InstallationIdentity()> identity = current_installation_identity;
    // PBKDF2 iterations of the new record; only tests lower it.
    int iterations = PBKDF2_ITERATIONS;
};

// The title of the question that starts the manual recovery when a request is pending.
inline const QString MANUAL_RECOVERY_TITLE = QStringLiteral("起動パスワードの手動復旧");

// The forgot-password button of the login: reads the vendor's reset file when a request is
// pending and the user says so, otherwise writes a new request. The new access after a reset, or
// nothing (back to the login). Throws PasswordRecoveryPending once a request has been written.
std::optional<SessionAccess> forgot_password_flow(RecoveryContext& context, const AuthRecord& record);

// Writes the pending file and, where the user chooses, the request file. false when no request
// was written (an old record, the save dialog cancelled, a failure the user has been shown);
// otherwise throws PasswordRecoveryPending after telling the user what to do next.
bool create_password_reset_request(RecoveryContext& context, const AuthRecord& record);

// Reads a reset file chosen by the user, checks it against the pending request and the record,
// asks for the new start-up mode and saves a new record around the same data key. Nothing when
// there is no pending request, the file is refused or the user cancels. A failure to save the new
// record is left to the caller; the pending request then stays for another attempt.
std::optional<SessionAccess> import_password_reset_file(RecoveryContext& context, const AuthRecord& record);

}  // namespace kelvora
