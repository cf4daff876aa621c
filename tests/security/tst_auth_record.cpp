/*
 * Qt Test cases for authentication records. They cover PBKDF2-HMAC-SHA256 against known answers
 * and OpenSSL, the fields and encodings of a new version 2 record, and password checks. They also
 * cover the password wrap and the RSA recovery wrap of the data key, migration from version 1, and
 * how damaged fields affect verifying and unwrapping. initTestCase builds three records once under
 * a FakeClock set to a fixed moment, shares them through a file-level pointer for every case, and
 * cleanupTestCase frees them. Cases that need the recovery wrap's private half are skipped unless
 * the build embeds the development public key.
 */
#include "security/AuthRecord.h"
#include "security/Base64.h"
#include "security/Pbkdf2.h"
#include "security/RecoveryKey.h"
#include "shell/AppError.h"

#include "FakeClock.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

using namespace kelvora;

namespace {

const QString kPassword = QStringLiteral("秘密のpass 1");
const QString kUnwrapError =
    QStringLiteral("データ暗号化キーを開けませんでした。パスワードまたは認証情報を確認してください。");
const QString kKeyError = QStringLiteral("データ暗号化キーが正しくありません。");

// Gives an empty array when the file cannot be opened, so later PEM parsing yields no key and
// comparisons fail.
QByteArray read(const char* path) {
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The development key pair's private half opens the recovery wrap, as the vendor does.
std::optional<QByteArray> recovery_unwrap(const AuthRecord& record) {
    // Decrypts recovery_wrapped_data_key with RSA-OAEP, using SHA-1 both as the digest and for
    // MGF1; the && chain stops at the first failing step and the result is nullopt.
    const QByteArray pem = read(KELVORA_DEV_RECOVERY_PRIVATE_KEY);
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const QByteArray wrapped = *base64_decode(QByteArray::fromStdString(record["recovery_wrapped_data_key"]));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // 512 bytes exceed a 3072-bit RSA block of 384 bytes; size goes in as the buffer's capacity,
    // comes back as the plaintext length, and then truncates out.
    QByteArray out(512, '\0');
    std::size_t size = std::size_t(out.size());
    const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1 &&
                    EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                                     reinterpret_cast<const unsigned char*>(wrapped.constData()),
                                     std::size_t(wrapped.size())) == 1;
    // Runs on success and failure alike; the OpenSSL free functions accept null.
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) return std::nullopt;
    out.truncate(qsizetype(size));
    return out;
}

bool built_with_development_key() {
    return recovery_public_key_pem() == read(KELVORA_DEV_RECOVERY_PUBLIC_KEY);
}

std::string text(const AuthRecord& record, const char* key) {
    return record[key].get<std::string>();
}

// Made once: PBKDF2 at 390000 iterations costs about 0.1 s each.
struct Records {
    // Full-strength record protected by kPassword.
    AuthRecord with_password;
    // Made with the password turned off; verify_password shows it refuses the text it was made
    // with.
    AuthRecord without_password;
    // For the table of faults, where the iteration count is beside the point.
    AuthRecord quick;
};
// Created in initTestCase and deleted in cleanupTestCase; null outside that span.
Records* records = nullptr;

}  // namespace

class TestAuthRecord : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void pbkdf2_known_answers_data();
    void pbkdf2_known_answers();
    void pbkdf2_matches_openssl_data();
    void pbkdf2_matches_openssl();
    void new_record_layout_data();
    void new_record_layout();
    void embedded_recovery_key_is_rsa_3072();
    void verify_password_data();
    void verify_password();
    void both_wraps_hold_the_same_key();
    void records_around_one_key_differ_but_unwrap_alike();
    void refuses_data_key_of_wrong_length();
    void version_1_verifies_unwraps_and_migrates();
    void password_enabled_by_version_data();
    void password_enabled_by_version();
    void faulty_records_data();
    void faulty_records();

  private:
    test::FakeClock* clock_ = nullptr;
};

void TestAuthRecord::initTestCase() {
    // The clock is set before the records are made, so their created_at is this moment, as
    // new_record_layout checks.
    clock_ = new test::FakeClock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    // The three calls pass a password, an optional data key (nullopt here), whether the password
    // is enabled, and for the quick record an iteration count of 1000.
    records =
        new Records{make_auth_data(kPassword), make_auth_data(QStringLiteral("ignored"), std::nullopt, false),
                    make_auth_data(kPassword, std::nullopt, true, 1000)};
}

