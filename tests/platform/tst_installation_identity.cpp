/*
 * Qt Test cases for the installation identity: an installation id that is generated once per
 * application data folder and kept in a JSON file, the reading of a machine-id file, the pc id
 * derived from a machine id, and the combined identity with its JSON fields. Each case that
 * touches files builds a TestEnvironment, so APP_DIR() and env.path() point into a folder of its
 * own. Each *_data slot fills a table whose rows its companion slot fetches with QFETCH. Both ids
 * are checked against one UUID pattern: lower-case hex grouped 8-4-4-4-12.
 */
#include "platform/InstallationIdentity.h"
#include "platform/MachineId.h"
#include "shell/AppError.h"
#include "shell/Locations.h"

#include "TestEnvironment.h"

#include <QRegularExpression>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Anchored at both ends, so upper-case hex, braces or surrounding blanks make the match fail; used
// for installation ids and pc ids alike.
const QRegularExpression kUuid(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
// Thirty-two lower-case hex digits, the form machine_id_from_file is expected to return; the
// machine_id_file rows that succeed compare against it.
const QString kMachineId = QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4");

// Parses with exceptions off (no callback, allow_exceptions false), so a malformed file yields a
// discarded JSON value instead of throwing from the parse.
nlohmann::ordered_json read_json(const QString& path) {
    const QByteArray bytes = read_file(path);
    return nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

}  // namespace

class TestInstallationIdentity : public QObject {
    Q_OBJECT

  private slots:
    void installation_id_is_made_once_and_kept();
    void unusable_installation_file_is_replaced_data();
    void unusable_installation_file_is_replaced();
    void machine_id_file_data();
    void machine_id_file();
    void pc_id_is_stable_per_machine_and_hides_it();
    void identity_fields_and_missing_machine_id();
};

// The file must not exist before the first call, so that call creates it; later calls must return
// the stored id.
void TestInstallationIdentity::installation_id_is_made_once_and_kept() {
    TestEnvironment env;
    const QString dir = APP_DIR();
    QVERIFY(!QFile::exists(installation_file(dir)));

    const QString id = installation_id(dir);
    QVERIFY2(kUuid.match(id).hasMatch(), qPrintable(id));
    // Index 14 follows 8 digits, a dash, 4 digits and a dash, so it is the first digit of the
    // third group.
    QCOMPARE(id.at(14), u'4');  // a random (version 4) UUID
    const nlohmann::ordered_json stored = read_json(installation_file(dir));
    QCOMPARE(QString::fromStdString(stored["installation_id"].get<std::string>()), id);
    QVERIFY(stored.contains("created_at"));

    // Asked again, and after the file was read by another run, it stays the same.
    const QByteArray bytes = read_file(installation_file(dir));
    // Comparing the file bytes before and after shows the second call only reads the file and does
    // not rewrite it, not even with a new created_at.
    QCOMPARE(installation_id(dir), id);
    QCOMPARE(read_file(installation_file(dir)), bytes);

    // Another application data folder is another installation.
    QVERIFY(installation_id(env.path("other")) != id);
}

// Each row is file content that must not be taken as an id: nothing, text that is not JSON, an
// object without the key, a number, a string of the wrong shape, and an empty string.
void TestInstallationIdentity::unusable_installation_file_is_replaced_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("installation_id=1");
    QTest::newRow("no id") << QByteArray(R"({"created_at": "2026-08-26T10:30:00"})");
    QTest::newRow("id not text") << QByteArray(R"({"installation_id": 12})");
    // The returned id must still match kUuid, so path-like text like this is never handed back as
    // the id.
    QTest::newRow("id not a uuid") << QByteArray(R"({"installation_id": "../../x"})");
    QTest::newRow("id empty") << QByteArray(R"({"installation_id": ""})");
}

// The second call returning the same id shows the replacement id was written back, not generated
// afresh on every call.
void TestInstallationIdentity::unusable_installation_file_is_replaced() {
    QFETCH(QByteArray, content);
    TestEnvironment env;
    QVERIFY(write_file(installation_file(APP_DIR()), content));
    const QString id = installation_id(APP_DIR());
    QVERIFY(kUuid.match(id).hasMatch());
    QCOMPARE(installation_id(APP_DIR()), id);
}

