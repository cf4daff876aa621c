/*
 * Tests how Storage reads, chooses, writes and migrates the authentication record, which is kept
 * both in the synced folder and in a local file. One data table feeds raw file bytes to
 * _read_auth_file and checks which inputs count as a valid record, and that reading leaves the
 * file as it was. Another table sets up the encrypted store, the local database and both auth
 * copies, then checks which record load_auth returns or whether it refuses. The save tests check
 * that both copies get identical bytes, and that a failed shared write leaves the previous shared
 * record in place. The last test checks that a version-1 record loads, migrates to version 2 and
 * still opens data encrypted under the version-1 key.
 */
#include "security/Base64.h"
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "storage/EncryptedFile.h"

#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Exact message load_auth is expected to throw when an encrypted store exists but no valid auth
// record does; it is compared character for character, so it must match the thrown text exactly.
const QString kRefusal = QStringLiteral(
    "OneDriveに既存の暗号化顧客データがありますが、対応する認証情報が見つかりません。\n\n"
    "データ保護のため新しい認証情報では上書きしません。\nkelvora.enc "
    "を削除せず、MURELOへお問い合わせください。");

// A version-1 record as older versions wrote it (no PBKDF2 needed to check its validity).
AuthRecord v1_record() {
    // Parsed from literal JSON with no version key, so the data rows can add version as 0 or as
    // empty text and still expect it to be accepted as version 1.
    return AuthRecord::parse(R"({"auth_salt": "MDEyMzQ1Njc4OWFiY2RlZg==",
        "password_hash": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "enc_salt": "ZmZmE3SmFAh7UfC0BrStCT=="})");
}

// Takes the record by value and tags the copy with an auth_id, which load_auth_chooses reads back
// to tell which of the two copies was returned.
AuthRecord with_id(AuthRecord record, const char* id) {
    record["auth_id"] = id;
    return record;
}

}  // namespace

class TestStorageAuth : public QObject {
    Q_OBJECT

  private slots:
    // Calls shared_records before any test function or data table reads from it.
    void initTestCase() { shared_records(); }

    void read_auth_file_validity_data();
    void read_auth_file_validity();
    void load_auth_chooses_data();
    void load_auth_chooses();
    void save_auth_writes_both_copies();
    void save_auth_failure_keeps_the_shared_record();
    void migrated_record_opens_the_old_store();
};

void TestStorageAuth::read_auth_file_validity_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file
    QTest::addColumn<bool>("valid");
    // Every version-2 row starts from the shared open record and changes exactly one key through
    // without or with.
    const AuthRecord v2 = shared_records().open;
    // Copies v2, drops one key and serialises the copy, giving a record that lacks just that
    // field.
    auto without = [&](const char* key) {
        AuthRecord r = v2;
        r.erase(key);
        return QByteArray::fromStdString(r.dump());
    };
    // The value parameter is an AuthRecord, so the text and numbers passed in the rows below are
    // converted to it at each call.
    auto with = [&](AuthRecord r, const char* key, const AuthRecord& value) {
        r[key] = value;
        return QByteArray::fromStdString(r.dump());
    };
    // The version-2 bytes come from auth_file_bytes, the layout save_auth is checked against
    // below, while the version-1 rows use compact dump output; both layouts must be accepted.
    QTest::newRow("version 2") << auth_file_bytes(v2) << true;
    QTest::newRow("version 1") << QByteArray::fromStdString(v1_record().dump()) << true;
    // A version of 0 or empty text is still expected to be read as a valid version-1 record.
    QTest::newRow("version 1 written as 0") << with(v1_record(), "version", 0) << true;
    QTest::newRow("version 1 written as empty text") << with(v1_record(), "version", "") << true;
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("broken JSON") << QByteArray("{\"version\": 2,") << false;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << false;
    QTest::newRow("missing recovery_wrapped_data_key") << without("recovery_wrapped_data_key") << false;
    QTest::newRow("missing auth_id") << without("auth_id") << false;
    // An empty wrap_salt is rejected just as a missing field would be.
    QTest::newRow("empty wrap_salt") << with(v2, "wrap_salt", "") << false;
    QTest::newRow("wrapped_data_key not Base64") << with(v2, "wrapped_data_key", "gAAAAA%%%") << false;
    // Even text made only of Base64 letters is expected to be rejected here, so the check goes
    // beyond the character set.
    QTest::newRow("recovery key not Base64") << with(v2, "recovery_wrapped_data_key", "abc") << false;
    QTest::newRow("auth_salt not Base64") << with(v2, "auth_salt", "@@@@") << false;
    // auth_salt is only needed with a password, so a version-2 record without it stays valid,
    // while a present but malformed one fails in the row above.
    QTest::newRow("version 2 without password needs no auth_salt") << without("auth_salt") << true;
    QTest::newRow("version not a number") << with(v2, "version", "zwei") << false;
    // Built inline because without starts from the version-2 record, not from the version-1 one.
    QTest::newRow("version 1 without enc_salt") << QByteArray::fromStdString([] {
        AuthRecord r = v1_record();
        r.erase("enc_salt");
        return r.dump();
    }()) << false;
    // Relabelling a version-1 record as version 2 must fail, because the version-2 fields such as
    // auth_id and the wrapped keys are absent.
    QTest::newRow("version 2 with only version-1 fields") << with(v1_record(), "version", 2) << false;
}