void TestAuthRecord::cleanupTestCase() {
    delete records;
    delete clock_;
}

void TestAuthRecord::pbkdf2_known_answers_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expected");
    // RFC 7914, section 11 (the first 32 bytes of each).
    QTest::newRow("passwd/salt/1") << QStringLiteral("passwd") << QByteArray("salt") << 1
                                   << QByteArray::fromHex(
                                          "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    QTest::newRow("Password/NaCl/80000")
        << QStringLiteral("Password") << QByteArray("NaCl") << 80000
        << QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
}

void TestAuthRecord::pbkdf2_known_answers() {
    QFETCH(QString, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    // derive_key_bytes and password_hash take the salt as Base64 text, so the raw salt is encoded
    // first; password_hash returns the derived bytes in Base64.
    const QString salt_text = QString::fromLatin1(base64_encode(salt));
    QCOMPARE(derive_key_bytes(password, salt_text, iterations), expected);
    QCOMPARE(password_hash(password, salt_text, iterations), QString::fromLatin1(base64_encode(expected)));
}

void TestAuthRecord::pbkdf2_matches_openssl_data() {
    QTest::addColumn<int>("password_size");
    QTest::addColumn<int>("salt_size");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("length");
    // Passwords around the 64-byte HMAC block, where longer keys are hashed first; outputs of
    // several blocks.
    QTest::newRow("empty password") << 0 << 16 << 3 << 32;
    QTest::newRow("63-byte password") << 63 << 16 << 3 << 32;
    QTest::newRow("64-byte password") << 64 << 16 << 3 << 32;
    QTest::newRow("65-byte password") << 65 << 16 << 3 << 32;
    QTest::newRow("300-byte password") << 300 << 16 << 3 << 32;
    QTest::newRow("empty salt") << 8 << 0 << 2 << 32;
    QTest::newRow("long salt") << 8 << 100 << 2 << 32;
    QTest::newRow("one iteration") << 8 << 16 << 1 << 32;
    QTest::newRow("1000 iterations") << 8 << 16 << 1000 << 32;
    // SHA-256 gives 32 bytes per block, so 33 bytes need two blocks with the second cut to one
    // byte, and 100 bytes need four with the last cut to four.
    QTest::newRow("33 bytes out") << 8 << 16 << 5 << 33;
    QTest::newRow("100 bytes out") << 8 << 16 << 5 << 100;
}

void TestAuthRecord::pbkdf2_matches_openssl() {
    QFETCH(int, password_size);
    QFETCH(int, salt_size);
    QFETCH(int, iterations);
    QFETCH(int, length);
    // Bytes come from a fixed formula, so each row always sees the same input; char wraps past
    // 255, so longer inputs hold bytes above 127 too.
    QByteArray password(password_size, Qt::Uninitialized);
    QByteArray salt(salt_size, Qt::Uninitialized);
    for (int i = 0; i < password_size; ++i)
        password[i] = char(i * 7 + 1);
    for (int i = 0; i < salt_size; ++i)
        salt[i] = char(i * 13 + 5);
    QByteArray expected(length, '\0');
    // OpenSSL's PKCS5_PBKDF2_HMAC with SHA-256 gives the reference output that pbkdf2_hmac_sha256
    // must match byte for byte.
    QVERIFY(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                              reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                              iterations, EVP_sha256(), length,
                              reinterpret_cast<unsigned char*>(expected.data())) == 1);
    QCOMPARE(pbkdf2_hmac_sha256(password, salt, iterations, length), expected);
}

void TestAuthRecord::new_record_layout_data() {
    QTest::addColumn<bool>("with_password");
    QTest::newRow("with password") << true;
    QTest::newRow("without password") << false;
}

