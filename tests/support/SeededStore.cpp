/*
 * Builds the encrypted store on disk the way a finished run leaves it, and reads it back.
 * seed_closed_store goes through Storage in order: save the auth record, sync at start-up, open,
 * insert the customers, then back up and sync, which writes the encrypted copy.
 * stored_customer_names decrypts that copy into a temporary folder and reads the names in id
 * order.
 */
#include "SeededStore.h"

#include "ScriptedDialogs.h"

#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Storage.h"

#include <QTemporaryDir>

namespace kelvora::test {

void seed_closed_store(const AuthRecord& record, const QString& password, const QStringList& customers) {
    Settings settings = load_settings();
    // The business template is saved first so that the settings read by a later start already hold
    // a choice.
    settings.set("business_template", QStringLiteral("general"));
    save_settings(settings);
    ScriptedDialogs dialogs;
    Storage storage(settings, dialogs);
    storage.save_auth(record);
    storage.startup_sync(password, record);
    storage.open();
    for (const QString& name : customers) {
        storage.conn()->execute("INSERT INTO students(name, created_at, updated_at) VALUES(?, ?, ?)", name,
                                QStringLiteral("2026-08-26T10:30:00"), QStringLiteral("2026-08-26T10:30:00"));
    }
    storage.backup_and_sync(password, record);
}

QStringList stored_customer_names(const QString& password, const AuthRecord& record) {
    Settings settings = load_settings();
    ScriptedDialogs dialogs;
    const Storage storage(settings, dialogs);
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.db"));
    decrypt_database_file(data_fernet(password, record), storage.remote_enc(), plain,
                          dir.filePath(QStringLiteral("plain.tmp")));
    QStringList names;
    Database db(plain);
    Statement st = db.prepare("SELECT name FROM students ORDER BY id");
    while (st.step())
        names << st.text("name");
    return names;
}

}  // namespace kelvora::test
