// Reading the vendor's reset file against one pending request: which files are accepted, which
// are refused (all with the same message, leaving everything as it was), and the import's own
// branches. The request is written once; every case starts again from its pending file.

#include "platform/DataProtection.h"
#include "security/Base64.h"
#include "security/PasswordRecoveryPending.h"
#include "security/PasswordResetFiles.h"
#include "security/SignedToken.h"
#include "shell/Locations.h"

#include "RecoveryFixture.h"
#include "ResetIssuer.h"

#include <QtTest>

#include <memory>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Each value names one way a reset file, or what surrounds it, differs from a valid one.
// reset_file_for acts on the payload and envelope changes. PendingKeyAsPlainPem,
// PendingKeySealedForAnotherUser and RecordAfterAnotherReset are applied by reset_files to the
// disk or the record, so reset_file_for gives them the same valid file as None.
enum Change {
    None,
    ExpiresOneSecondAgo,
    ExpiresAbsent,
    OtherRequest,
    OtherAuthId,
    OtherInstallation,
    OtherPc,
    OtherTokenType,
    OtherIssuer,
    OtherProduct,
    PayloadAlteredAfterSigning,
    SignedByAnotherKey,
    SignatureMissing,
    DataKeyOf16Bytes,
    DataKeyForAnotherResponseKey,
    OtherFileFormat,
    NotJson,
    PendingKeySealedForAnotherUser,
    PendingKeyAsPlainPem,
    RecordAfterAnotherReset,
    DataKeyOfOtherData,
};

// Built once in initTestCase and read by every case. pending and protection_key are the bytes init
// writes back before each case, so a case that rewrites or deletes those files cannot leak into
// the next.
struct Shared {
    // Held by unique_ptr so that deleting Shared in cleanupTestCase also tears the fixture down.
    std::unique_ptr<RecoveryFixture> f;
    QByteArray pending;
    QByteArray protection_key;
    // The request as the vendor side reads it. Its response_key is what the reset file's
    // encrypted_data_key must be encrypted for.
    std::optional<vendor::ResetRequestFile> request;
    // The key the vendor side opens from the request's recovery wrap. initTestCase checks it
    // equals the key the record unwraps with kPassword, so a valid file carries the real data key.
    QByteArray data_key;
    std::optional<RsaKey> vendor_key;
    std::optional<RsaKey> stranger;  // neither the vendor's key nor the request's
    // Fixture clock time in whole seconds since the epoch; every payload time is computed from it.
    qint64 now = 0;
    QString reset_path;
};
// Stays null until initTestCase runs. A QSKIP there skips every case, so no case dereferences a
// null pointer.
Shared* shared = nullptr;

// Builds the payload with times now - 60 and now. The None row, named as expiring this very
// second, is accepted, while ExpiresOneSecondAgo moves expires_at to now - 1 and is refused, so
// the boundary is exact.
Json valid_payload() {
    return vendor::reset_payload(*shared->request, shared->data_key, shared->now - 60, shared->now);
}

QByteArray signed_file(const Json& payload, const RsaKey& key) {
    return recovery_file_bytes(vendor::reset_file(payload, key));
}