// Rows with an empty expected are those where machine_id_from_file must give no value;
// value_or(QString()) in the test turns that nullopt into the same empty string.
void TestInstallationIdentity::machine_id_file_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");  // "" for none
    QTest::newRow("systemd form") << (kMachineId.toLatin1() + '\n') << kMachineId;
    // Surrounding blanks are trimmed and the hex is lower-cased, so this row gives exactly
    // kMachineId.
    QTest::newRow("upper case, spaces") << QByteArray("  3D1219C7C4C5404AAA1F6D2A48ADFDA4 \n") << kMachineId;
    // Only the first line counts; the text after the newline is ignored.
    QTest::newRow("first line only") << (kMachineId.toLatin1() + "\nsomething else\n") << kMachineId;
    QTest::newRow("uninitialized") << QByteArray("uninitialized\n") << QString();
    QTest::newRow("all zeros") << QByteArray(32, '0') << QString();
    // Thirty-one characters, one short of the 32 that are required.
    QTest::newRow("too short") << kMachineId.left(31).toLatin1() << QString();
    QTest::newRow("not hex") << QByteArray("3d1219c7c4c5404aaa1f6d2a48adfdaz") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestInstallationIdentity::machine_id_file() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    TestEnvironment env;
    const QString path = env.path("machine-id");
    QVERIFY(write_file(path, content));
    QCOMPARE(machine_id_from_file(path).value_or(QString()), expected);
}

// Needs no TestEnvironment: pc_id_from_machine_id is checked as a function of its argument alone,
// the same input giving the same id and another input another id.
void TestInstallationIdentity::pc_id_is_stable_per_machine_and_hides_it() {
    const QString a = pc_id_from_machine_id(kMachineId);
    QVERIFY2(kUuid.match(a).hasMatch(), qPrintable(a));
    QCOMPARE(pc_id_from_machine_id(kMachineId), a);
    QVERIFY(pc_id_from_machine_id(QStringLiteral("0123456789abcdef0123456789abcdef")) != a);
    // Nothing of the machine id itself shows through.
    const QString digits = QString(a).remove(u'-');
    // Slides an 8-character window over the 32-digit id in steps of 8 (offsets 0, 8, 16 and 24),
    // and none of those four pieces may appear in the pc id with its dashes removed.
    for (qsizetype i = 0; i + 8 <= kMachineId.size(); i += 8)
        QVERIFY(!digits.contains(kMachineId.mid(i, 8)));

    // The system's own id, where this machine has one, gives the same kind of identifier.
    if (const std::optional<QString> id = system_machine_id())
        QVERIFY(kUuid.match(pc_id_from_machine_id(*id)).hasMatch());
}

// COMPUTERNAME is set to a non-ASCII name, so computer_name and the dumped JSON are checked with
// text outside ASCII.
void TestInstallationIdentity::identity_fields_and_missing_machine_id() {
    TestEnvironment env;
    env.set("COMPUTERNAME", QStringLiteral("受付PC"));
    const InstallationIdentity identity = installation_identity(APP_DIR(), kMachineId);
    QCOMPARE(identity.installation_id, installation_id(APP_DIR()));
    QCOMPARE(identity.pc_id, pc_id_from_machine_id(kMachineId));
    QCOMPARE(identity.computer_name, QStringLiteral("受付PC"));
    // fields() returns ordered_json, whose dump keeps insertion order, so the expected text also
    // fixes the key order: installation_id, pc_id, computer_name.
    const nlohmann::ordered_json fields = identity.fields();
    QCOMPARE(QString::fromStdString(fields.dump()),
             QStringLiteral(R"({"installation_id":"%1","pc_id":"%2","computer_name":"受付PC"})")
                 .arg(identity.installation_id, identity.pc_id));

    // With no machine id, installation_identity must throw AppError with the user-facing message
    // rather than return an identity with an empty pc id.
    try {
        installation_identity(APP_DIR(), std::nullopt);
        QFAIL("an identity without a machine id must be refused");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), QStringLiteral("このPCの識別情報（マシンID）を取得できませんでした。"));
    }
}

QTEST_GUILESS_MAIN(TestInstallationIdentity)
#include "tst_installation_identity.moc"