void TestStorageAuth::read_auth_file_validity() {
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    TestEnvironment env;
    const QString path = env.path("auth.json");
    // Empty content writes nothing, so the path stays absent for the "no file" row.
    if (!content.isEmpty()) QVERIFY(write_file(path, content));
    const std::optional<AuthRecord> record = Storage::_read_auth_file(path);
    QCOMPARE(record.has_value(), valid);
    // A valid result must equal the parsed input exactly, so for the version 0 and empty-text rows
    // the record keeps the version as written rather than a normalised 1.
    if (valid) QCOMPARE(*record, AuthRecord::parse(content.toStdString()));
    // Reading never repairs or rewrites the file.
    QCOMPARE(read_file(path), content);
}

void TestStorageAuth::load_auth_chooses_data() {
    QTest::addColumn<bool>("store");
    QTest::addColumn<bool>("local_db");
    QTest::addColumn<QString>("shared");  // "valid", "invalid" or "" (missing)
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("expected");  // "shared", "local", "none" or "refused"
    // With a store present the shared record is preferred, and having no valid record is refused
    // with an error rather than answered with none.
    QTest::newRow("store: shared wins") << true << false << "valid"
                                        << "valid"
                                        << "shared";
    QTest::newRow("store: local when shared is invalid") << true << false << "invalid"
                                                         << "valid"
                                                         << "local";
    QTest::newRow("store: local when shared is missing") << true << true << ""
                                                         << "valid"
                                                         << "local";
    QTest::newRow("store: neither valid") << true << false << "invalid"
                                          << "invalid"
                                          << "refused";
    QTest::newRow("store: none at all") << true << true << ""
                                        << ""
                                        << "refused";
    // Without a store but with a local database, the local record wins and the shared one is the
    // fallback; when neither is valid the result is none, not an error.
    QTest::newRow("local database: local wins") << false << true << "valid"
                                                << "valid"
                                                << "local";
    QTest::newRow("local database: shared when local is invalid") << false << true << "valid"
                                                                  << "invalid"
                                                                  << "shared";
    QTest::newRow("local database: none valid") << false << true << "invalid"
                                                << ""
                                                << "none";
    QTest::newRow("local database: local only, no synced folder yet") << false << true << ""
                                                                      << "valid"
                                                                      << "local";
    // With neither a store nor a local database, both records are ignored even though both are
    // valid.
    QTest::newRow("nothing to protect ignores records") << false << false << "valid"
                                                        << "valid"
                                                        << "none";
}

void TestStorageAuth::load_auth_chooses() {
    QFETCH(bool, store);
    QFETCH(bool, local_db);
    QFETCH(QString, shared);
    QFETCH(QString, local);
    QFETCH(QString, expected);
    StoreFixture f;
    Storage& s = *f.storage;
    // Both records come from the same fixture record and differ only in auth_id, so the auth_id of
    // the result shows which file was used.
    const AuthRecord shared_record = with_id(f.record(), "shared");
    const AuthRecord local_record = with_id(f.record(), "local");
    // The contents are placeholder text; only the presence of the store file and local database
    // matters to these rows.
    if (store) QVERIFY(write_file(s.remote_enc(), "token"));
    if (local_db) QVERIFY(write_file(LOCAL_DB(), "db"));
    // An empty kind writes no file; "invalid" writes a version-2 object that lacks every other
    // field.
    auto place = [](const QString& path, const QString& kind, const AuthRecord& record) {
        if (kind == "valid") QVERIFY(write_file(path, auth_file_bytes(record)));
        if (kind == "invalid") QVERIFY(write_file(path, "{\"version\": 2}"));
    };
    place(s.remote_auth(), shared, shared_record);
    place(LOCAL_AUTH_FILE(), local, local_record);

    std::optional<AuthRecord> result;
    QString error;
    // load_auth reports a refusal by throwing AppError, so its message is kept and the result
    // stays empty.
    try {
        result = s.load_auth();
    } catch (const AppError& e) {
        error = e.message();
    }
    // Checked in every row, refused ones included: the synced folder's directory is expected to
    // exist whatever load_auth decides.
    QVERIFY(QFileInfo(s.remote_dir()).isDir());
    if (expected == "refused") {
        QCOMPARE(error, kRefusal);
        return;
    }
    QCOMPARE(error, QString());
    if (expected == "none") {
        QCOMPARE(result, std::nullopt);
    } else {
        QVERIFY(result);
        // auth_id was set to "shared" or "local", which are exactly the expected names.
        QCOMPARE((*result)["auth_id"], expected.toStdString());
    }
}

