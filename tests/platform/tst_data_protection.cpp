#include "platform/DataProtection.h"
#include "shell/AppError.h"

#include "TestEnvironment.h"

#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace kelvora;
using namespace kelvora::test;

// The sealing of platforms without the Windows data protection API: "KDP1", a 12-byte nonce, the
// ciphertext and a 16-byte tag, under the key in DATA_PROTECTION_KEY_FILE.
class TestDataProtection : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
#ifdef _WIN32
        QSKIP("Windows seals through CryptProtectData");
#endif
    }
    void round_trip_data();
    void round_trip();
    void key_file_is_private_and_made_once();
    void altered_bytes_are_refused_data();
    void altered_bytes_are_refused();
    void another_users_key_opens_nothing();
    void damaged_key_is_never_replaced();
};

void TestDataProtection::round_trip_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("pem") << QByteArray(
        "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n"
        "-----END PRIVATE KEY-----\n");
    QTest::newRow("binary 5000") << QByteArray(5000, '\0');
}

void TestDataProtection::round_trip() {
    QFETCH(QByteArray, plain);
    TestEnvironment env;
    const QByteArray sealed = protect_for_user(plain);
    QCOMPARE(sealed.size(), plain.size() + 4 + 12 + 16);
    if (plain.size() >= 8) QVERIFY(!sealed.contains(plain.left(8)));
    QCOMPARE(unprotect_for_user(sealed), std::optional(plain));
    // A fresh nonce every time: equal inputs never give equal output.
    QVERIFY(protect_for_user(plain) != sealed);
}

void TestDataProtection::key_file_is_private_and_made_once() {
    TestEnvironment env;
    const QString path = DATA_PROTECTION_KEY_FILE();
    QVERIFY(!QFile::exists(path));
    QCOMPARE(unprotect_for_user(QByteArray(64, 'k')), std::nullopt);
    QVERIFY(!QFile::exists(path));  // opening never creates a key

    const QByteArray sealed = protect_for_user("secret");
    QCOMPARE(read_file(path).size(), 32);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));

    const QByteArray key = read_file(path);
    protect_for_user("more");
    QCOMPARE(read_file(path), key);
    QCOMPARE(unprotect_for_user(sealed), std::optional(QByteArray("secret")));
    // No temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"data_protection.key"});
}

void TestDataProtection::altered_bytes_are_refused_data() {
    QTest::addColumn<int>("offset");  // negative: from the end
    QTest::newRow("format mark") << 0;
    QTest::newRow("nonce") << 4;
    QTest::newRow("ciphertext") << 20;
    QTest::newRow("tag") << -1;
}

void TestDataProtection::altered_bytes_are_refused() {
    QFETCH(int, offset);
    TestEnvironment env;
    QByteArray sealed = protect_for_user("a private key, say");
    const qsizetype at = offset >= 0 ? offset : sealed.size() + offset;
    sealed[at] = char(sealed.at(at) ^ 0x01);
    QCOMPARE(unprotect_for_user(sealed), std::nullopt);
    QCOMPARE(unprotect_for_user(sealed.left(31)), std::nullopt);
}

void TestDataProtection::another_users_key_opens_nothing() {
    TestEnvironment env;
    const QByteArray sealed = protect_for_user("secret");
    QVERIFY(write_file(DATA_PROTECTION_KEY_FILE(), QByteArray(32, 'o')));
    QCOMPARE(unprotect_for_user(sealed), std::nullopt);
    QVERIFY(QFile::remove(DATA_PROTECTION_KEY_FILE()));
    QCOMPARE(unprotect_for_user(sealed), std::nullopt);
}

void TestDataProtection::damaged_key_is_never_replaced() {
    TestEnvironment env;
    QVERIFY(write_file(DATA_PROTECTION_KEY_FILE(), QByteArray(31, 'k')));
    QVERIFY_THROWS_EXCEPTION(AppError, protect_for_user("secret"));
    QCOMPARE(read_file(DATA_PROTECTION_KEY_FILE()), QByteArray(31, 'k'));
}

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_data_protection.moc"
