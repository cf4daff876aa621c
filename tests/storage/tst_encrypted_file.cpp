// Encrypted database files: the fingerprints taken while writing or reading, the check before a
// store is replaced, and the scratch decryption a merge reads from.
#include "security/Fernet.h"
#include "shell/AppError.h"
#include "shell/PathUtils.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

Fernet key(char fill) {
    return Fernet(QByteArray(Fernet::kKeySize, fill));
}

// A small database with one row, so that its bytes are those of a real SQLite file.
QString make_database(const TestEnvironment& env, const QString& name, const QString& text) {
    const QString path = env.path(name);
    Database db(path);
    db.exec("CREATE TABLE t(x TEXT)");
    db.execute("INSERT INTO t(x) VALUES(?)", text);
    db.commit();
    return path;
}

}  // namespace

class TestEncryptedFile : public QObject {
    Q_OBJECT

  private slots:
    void fingerprint_of_the_written_store();
    void failed_check_before_replace_keeps_the_store();
    void scratch_decryption_data();
    void scratch_decryption();
};

void TestEncryptedFile::fingerprint_of_the_written_store() {
    TestEnvironment env;
    const Fernet fernet = key('a');
    const QString plain = make_database(env, "a.db", "山田");
    const QString store = env.path("store.enc");
    QString fingerprint;
    encrypt_file(fernet, plain, store, &fingerprint);
    QCOMPARE(fingerprint, file_fingerprint(store));
    // Each write is a new token (new IV and time): the fingerprint is of this one.
    encrypt_file(fernet, plain, store, &fingerprint);
    QCOMPARE(fingerprint, file_fingerprint(store));
    const QString back = env.path("back.db");
    decrypt_database_file(fernet, store, back, env.path("back.tmp"));
    QCOMPARE(read_file(back), read_file(plain));
}

void TestEncryptedFile::failed_check_before_replace_keeps_the_store() {
    TestEnvironment env;
    const Fernet fernet = key('a');
    const QString store = env.path("store.enc");
    encrypt_file(fernet, make_database(env, "old.db", "旧"), store);
    const QByteArray before = read_file(store);
    const QString newer = make_database(env, "new.db", "新");
    bool checked = false;
    QString fingerprint = QStringLiteral("unchanged");
    QVERIFY_THROWS_EXCEPTION(AppError, encrypt_file(fernet, newer, store, &fingerprint, [&] {
        // The new token is complete by now, beside the store.
        checked = QFile::exists(store + QStringLiteral(".tmp"));
        throw AppError(QStringLiteral("changed"));
    }));
    QVERIFY(checked);
    QCOMPARE(read_file(store), before);
    QVERIFY(!QFile::exists(store + QStringLiteral(".tmp")));
    QCOMPARE(fingerprint, QStringLiteral("unchanged"));
}

void TestEncryptedFile::scratch_decryption_data() {
    QTest::addColumn<char>("reading_key");
    QTest::addColumn<bool>("stale_journal");
    QTest::addColumn<bool>("opens");
    QTest::newRow("its key") << 'a' << false << true;
    // A journal left by an earlier copy must not be replayed onto this one.
    QTest::newRow("its key, a stale journal beside") << 'a' << true << true;
    QTest::newRow("another key") << 'b' << false << false;
}

void TestEncryptedFile::scratch_decryption() {
    QFETCH(char, reading_key);
    QFETCH(bool, stale_journal);
    QFETCH(bool, opens);
    TestEnvironment env;
    const QString plain = make_database(env, "a.db", "山田");
    const QString encrypted = env.path("a.enc");
    encrypt_file(key('a'), plain, encrypted);
    const QString scratch = env.path("scratch.db");
    QVERIFY(write_file(scratch, "an older copy"));
    if (stale_journal) QVERIFY(write_file(scratch + QStringLiteral("-journal"), "not this file's journal"));

    QString fingerprint;
    QString error;
    try {
        decrypt_scratch_database(key(reading_key), encrypted, scratch, &fingerprint);
    } catch (const AppError& e) {
        error = e.message();
    }
    if (!opens) {
        QCOMPARE(error, QStringLiteral("暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。"));
        QVERIFY(!QFile::exists(scratch));
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(fingerprint, file_fingerprint(encrypted));
    QCOMPARE(read_file(scratch), read_file(plain));
    QVERIFY(!QFile::exists(scratch + QStringLiteral("-journal")));
    Database db(scratch);
    QCOMPARE(db.query_text("SELECT x FROM t"), std::optional<QString>(QStringLiteral("山田")));
}

QTEST_GUILESS_MAIN(TestEncryptedFile)
#include "tst_encrypted_file.moc"