// Starts from the valid payload and applies one change. Field changes break out of the switch and
// are signed with the vendor key at the end, so the signature stays valid and only the field
// checks can refuse them. Changes to the signature or envelope return their own bytes early.
QByteArray reset_file_for(Change change) {
    Json payload = valid_payload();
    const RsaKey& vendor_key = *shared->vendor_key;
    switch (change) {
        case ExpiresOneSecondAgo:
            payload["expires_at"] = shared->now - 1;
            break;
        case ExpiresAbsent:
            payload.erase("expires_at");
            break;
        case OtherRequest:
            payload["request_id"] = std::string(40, 'a');
            break;
        case OtherAuthId:
            payload["auth_id"] = std::string(32, '0');
            break;
        case OtherInstallation:
            payload["installation_id"] = "00000000-0000-4000-8000-000000000000";
            break;
        case OtherPc:
            payload["pc_id"] = "00000000-0000-0000-0000-000000000000";
            break;
        case OtherTokenType:
            payload["token_type"] = "password_change_authorization";
            break;
        case OtherIssuer:
            payload["iss"] = "MURELO-TEST";
            break;
        case OtherProduct:
            payload["product"] = "MURELO-XX";
            break;
        // Signs the valid payload, then pushes expires_at a month further. The altered payload is
        // encoded as the token's first part, and everything from the original token's first '.' is
        // appended. Only the signature check can notice the change.
        case PayloadAlteredAfterSigning: {
            // A month more, the signature kept.
            const QByteArray token = sign_token(payload, vendor_key);
            payload["expires_at"] = shared->now + 30 * 86400;
            const QByteArray altered =
                token_part_encode(QByteArray::fromStdString(payload.dump())) + token.mid(token.indexOf('.'));
            return recovery_file_bytes(vendor::reset_file_with_token(altered));
        }
        case SignedByAnotherKey:
            return signed_file(payload, *shared->stranger);
        // A token made of the encoded payload alone, with no '.' and no signature part.
        case SignatureMissing:
            return recovery_file_bytes(
                vendor::reset_file_with_token(token_part_encode(QByteArray::fromStdString(payload.dump()))));
        // A valid signature over a data key cut to its first 16 bytes, encrypted for the right
        // response key. Only a length check on the decrypted key can refuse it.
        case DataKeyOf16Bytes:
            payload["encrypted_data_key"] =
                base64_encode(shared->request->response_key.oaep_encrypt(shared->data_key.left(16)))
                    .toStdString();
            break;
        // A key of the right size that decrypts correctly but belongs to no data. It is refused
        // only when there is a store or backup it fails to open; see
        // key_that_opens_no_data_is_refused.
        case DataKeyOfOtherData:
            payload["encrypted_data_key"] =
                base64_encode(shared->request->response_key.oaep_encrypt(QByteArray(32, 'o'))).toStdString();
            break;
        // Encrypted for the stranger key, so the request's own response key cannot decrypt it.
        case DataKeyForAnotherResponseKey:
            payload["encrypted_data_key"] =
                base64_encode(shared->stranger->oaep_encrypt(shared->data_key)).toStdString();
            break;
        // Keeps the signed token valid and changes only the envelope's format field.
        case OtherFileFormat: {
            Json file = vendor::reset_file(payload, vendor_key);
            file["format"] = "MURELO-PASSWORD-RESET-2";
            return recovery_file_bytes(file);
        }
        // The format tag and a valid token on one text line instead of a JSON file.
        case NotJson:
            return "MURELO-PASSWORD-RESET-1 " + sign_token(payload, vendor_key);
        // None and the three changes that reset_files applies to the environment.
        default:
            break;
    }
    return signed_file(payload, vendor_key);
}

}  // namespace

class TestResetFileImport : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void reset_files_data();
    void reset_files();
    void key_that_opens_no_data_is_refused_data();
    void key_that_opens_no_data_is_refused();
    void cancelled_dialogs_keep_the_request_data();
    void cancelled_dialogs_keep_the_request();
    void failed_save_keeps_the_request();
};

// Skipped unless the build's recovery key is the development one, because the vendor side has to
// open the request with its private half. The request is written once here; the resulting pending
// file and protection key are kept for init to restore.
void TestResetFileImport::initTestCase() {
    if (!built_with_development_key()) QSKIP("built with another recovery key; its private half is not here");
    shared = new Shared;
    shared->f = std::make_unique<RecoveryFixture>();
    RecoveryFixture& f = *shared->f;
    const QString request_path = f.env.path(QStringLiteral("request.murelopwr"));
    QVERIFY(f.write_request(request_path).is_object());
    shared->pending = read_file(PASSWORD_RESET_PENDING_FILE());
    shared->protection_key = read_file(DATA_PROTECTION_KEY_FILE());
    shared->request = vendor::read_request(read_file(request_path));
    shared->vendor_key = development_private_key();
    shared->data_key = vendor::open_recovery_wrap(*shared->request, *shared->vendor_key);
    // Without this check, a test-side key mismatch would make every valid file look refused.
    QCOMPARE(shared->data_key, unwrap_data_key(kPassword, f.record));
    // Generated once, since a 2048-bit key costs far more than a single case.
    shared->stranger = RsaKey::generate(2048);
    shared->now = f.clock.now().toSecsSinceEpoch();
    shared->reset_path = f.env.path(QStringLiteral("reset.murelopwd"));
}

