#pragma once

#include "security/AuthRecord.h"

namespace kelvora {

class Settings;
class Storage;
class UserDialogs;

// What the login, the lock and the password commands work with: the record files (through
// Storage), the settings map shared with the application (auto_lock_minutes) and the dialogs.
struct PasswordAccessContext {
    Storage& storage;
    Settings& settings;
    UserDialogs& dialogs;
    // PBKDF2 iterations of the records written here. The program keeps the default; tests that
    // are not about the derivation lower it to stay fast.
    int record_iterations = PBKDF2_ITERATIONS;
};

}  // namespace kelvora
