#pragma once

#include "security/AuthRecord.h"
#include "shell/Settings.h"
#include "storage/Storage.h"

#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

namespace kelvora::test {

// Authentication records made once per test program. They use 1000 PBKDF2 iterations instead of
// 390000: these tests are about files, and every operation derives the key afresh (about 0.1 s at
// the real count, several times that under the sanitizers). tst_auth_record and the Python
// interoperability test cover the real count.
struct SharedRecords {
    AuthRecord open;               // without password
    AuthRecord protected_record;   // with kPassword
    std::optional<Fernet> cipher;  // the data key of `open`
    std::optional<Fernet> protected_cipher;
};
inline constexpr int kFastIterations = 1000;
inline const QString kPassword = QStringLiteral("正しいパスワード");
// Made on first use.
const SharedRecords& shared_records();

// A synced folder, an application data folder, a clock at 2026-08-26 10:30:00, scripted dialogs
// and a Storage on them.
struct StoreFixture {
    TestEnvironment env;
    FakeClock clock;
    ScriptedDialogs dialogs;
    Settings settings = load_settings();
    std::unique_ptr<Storage> storage = std::make_unique<Storage>(settings, dialogs);

    const AuthRecord& record() const { return shared_records().open; }
    const Fernet& cipher() const { return *shared_records().cipher; }

    // Storage as start-up builds it anew (fresh fields, same settings).
    void restart() { storage = std::make_unique<Storage>(settings, dialogs); }

    // A first start behind kPassword with `business_template` chosen on this PC: the store is open
    // for the test to fill; backup_and_sync(kPassword, shared_records().protected_record) closes it.
    void open_protected_store(const QString& business_template) {
        settings.set("business_template", business_template);
        save_settings(settings);
        const AuthRecord& r = shared_records().protected_record;
        storage->save_auth(r);
        storage->startup_sync(kPassword, r);
        storage->open();
    }
};

// A database with the full schema and one customer per name.
void make_database(const QString& path, const QStringList& names);
// A database that opens but fails PRAGMA integrity_check: its index no longer matches its table.
void make_corrupt_database(const QString& path);
// The customers' names, by id; empty when the file is missing.
QStringList customer_names(const QString& path);
// The customers in an encrypted file.
QStringList encrypted_customer_names(const Fernet& cipher, const QString& encrypted);
// Encrypts a database holding `names` into `target`.
void make_encrypted(const Fernet& cipher, const QString& target, const QStringList& names);
// Sets a file's modification time.
void set_modified(const QString& path, const QDateTime& when);

}  // namespace kelvora::test