void TestResetFileImport::cleanupTestCase() {
    delete shared;
    shared = nullptr;
}

// Every case starts from the pending request as written, no record saved, the lock at 15.
void TestResetFileImport::init() {
    RecoveryFixture& f = *shared->f;
    // Both files are restored. PendingKeyAsPlainPem rewrites the pending file,
    // PendingKeySealedForAnotherUser replaces the protection key, and an accepted import deletes
    // the pending file.
    QVERIFY(write_file(PASSWORD_RESET_PENDING_FILE(), shared->pending));
    QVERIFY(write_file(DATA_PROTECTION_KEY_FILE(), shared->protection_key));
    // The record files and backups are cleared so that a refused case can assert that nothing was
    // written, and so that key_that_opens_no_data_is_refused builds its own store and backups from
    // nothing.
    QFile::remove(LOCAL_AUTH_FILE());
    QFile::remove(f.storage->remote_auth());
    QFile::remove(f.storage->remote_enc());
    // removeRecursively also returns true when the folder is already absent, so the first case
    // passes here too.
    QVERIFY(QDir(f.storage->remote_backup_dir()).removeRecursively());
    // The lock is set to 15 in memory and on disk, so an accepted import can be seen to turn it to
    // 0 and a failed save can be seen to keep 15.
    f.settings.set("auto_lock_minutes", Settings::Json(15));
    save_settings(f.settings);
    // Drops answers and events left over from the previous case.
    f.dialogs.clear();
}

void TestResetFileImport::reset_files_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("accepted");
    // Only two rows are accepted: the valid file and a pending file holding its key as plain PEM.
    // Every other row is refused.
    QTest::newRow("valid, expiring this very second") << int(None) << true;
    QTest::newRow("older pending file with a plain PEM key") << int(PendingKeyAsPlainPem) << true;
    QTest::newRow("expired one second ago") << int(ExpiresOneSecondAgo) << false;
    QTest::newRow("no expiry") << int(ExpiresAbsent) << false;
    QTest::newRow("another request id") << int(OtherRequest) << false;
    QTest::newRow("another auth_id") << int(OtherAuthId) << false;
    QTest::newRow("record replaced since (reset or password change)")
        << int(RecordAfterAnotherReset) << false;
    QTest::newRow("another installation") << int(OtherInstallation) << false;
    QTest::newRow("another PC") << int(OtherPc) << false;
    QTest::newRow("another token type") << int(OtherTokenType) << false;
    QTest::newRow("another issuer") << int(OtherIssuer) << false;
    QTest::newRow("another product") << int(OtherProduct) << false;
    QTest::newRow("payload altered after signing") << int(PayloadAlteredAfterSigning) << false;
    QTest::newRow("signed by another key") << int(SignedByAnotherKey) << false;
    QTest::newRow("no signature part") << int(SignatureMissing) << false;
    QTest::newRow("data key of 16 bytes") << int(DataKeyOf16Bytes) << false;
    QTest::newRow("data key for another response key") << int(DataKeyForAnotherResponseKey) << false;
    QTest::newRow("another file format") << int(OtherFileFormat) << false;
    QTest::newRow("not JSON") << int(NotJson) << false;
    QTest::newRow("pending key sealed for another user") << int(PendingKeySealedForAnotherUser) << false;
}

