#pragma once

#include "security/AuthRecord.h"

#include <QString>
#include <QStringList>

namespace kelvora::test {

// PBKDF2 iterations of records made for tests that start the application: every unwrap at
// start-up and close derives a key, which at the real count costs about 0.1 s each. Tests about
// the derivation itself use the real count.
inline constexpr int kQuickIterations = 1000;

// What a run leaves behind after a normal close, so that the next App::create finds an
// installation in use: the business template chosen in settings.json, `record` as the shared and
// the local copy, and the encrypted store holding one customer per name (and its first backup).
void seed_closed_store(const AuthRecord& record, const QString& password, const QStringList& customers = {});

// The customers' names, by id, in the encrypted store of the synced folder.
QStringList stored_customer_names(const QString& password, const AuthRecord& record);

}  // namespace kelvora::test
