#pragma once

#include "security/PasswordAccessContext.h"
#include "security/SessionAccess.h"

#include <optional>

class QWidget;

namespace kelvora {

// The password commands of the settings dialog. Each rewraps the same data key into a new record
// (nothing stored is re-encrypted) and returns the access now in force, or nothing when the user
// stopped or the new record could not be written (the old one then stays in force). Messages
// belong to `parent`. auto_lock_minutes follows: 0 without a password, 15 when a password comes
// back while the lock was off.

// Sets a password when there is none (the start-up mode choice), else changes it.
std::optional<SessionAccess> change_password(const PasswordAccessContext& context,
                                             const SessionAccess& current, QWidget* parent);
// Removes the password after asking for the current one and a confirmation.
std::optional<SessionAccess> disable_startup_password(const PasswordAccessContext& context,
                                                      const SessionAccess& current, QWidget* parent);

}  // namespace kelvora
