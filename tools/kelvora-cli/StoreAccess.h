#pragma once

#include "security/AuthRecord.h"
#include "shell/Settings.h"
#include "storage/SyncedFolder.h"

#include <QStringList>

namespace kelvora::cli {

// The synced folder a store command works on: --data-dir DIR, else the one the application's
// settings name, found exactly as the application finds it.
struct StoreAccess {
    Settings settings;
    SyncedFolder folder;
};

// Takes --data-dir out of args.
StoreAccess open_store_access(QStringList& args);

// The record the application would use (nothing is written), with the password of the run
// checked against it. Throws AppError when there is no store, no valid record or the password is
// wrong.
struct Unlocked {
    AuthRecord record;
    QString password;
};
Unlocked unlock_store(const StoreAccess& access);

// KELVORA_PASSWORD when set, else asked on the terminal without echo.
QString read_password();

}  // namespace kelvora::cli