// The record's iteration order is compared with a fixed list, so a reordered, missing or extra
// field fails, not only a missing one.
void TestAuthRecord::new_record_layout() {
    QFETCH(bool, with_password);
    const AuthRecord& r = with_password ? records->with_password : records->without_password;
    QStringList keys;
    for (auto it = r.begin(); it != r.end(); ++it)
        keys << QString::fromStdString(it.key());
    QCOMPARE(keys, QStringList({"version", "iterations", "password_enabled", "auth_id", "auth_salt",
                                "password_hash", "wrap_salt", "wrapped_data_key", "recovery_wrapped_data_key",
                                "created_at"}));
    QCOMPARE(r["version"], 2);
    QCOMPARE(r["iterations"], 390000);
    QCOMPARE(r["password_enabled"], with_password);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                .match(QString::fromStdString(text(r, "auth_id")))
                .hasMatch());
    QCOMPARE(base64_decode(QByteArray::fromStdString(text(r, "auth_salt")))->size(), 16);
    QCOMPARE(base64_decode(QByteArray::fromStdString(text(r, "wrap_salt")))->size(), 16);
    // Standard Base64 with its padding: 16 bytes give 24 characters ending in "==".
    QVERIFY(QByteArray::fromStdString(text(r, "auth_salt")).endsWith("=="));
    if (with_password) {
        // A 32-byte PBKDF2 output; a record without a password stores an empty string instead.
        QCOMPARE(base64_decode(QByteArray::fromStdString(text(r, "password_hash")))->size(), 32);
    } else {
        QCOMPARE(text(r, "password_hash"), std::string());
    }
    // wrapped_data_key is the Base64 of a Fernet token's text.
    const QByteArray token = *base64_decode(QByteArray::fromStdString(text(r, "wrapped_data_key")));
    QVERIFY2(token.startsWith("gAAAAA"), token.constData());
    // One RSA block for a 3072-bit key is 3072 / 8 = 384 bytes, the key size the next case checks.
    QCOMPARE(base64_decode(QByteArray::fromStdString(text(r, "recovery_wrapped_data_key")))->size(), 384);
    QCOMPARE(text(r, "created_at"), std::string("2026-08-26T10:30:00"));

    // auth_file_bytes writes JSON indented by two spaces, with no newline after the closing brace.
    const QByteArray file = auth_file_bytes(r);
    QVERIFY(file.startsWith("{\n  \"version\": 2,\n  \"iterations\": 390000,\n"));
    QVERIFY(file.endsWith("\"\n}"));
}