void TestResetFileImport::reset_files() {
    QFETCH(int, change);
    QFETCH(bool, accepted);
#ifdef _WIN32
    // The stand-in's key file is what another user would have; Windows seals with the logged-on
    // user's own keys, which a test cannot swap.
    if (change == PendingKeySealedForAnotherUser) QSKIP("another user's data protection cannot be simulated on Windows");
#endif
    RecoveryFixture& f = *shared->f;
    // A copy, so that RecordAfterAnotherReset can put a different record in force without touching
    // the fixture's own record.
    AuthRecord record = f.record;
    // Rewrites the pending key into plain PEM form. The row is accepted, so the import reads both
    // forms of the pending key.
    if (change == PendingKeyAsPlainPem) {
        Json pending = read_json(PASSWORD_RESET_PENDING_FILE());
        pending["private_key_pem"] = pending_private_key(pending)->private_pem().toStdString();
        QVERIFY(write_json(PASSWORD_RESET_PENDING_FILE(), pending));
    } else if (change == PendingKeySealedForAnotherUser) {
        // Overwrites the data protection key with other bytes, so the sealed pending key can no
        // longer be opened.
        QVERIFY(write_file(DATA_PROTECTION_KEY_FILE(), QByteArray(32, 'u')));
    } else if (change == RecordAfterAnotherReset) {
        // A new record around the same data key but with another password. The request was made
        // against the fixture's record, so the file no longer fits the record in force.
        record = make_auth_data(QStringLiteral("another password"), shared->data_key, true, kFastIterations);
    }
    // Taken after the changes above, because those changes are what a refusal must leave in place.
    const QByteArray pending_before = read_file(PASSWORD_RESET_PENDING_FILE());
    QVERIFY(write_file(shared->reset_path, reset_file_for(Change(change))));

    f.dialogs.answer_open_file(shared->reset_path);
    // A refused file ends before the mode question, so that answer is scripted only for accepted
    // rows.
    if (accepted) f.dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    const std::optional<SessionAccess> access = import_password_reset_file(f.context, record);
    QCOMPARE(f.dialogs.problems(), QString());

    if (!accepted) {
        QCOMPARE(access, std::nullopt);
        const QList<DialogEvent> events = f.dialogs.events();
        // Exactly two events: the open-file dialog and one error. Every refusal shows the same
        // title and text, whatever the cause.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[1].kind, QStringLiteral("error"));
        QCOMPARE(events[1].title, kRecoveryTitle);
        QCOMPARE(events[1].text, kRejected);
        // Nothing of it was used: the request still waits and no record was written.
        QCOMPARE(read_file(PASSWORD_RESET_PENDING_FILE()), pending_before);
        QVERIFY(!QFile::exists(LOCAL_AUTH_FILE()));
        QVERIFY(!QFile::exists(f.storage->remote_auth()));
        return;
    }

    // Chosen without password: a passwordless record around the same key, the lock off.
    QVERIFY(access);
    QCOMPARE(access->password, QString());
    QVERIFY(!auth_password_enabled(access->record));
    QCOMPARE(unwrap_data_key(QString(), access->record), shared->data_key);
    QCOMPARE(read_file(LOCAL_AUTH_FILE()), auth_file_bytes(access->record));
    QVERIFY(!QFile::exists(PASSWORD_RESET_PENDING_FILE()));
    // The lock is checked both in memory and after reloading the settings from disk.
    QCOMPARE(f.settings.whole_number("auto_lock_minutes"), std::optional<qint64>(0));
    QCOMPARE(load_settings().whole_number("auto_lock_minutes"), std::optional<qint64>(0));
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("パスワード復旧完了"));
}

// clang-format off
void TestResetFileImport::key_that_opens_no_data_is_refused_data() {
    // One of store, foreign store, backups, foreign newest backup or none.
    QTest::addColumn<QString>("data");  // what the synced folder holds, and under which key
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("store under the data key") << "store" << int(None) << true;
    QTest::newRow("store under another key") << "foreign store" << int(None) << false;
    QTest::newRow("reset key of other data") << "store" << int(DataKeyOfOtherData) << false;
    QTest::newRow("no store, newest backup under the data key") << "backups" << int(None) << true;
    QTest::newRow("no store, newest backup under another key") << "foreign newest backup" << int(None) << false;
    // With no store and no backup there is nothing the key could fail to open, so even a key of
    // other data is accepted.
    QTest::newRow("neither store nor backup") << "none" << int(DataKeyOfOtherData) << true;
}
// clang-format on

