#pragma once

#include "security/AuthRecord.h"

#include <QString>

namespace kelvora {

// The authentication record in force and the password of the run ("" without password): what
// the login, a password change or a recovery hands back to the application.
struct SessionAccess {
    AuthRecord record;
    QString password;
};

}  // namespace kelvora