void TestAuthRecord::embedded_recovery_key_is_rsa_3072() {
    const QByteArray pem = recovery_public_key_pem();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    QVERIFY(key);
    QCOMPARE(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    QCOMPARE(EVP_PKEY_get_bits(key), 3072);
    EVP_PKEY_free(key);
    // The embedded PEM must hold the public half only; after that, a PEM without a usable RSA key
    // must make recovery_wrap throw.
    QVERIFY(!pem.contains("PRIVATE"));
    // A key that is not RSA is refused with a message, not used.
    QVERIFY_THROWS_EXCEPTION(
        AppError, recovery_wrap("x", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
}

void TestAuthRecord::verify_password_data() {
    QTest::addColumn<bool>("with_password");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("expected");
    QTest::newRow("right password") << true << kPassword << true;
    QTest::newRow("wrong password") << true << QStringLiteral("秘密のpass 2") << false;
    QTest::newRow("empty against a password") << true << QString() << false;
    // A record without a password accepts only empty text, not even the text it was made with.
    QTest::newRow("no password, empty") << false << QString() << true;
    QTest::newRow("no password, the text it was made with") << false << QStringLiteral("ignored") << false;
}

void TestAuthRecord::verify_password() {
    QFETCH(bool, with_password);
    QFETCH(QString, password);
    QFETCH(bool, expected);
    QCOMPARE(kelvora::verify_password(password,
                                      with_password ? records->with_password : records->without_password),
             expected);
}

void TestAuthRecord::both_wraps_hold_the_same_key() {
    // The recovery wrap can be opened here only with the development private key, so another build
    // skips the case instead of failing it.
    if (!built_with_development_key()) QSKIP("built with another recovery key; its private half is not here");
    const std::optional<QByteArray> key = recovery_unwrap(records->with_password);
    QVERIFY(key);
    QCOMPARE(key->size(), 32);
    // The password wrap and the recovery wrap must yield the same 32-byte key; a wrong password
    // throws AppError with kUnwrapError.
    QCOMPARE(unwrap_data_key(kPassword, records->with_password), *key);
    try {
        unwrap_data_key(QStringLiteral("wrong"), records->with_password);
        QFAIL("a wrong password must not unwrap");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), kUnwrapError);
    }
    // Without a password the key opens whatever is typed.
    const std::optional<QByteArray> open_key = recovery_unwrap(records->without_password);
    QVERIFY(open_key);
    // For a record without a password, unwrap_data_key ignores its password argument: empty text
    // and other text give the same key.
    QCOMPARE(unwrap_data_key(QString(), records->without_password), *open_key);
    QCOMPARE(unwrap_data_key(QStringLiteral("anything"), records->without_password), *open_key);
    // The two records made without a given key do not share a data key.
    QVERIFY(*open_key != *key);
}

// Both records get the same data key, yet every id, salt, hash and wrap must differ between them,
// while both unwrap to that key and each reads what the other encrypted.
void TestAuthRecord::records_around_one_key_differ_but_unwrap_alike() {
    const QByteArray key =
        QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const AuthRecord a = make_auth_data(kPassword, key);
    const AuthRecord b = make_auth_data(kPassword, key);
    for (const char* field : {"auth_id", "auth_salt", "password_hash", "wrap_salt", "wrapped_data_key",
                              "recovery_wrapped_data_key"}) {
        QVERIFY2(a[field] != b[field], field);
    }
    QCOMPARE(unwrap_data_key(kPassword, a), key);
    QCOMPARE(unwrap_data_key(kPassword, b), key);
    // A file encrypted under one record opens under the other.
    const QByteArray token = data_fernet(kPassword, a).encrypt("顧客データ");
    QCOMPARE(fernet_from_data_key(key).decrypt(token), QByteArray("顧客データ"));
    if (built_with_development_key()) QCOMPARE(recovery_unwrap(b), std::optional(key));
}

void TestAuthRecord::refuses_data_key_of_wrong_length() {
    // Zero, half of 32, and one byte either side of 32; both make_auth_data and
    // fernet_from_data_key must refuse each with kKeyError.
    for (int size : {0, 16, 31, 33}) {
        try {
            make_auth_data(kPassword, QByteArray(size, 'k'));
            QFAIL("a data key of the wrong length must be refused");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), kKeyError);
        }
        try {
            fernet_from_data_key(QByteArray(size, 'k'));
            QFAIL("a data key of the wrong length must be refused");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), kKeyError);
        }
    }
}

// A version 1 record has no version, iterations or password_enabled field, only the salts and the
// hash; auth_version must still give 1 and the password counts as enabled.
void TestAuthRecord::version_1_verifies_unwraps_and_migrates() {
    // Older versions derived the data key itself from the password and enc_salt.
    const QString auth_salt = QString::fromLatin1(base64_encode("0123456789abcdef"));
    const QString enc_salt = QString::fromLatin1(base64_encode("fedcba9876543210"));
    AuthRecord v1 = AuthRecord::object();
    v1["auth_salt"] = auth_salt.toStdString();
    // Called without an iteration count, matching a record that carries no iterations field for
    // verify_password to read.
    v1["password_hash"] = password_hash(kPassword, auth_salt).toStdString();
    v1["enc_salt"] = enc_salt.toStdString();
    QCOMPARE(auth_version(v1), std::optional(1));
    QVERIFY(auth_password_enabled(v1));
    QVERIFY(kelvora::verify_password(kPassword, v1));

    const QByteArray old_key = unwrap_data_key(kPassword, v1);
    // For version 1 the data key is the PBKDF2 output over enc_salt, so unwrapping equals deriving
    // it directly.
    QCOMPARE(old_key, derive_key_bytes(kPassword, enc_salt));
    const QByteArray store = fernet_from_data_key(old_key).encrypt("store written by an older version");

    // Migration keeps the old data key: a store encrypted under version 1 must decrypt through the
    // version 2 record.
    const AuthRecord v2 = migrate_auth_v1_to_v2(kPassword, v1);
    QCOMPARE(v2["version"], 2);
    QCOMPARE(v2["password_enabled"], true);
    QVERIFY(kelvora::verify_password(kPassword, v2));
    QCOMPARE(data_fernet(kPassword, v2).decrypt(store), QByteArray("store written by an older version"));
    // A current record passes through untouched.
    QCOMPARE(migrate_auth_v1_to_v2(kPassword, v2), v2);
}

