/*
 * Helpers that create and inspect the files used by the storage tests. They provide authentication
 * records and ciphers built once, plain and encrypted databases filled with named customers, a
 * database whose index disagrees with its table, and a way to set modification times. The
 * encrypted helpers work through a temporary directory, writing or reading a plain database there
 * and handing it to encrypt_file or decrypt_database_file.
 */
#include "StoreFixture.h"

#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kelvora::test {

const SharedRecords& shared_records() {
    // A function-local static filled by a lambda: the key derivations run once, on the first call,
    // and later calls return the same object.
    static const SharedRecords records = [] {
        SharedRecords r;
        r.open = make_auth_data(QString(), std::nullopt, false, kFastIterations);
        r.protected_record = make_auth_data(kPassword, std::nullopt, true, kFastIterations);
        // The open record's cipher is derived with an empty password and the protected one with
        // kPassword, matching how each record was made.
        r.cipher = data_fernet(QString(), r.open);
        r.protected_cipher = data_fernet(kPassword, r.protected_record);
        return r;
    }();
    return records;
}

void make_database(const QString& path, const QStringList& names) {
    // Parent folders are created first so a path inside a new folder can be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    Database db(path);
    schema::create_tables(db);
    for (const QString& name : names) {
        // Every row shares the same fixed timestamps.
        db.execute("INSERT INTO students(name, created_at, updated_at) VALUES(?, ?, ?)", name,
                   QStringLiteral("2026-08-26T10:30:00"), QStringLiteral("2026-08-26T10:30:00"));
    }
    db.commit();
}

void make_corrupt_database(const QString& path) {
    Database db(path);
    db.exec("CREATE TABLE t(a TEXT); CREATE INDEX t_a ON t(a);");
    for (int i = 0; i < 50; ++i)
        db.execute("INSERT INTO t VALUES(?)", QString::number(i));
    db.commit();
    // The table and index are built normally, then the index definition in sqlite_master is
    // rewritten to DESC. The 50 entries stored in ascending order no longer match what the
    // definition implies.
    db.exec(
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX t_a ON t(a DESC)' "
        "WHERE name = 't_a';");
}

QStringList customer_names(const QString& path) {
    QStringList out;
    // Checked first, so a missing file gives an empty list instead of being opened.
    if (!QFile::exists(path)) return out;
    Database db(path);
    auto st = db.prepare("SELECT name FROM students ORDER BY id");
    while (st.step())
        out << st.text("name");
    return out;
}

QStringList encrypted_customer_names(const Fernet& cipher, const QString& encrypted) {
    // The temporary directory, and the decrypted copy inside it, is removed when dir goes out of
    // scope.
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.db"));
    decrypt_database_file(cipher, encrypted, plain, dir.filePath(QStringLiteral("plain.tmp")));
    return customer_names(plain);
}

void make_encrypted(const Fernet& cipher, const QString& target, const QStringList& names) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.db"));
    make_database(plain, names);
    QDir().mkpath(QFileInfo(target).absolutePath());
    encrypt_file(cipher, plain, target);
}

void set_modified(const QString& path, const QDateTime& when) {
    QFile file(path);
    // setFileTime needs an open file. Any failure aborts the test program through qFatal.
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when, QFileDevice::FileModificationTime)) {
        qFatal("cannot set the time of %s", qPrintable(path));
    }
}

}  // namespace kelvora::test
