// kelvora-vendor run as the built executable: a key pair of its own making, a reset file issued
// with it, and the requests and command lines it refuses.

#include "platform/DataProtection.h"
#include "platform/InstallationIdentity.h"
#include "security/Base64.h"
#include "security/PasswordResetFiles.h"
#include "security/RecoveryKey.h"
#include "security/RsaKey.h"
#include "security/SignedToken.h"
#include "shell/Locations.h"

#include "FakeClock.h"
#include "ProgramRun.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QtTest>

#ifdef _WIN32
// Makes QFileInfo::permissions read the file's access control list.
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#else
#include <sys/stat.h>
#endif

using namespace kelvora;
using namespace kelvora::test;

namespace {

using Json = nlohmann::ordered_json;

using Run = ProgramRun;

Run vendor(const QStringList& args) {
    return run_program(QStringLiteral(KELVORA_VENDOR), args);
}

Json parse(const QByteArray& bytes) {
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

QStringList keys_of(const Json& json) {
    QStringList keys;
    for (const auto& [key, value] : json.items())
        keys << QString::fromStdString(key);
    return keys;
}

}  // namespace

class TestVendorTool : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void keygen_writes_a_private_matching_pair();
    void issue_answers_a_request();
    void issue_refusals_data();
    void issue_refusals();

  private:
    // A request whose recovery wrap was made for the key pair `keygen` wrote, as a build with
    // that public key would write it. Made once: every request costs an RSA key generation.
    void make_request();

    std::unique_ptr<TestEnvironment> env_;
    std::unique_ptr<FakeClock> clock_;
    QString private_key_;
    QString public_key_;
    QByteArray data_key_;
    Json pending_;
    Json request_;
};

void TestVendorTool::initTestCase() {
    env_ = std::make_unique<TestEnvironment>();
    clock_ = std::make_unique<FakeClock>(QDateTime::currentDateTime());
    private_key_ = env_->path("vendor/recovery-private.pem");
    public_key_ = env_->path("vendor/recovery-public.pem");
    QVERIFY(QDir().mkpath(env_->path("vendor")));
    const Run run = vendor({"keygen", "--private-key", private_key_, "--public-key", public_key_});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY(!run.out.contains(QStringLiteral("-----")));
    data_key_ = QByteArray(32, 'd');
    make_request();
}

void TestVendorTool::cleanupTestCase() {
    clock_.reset();
    env_.reset();
}

void TestVendorTool::make_request() {
    AuthRecord record = make_auth_data(QStringLiteral("password"), data_key_, true, 1000);
    record["recovery_wrapped_data_key"] =
        base64_encode(recovery_wrap(data_key_, read_file(public_key_))).toStdString();
    const InstallationIdentity identity{installation_id(APP_DIR()),
                                        QStringLiteral("0f8e2a9c-5b1d-4e6f-8a7b-3c2d1e0f9a8b"),
                                        QStringLiteral("受付PC")};
    const ResetRequest request = make_reset_request(record, identity, clock_->now().toSecsSinceEpoch());
    pending_ = request.pending;
    request_ = request.request;
}

void TestVendorTool::keygen_writes_a_private_matching_pair() {
    const QByteArray private_pem = read_file(private_key_);
    const QByteArray public_pem = read_file(public_key_);
    QVERIFY(private_pem.startsWith("-----BEGIN PRIVATE KEY-----\n"));  // PKCS#8
    QVERIFY(public_pem.startsWith("-----BEGIN PUBLIC KEY-----\n"));    // SubjectPublicKeyInfo
    const std::optional<RsaKey> private_key = RsaKey::from_private_pem(private_pem);
    QVERIFY(private_key);
    QCOMPARE(private_key->bits(), 3072);
    QCOMPARE(private_key->public_pem(), public_pem);
#ifdef _WIN32
    // No file modes on Windows: the access control list lets only the owner read the key. Wine
    // keeps no such lists and reports every permission, so there this is left to Windows.
    if (!QFileInfo::exists(qEnvironmentVariable("SystemRoot") + "/system32/winecfg.exe")) {
        ++qt_ntfs_permission_lookup;
        const QFileDevice::Permissions permissions = QFileInfo(private_key_).permissions();
        --qt_ntfs_permission_lookup;
        QVERIFY(permissions.testFlag(QFileDevice::ReadOwner));
        QVERIFY2(!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)),
                 qPrintable(QString::number(permissions, 16)));
    }
#else
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(private_key_).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
#endif

    // An existing key is never replaced.
    const QString other_public = env_->path("vendor/other-public.pem");
    const Run again = vendor({"keygen", "--private-key", private_key_, "--public-key", other_public});
    QCOMPARE(again.exit_code, 1);
    QCOMPARE(read_file(private_key_), private_pem);
    QVERIFY(!QFile::exists(other_public));
}