void TestStorageAuth::save_auth_writes_both_copies() {
    StoreFixture f;
    Storage& s = *f.storage;
    QVERIFY(write_file(s.remote_auth(), "old shared"));
    // The old local content is longer than the new record, so a write that did not truncate would
    // leave trailing bytes and fail the comparison below.
    QVERIFY(write_file(LOCAL_AUTH_FILE(), "old local, longer than the new record will be ........"));
    AuthRecord record = f.record();
    // A non-ASCII value checks that text is written as UTF-8 characters, not as escape sequences.
    record["note"] = "日本語はそのまま";
    s.save_auth(record);
    const QByteArray bytes = auth_file_bytes(record);
    QCOMPARE(read_file(s.remote_auth()), bytes);
    QCOMPARE(read_file(LOCAL_AUTH_FILE()), bytes);
    // The closing brace follows the last field's newline and no newline follows it, which pins the
    // exact layout auth_file_bytes produces.
    QVERIFY(bytes.contains("\"note\": \"日本語はそのまま\"\n}"));
    QVERIFY(!bytes.endsWith('\n'));
    // The temporary auth.tmp in the synced folder must be gone after a successful save.
    QVERIFY(!QFile::exists(QDir(s.remote_dir()).filePath("auth.tmp")));
    QCOMPARE(Storage::_read_auth_file(s.remote_auth()), std::optional(record));
}

void TestStorageAuth::save_auth_failure_keeps_the_shared_record() {
    StoreFixture f;
    Storage& s = *f.storage;
    const QByteArray previous = auth_file_bytes(with_id(f.record(), "previous"));
    QVERIFY(write_file(s.remote_auth(), previous));
    // A file inside a directory named auth.tmp makes that path a non-empty directory, so the
    // temporary file for the shared copy cannot be created.
    QVERIFY(write_file(QDir(s.remote_dir()).filePath("auth.tmp/blocker"), "x"));
    try {
        s.save_auth(with_id(f.record(), "new"));
        QFAIL("the shared copy cannot be written");
    } catch (const AppError& e) {
        // The error must start with the write-failure text and name the temporary path that
        // failed.
        QVERIFY2(e.message().startsWith("ファイルを書き込めませんでした。"), qPrintable(e.message()));
        QVERIFY2(e.message().contains("auth.tmp"), qPrintable(e.message()));
    }
    // The shared record is unchanged byte for byte, so the failed save never reached it.
    QCOMPARE(read_file(s.remote_auth()), previous);
    // The local copy is written first and already holds the new record.
    QCOMPARE((*Storage::_read_auth_file(LOCAL_AUTH_FILE()))["auth_id"], "new");
}

void TestStorageAuth::migrated_record_opens_the_old_store() {
    StoreFixture f;
    Storage& s = *f.storage;
    const QString password = QStringLiteral("旧バージョンのパスワード");
    AuthRecord v1 = v1_record();
    // Replaces the fixed hash with one derived from this password and the record's own salt, so
    // the record matches the password used below.
    v1["password_hash"] = password_hash(password, QString::fromStdString(v1["auth_salt"])).toStdString();
    // The store is encrypted with the key derived from the version-1 record, as data written
    // before migration would be.
    const Fernet old_cipher = data_fernet(password, v1);
    make_encrypted(old_cipher, s.remote_enc(), {"旧データ"});
    // Written directly as indented JSON, not through save_auth.
    QVERIFY(write_file(s.remote_auth(), QByteArray::fromStdString(v1.dump(2))));

    const std::optional<AuthRecord> loaded = s.load_auth();
    // load_auth returns the version-1 record unchanged; migration happens only in the separate
    // call below.
    QCOMPARE(loaded, std::optional(v1));
    const AuthRecord v2 = migrate_auth_v1_to_v2(password, *loaded);
    s.save_auth(v2);
    // After restart the record is loaded again from the files save_auth wrote.
    f.restart();
    const std::optional<AuthRecord> again = f.storage->load_auth();
    QCOMPARE((*again)["version"], 2);
    QVERIFY(verify_password(password, *again));
    // Opening the store with the migrated record works only if that record still yields the key
    // the data was encrypted with under version 1.
    f.storage->startup_sync(password, *again);
    QCOMPARE(customer_names(LOCAL_DB()), QStringList{"旧データ"});
}

QTEST_GUILESS_MAIN(TestStorageAuth)
#include "tst_storage_auth.moc"