// A signed key that does not open the data would replace the record and lock the data away: it is
// refused like any other reset file that does not fit.
void TestResetFileImport::key_that_opens_no_data_is_refused() {
    QFETCH(QString, data);
    QFETCH(int, change);
    QFETCH(bool, accepted);
    RecoveryFixture& f = *shared->f;
    const Storage& s = *f.storage;
    // ours encrypts under the real data key; other uses 32 bytes of 'x', which the reset key never
    // opens.
    const Fernet ours(shared->data_key);
    const Fernet other(QByteArray(32, 'x'));
    if (data == "store" || data == "foreign store") {
        make_encrypted(data == "store" ? ours : other, s.remote_enc(), {"顧客"});
    } else if (data != "none") {
        // Two backups, one under each key. With "backups" the newer one is ours and the older
        // foreign, and the other row swaps them. The outcome follows the newer backup alone.
        const QDir backups(s.remote_backup_dir());
        const bool newest_ours = data == "backups";
        make_encrypted(newest_ours ? other : ours, backups.filePath("kelvora_20260101_090000.enc"), {"古い"});
        make_encrypted(newest_ours ? ours : other, backups.filePath("kelvora_20260201_090000.enc"),
                       {"新しい"});
        // Modification times of two days and one day before the fixture clock give the backups the
        // same order as their names.
        set_modified(backups.filePath("kelvora_20260101_090000.enc"), f.clock.now().addDays(-2));
        set_modified(backups.filePath("kelvora_20260201_090000.enc"), f.clock.now().addDays(-1));
    }
    QVERIFY(write_file(shared->reset_path, reset_file_for(Change(change))));
    f.dialogs.answer_open_file(shared->reset_path);
    if (accepted) f.dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    const std::optional<SessionAccess> access = import_password_reset_file(f.context, f.record);
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(access.has_value(), accepted);
    if (accepted) return;
    QCOMPARE(f.dialogs.events().last().title, kRecoveryTitle);
    QCOMPARE(f.dialogs.events().last().text, kRejected);
    // No row here changes the pending file, so it is compared with the bytes captured in
    // initTestCase.
    QCOMPARE(read_file(PASSWORD_RESET_PENDING_FILE()), shared->pending);
    QVERIFY(!QFile::exists(LOCAL_AUTH_FILE()));
    QVERIFY(!QFile::exists(s.remote_auth()));
}

void TestResetFileImport::cancelled_dialogs_keep_the_request_data() {
    QTest::addColumn<bool>("file_chosen");
    QTest::newRow("open dialog cancelled") << false;
    QTest::newRow("new mode cancelled") << true;
}

// Back to the login with the pending request intact, so that the same file can be read later.
void TestResetFileImport::cancelled_dialogs_keep_the_request() {
    QFETCH(bool, file_chosen);
    RecoveryFixture& f = *shared->f;
    QVERIFY(write_file(shared->reset_path, reset_file_for(None)));
    // An empty path is the answer for a cancelled open dialog.
    f.dialogs.answer_open_file(file_chosen ? shared->reset_path : QString());
    if (file_chosen) f.dialogs.answer_password_mode(PasswordModeChoice::Cancelled);
    QCOMPARE(import_password_reset_file(f.context, f.record), std::nullopt);
    QCOMPARE(f.dialogs.problems(), QString());
    // Cancelling shows no error box, unlike a refused file.
    QCOMPARE(f.dialogs.events_of(QStringLiteral("error")).size(), 0);
    QCOMPARE(read_file(PASSWORD_RESET_PENDING_FILE()), shared->pending);
    QVERIFY(!QFile::exists(LOCAL_AUTH_FILE()));
}

// A record that cannot be saved ends start-up with the error; the request stays for another try.
void TestResetFileImport::failed_save_keeps_the_request() {
    RecoveryFixture& f = *shared->f;
    QVERIFY(write_file(shared->reset_path, reset_file_for(None)));
    // A folder at the local record's path makes the save fail, and the import throws AppError.
    QVERIFY(QDir().mkpath(LOCAL_AUTH_FILE()));  // a folder where the local copy should go
    f.dialogs.answer_open_file(shared->reset_path);
    f.dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    QVERIFY_THROWS_EXCEPTION(AppError, import_password_reset_file(f.context, f.record));
    // Removed here because init only calls QFile::remove on this path, which does not remove a
    // folder, and the next case would fail to save.
    QVERIFY(QDir().rmdir(LOCAL_AUTH_FILE()));
    QCOMPARE(read_file(PASSWORD_RESET_PENDING_FILE()), shared->pending);
    // The failed save leaves the lock at 15 and shows no info box, so the completion message is
    // never reached.
    QCOMPARE(f.settings.whole_number("auto_lock_minutes"), std::optional<qint64>(15));
    QCOMPARE(f.dialogs.events_of(QStringLiteral("info")).size(), 0);
}

QTEST_GUILESS_MAIN(TestResetFileImport)
#include "tst_reset_file_import.moc"