// Below version 2, or with no version, the flag is ignored and the password counts as enabled.
// From version 2 on the flag decides and defaults to true. A version given as text yields false.
void TestAuthRecord::password_enabled_by_version_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("version absent ignores the flag") << QByteArray(R"({"password_enabled": false})") << true;
    QTest::newRow("version 0") << QByteArray(R"({"version": 0, "password_enabled": false})") << true;
    QTest::newRow("version 1") << QByteArray(R"({"version": 1, "password_enabled": false})") << true;
    QTest::newRow("version 2, flag absent") << QByteArray(R"({"version": 2})") << true;
    QTest::newRow("version 2, false") << QByteArray(R"({"version": 2, "password_enabled": false})") << false;
    QTest::newRow("version 2, true") << QByteArray(R"({"version": 2, "password_enabled": true})") << true;
    QTest::newRow("version 3, false") << QByteArray(R"({"version": 3, "password_enabled": false})") << false;
    QTest::newRow("version as text") << QByteArray(R"({"version": "2", "password_enabled": false})") << false;
}

void TestAuthRecord::password_enabled_by_version() {
    QFETCH(QByteArray, json);
    QFETCH(bool, expected);
    // Every row is valid JSON, so the parse cannot fail here.
    QCOMPARE(auth_password_enabled(AuthRecord::parse(json.toStdString())), expected);
}

// verifies and unwraps say, row by row, whether verify_password and unwrap_data_key must succeed
// with kPassword after the change.
void TestAuthRecord::faulty_records_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("value");  // JSON; empty removes the field
    QTest::addColumn<bool>("verifies");
    QTest::addColumn<bool>("unwraps");
    // The two paths read separate fields: auth_salt and password_hash affect only verifying,
    // wrap_salt and wrapped_data_key only unwrapping, while a bad iterations or version breaks
    // both.
    QTest::newRow("missing auth_salt") << "auth_salt" << QByteArray() << false << true;
    QTest::newRow("password_hash not Base64")
        << "password_hash" << QByteArray(R"("not base64!")") << false << true;
    QTest::newRow("password_hash of another length")
        << "password_hash" << QByteArray(R"("AAAA")") << false << true;
    QTest::newRow("wrap_salt not Base64") << "wrap_salt" << QByteArray(R"("@@@@")") << true << false;
    QTest::newRow("missing wrapped_data_key") << "wrapped_data_key" << QByteArray() << true << false;
    QTest::newRow("wrapped_data_key not Base64")
        << "wrapped_data_key" << QByteArray(R"("gAAAA===")") << true << false;
    QTest::newRow("wrapped_data_key not a token")
        << "wrapped_data_key" << QByteArray(R"("AAAA")") << true << false;
    QTest::newRow("iterations zero") << "iterations" << QByteArray("0") << false << false;
    QTest::newRow("version not a number") << "version" << QByteArray(R"("two")") << false << false;
}

void TestAuthRecord::faulty_records() {
    QFETCH(QString, field);
    QFETCH(QByteArray, value);
    QFETCH(bool, verifies);
    QFETCH(bool, unwraps);
    // Rows start from the 1000-iteration record so each costs little; the comparison guards that
    // the copy is that record.
    AuthRecord r = records->quick;
    QCOMPARE(r["iterations"], 1000);
    if (value.isEmpty()) {
        r.erase(field.toStdString());
    } else {
        r[field.toStdString()] = AuthRecord::parse(value.toStdString());
    }
    QCOMPARE(kelvora::verify_password(kPassword, r), verifies);
    try {
        const QByteArray key = unwrap_data_key(kPassword, r);
        QVERIFY2(unwraps, "a faulty record must not unwrap");
        QCOMPARE(key.size(), 32);
    } catch (const AppError& e) {
        QVERIFY2(!unwraps, qPrintable(e.message()));
        // Every unwrap failure must show the one kUnwrapError message, whichever field is at
        // fault.
        QCOMPARE(e.message(), kUnwrapError);
    }
}

QTEST_GUILESS_MAIN(TestAuthRecord)
#include "tst_auth_record.moc"