void TestVendorTool::issue_answers_a_request() {
    const QString request = env_->path("answer/request.murelopwr");
    const QString out = env_->path("answer/reset.murelopwd");
    QVERIFY(write_file(request, recovery_file_bytes(request_)));
    const Run run = vendor(
        {"issue", "--request", request, "--private-key", private_key_, "--out", out, "--valid-for", "90m"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    for (const char* key : {"request_id", "auth_id", "installation_id", "pc_id"})
        QVERIFY2(run.out.contains(json_text(pending_, key)), key);
    QVERIFY(run.out.contains(QStringLiteral("受付PC")));
    QVERIFY(!run.out.contains(QStringLiteral("-----")) && !run.err.contains(QStringLiteral("-----")));

    const Json reset = parse(read_file(out));
    QCOMPARE(keys_of(reset), (QStringList{"format", "token"}));
    QCOMPARE(json_text(reset, "format"), QStringLiteral("MURELO-PASSWORD-RESET-1"));
    const std::optional<Json> payload =
        verify_signed_token(QByteArray::fromStdString(reset["token"].get<std::string>()),
                            *RsaKey::from_public_pem(read_file(public_key_)));
    QVERIFY(payload);
    QCOMPARE(keys_of(*payload),
             (QStringList{"iss", "product", "token_type", "request_id", "auth_id", "installation_id", "pc_id",
                          "issued_at", "expires_at", "encrypted_data_key"}));
    QCOMPARE(json_text(*payload, "token_type"), QStringLiteral("password_reset_authorization"));
    for (const char* key : {"request_id", "auth_id", "installation_id", "pc_id"})
        QCOMPARE(json_text(*payload, key), json_text(pending_, key));
    const qint64 issued = (*payload)["issued_at"].get<qint64>();
    QVERIFY(qAbs(issued - clock_->now().toSecsSinceEpoch()) < 120);
    QCOMPARE((*payload)["expires_at"].get<qint64>() - issued, 90 * 60);
    // Only the request's own private key opens the data key.
    const std::optional<QByteArray> encrypted =
        base64_decode(json_text(*payload, "encrypted_data_key").toLatin1());
    QCOMPARE(pending_private_key(pending_)->oaep_decrypt(*encrypted), std::optional(data_key_));
}

void TestVendorTool::issue_refusals_data() {
    QTest::addColumn<QString>("request_kind");  // "valid", "short key", "other format", "garbage"
    QTest::addColumn<QStringList>("args");      // REQ, KEY and OUT stand for the paths
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");
    const QStringList base{"issue", "--request", "REQ", "--out", "OUT"};
    QTest::newRow("development key for another key's request")
        << "valid" << base + QStringList{"--dev-key"} << 1 << QStringLiteral("この秘密鍵で開けませんでした");
    QTest::newRow("public key given as private") << "valid" << base + QStringList{"--private-key", "PUB"} << 1
                                                 << QStringLiteral("RSA秘密鍵を読み込めませんでした");
    QTest::newRow("response key of 1024 bits") << "short key" << base + QStringList{"--private-key", "KEY"}
                                               << 1 << QStringLiteral("response_public_key");
    QTest::newRow("another format") << "other format" << base + QStringList{"--private-key", "KEY"} << 1
                                    << QStringLiteral("format");
    QTest::newRow("not a request") << "garbage" << base + QStringList{"--private-key", "KEY"} << 1
                                   << QStringLiteral("JSONではありません");
    QTest::newRow("no key named") << "valid" << base << 2 << QStringLiteral("--dev-key");
    QTest::newRow("two keys named") << "valid" << base + QStringList{"--dev-key", "--private-key", "KEY"} << 2
                                    << QStringLiteral("exactly one");
    QTest::newRow("no output") << "valid" << QStringList{"issue", "--request", "REQ", "--dev-key"} << 2
                               << QStringLiteral("--out is required");
    QTest::newRow("duration in words") << "valid" << base + QStringList{"--dev-key", "--valid-for", "7 days"}
                                       << 2 << QStringLiteral("--valid-for");
    QTest::newRow("unknown argument") << "valid" << base + QStringList{"--dev-key", "--force"} << 2
                                      << QStringLiteral("unexpected argument: --force");
    QTest::newRow("unknown command") << "valid" << QStringList{"sign"} << 2
                                     << QStringLiteral("unknown command");
}

void TestVendorTool::issue_refusals() {
    QFETCH(QString, request_kind);
    QFETCH(QStringList, args);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    const QString dir = env_->path(QStringLiteral("refusal/%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    const QString request = dir + "/request.murelopwr";
    const QString out = dir + "/reset.murelopwd";
    Json json = request_;
    if (request_kind == u"short key")
        json["response_public_key"] = RsaKey::generate(1024).public_pem().toStdString();
    if (request_kind == u"other format") json["format"] = "MURELO-PASSWORD-RESET-REQUEST-2";
    QVERIFY(
        write_file(request, request_kind == u"garbage" ? QByteArray("not json") : recovery_file_bytes(json)));
    args.replaceInStrings(QRegularExpression("^REQ$"), request);
    args.replaceInStrings(QRegularExpression("^OUT$"), out);
    args.replaceInStrings(QRegularExpression("^KEY$"), private_key_);
    args.replaceInStrings(QRegularExpression("^PUB$"), public_key_);

    const Run run = vendor(args);
    QCOMPARE(run.exit_code, exit_code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(!QFile::exists(out));
}

QTEST_GUILESS_MAIN(TestVendorTool)
#include "tst_vendor_tool.moc"
