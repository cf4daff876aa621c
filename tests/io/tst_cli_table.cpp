/*
 * Runs the built command-line program's "table" subcommand as a child process, on a CSV and an
 * XLSX written once in initTestCase into a temporary folder. The tests check the tab-separated
 * plain output and its summary on stderr, and the JSON output both parsed and byte for byte. They
 * also check the exit codes and messages for bad arguments and files.
 */
#include "ProgramRun.h"
#include "TestEnvironment.h"
#include "XlsxFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvora::test;

namespace {

using Run = ProgramRun;

Run run_cli(const QStringList& args) {
    // The program path comes from the KELVORA_CLI macro; each run is limited to 30 seconds.
    return run_program(QStringLiteral(KELVORA_CLI), args, std::chrono::seconds(30));
}

// Converts a JSON array into strings; any element that is not a string becomes an empty string.
QStringList texts(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out.append(item.toString());
    return out;
}

}  // namespace

class TestCliTable : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void plain_text();
    void json_data();
    void json();
    void json_bytes_data();
    void json_bytes();
    void errors_data();
    void errors();

  private:
    // Lives for the whole test case, so the files written in initTestCase serve every test.
    QTemporaryDir dir_;
    QString csv_;
    QString xlsx_;
};

void TestCliTable::initTestCase() {
    csv_ = dir_.filePath(QStringLiteral("顧客.csv"));
    // CP932: 氏名,メモ / 山田,"a<TAB>b<LF>c\d" / ,,  (dropped)
    QVERIFY(write_file(csv_, QByteArray::fromHex("8e8196bc2c83818382") + "\r\n" +
                                 QByteArray::fromHex("8e529363") + ",\"a\tb\nc\\d\"\r\n,\r\n"));
    xlsx_ = dir_.filePath(QStringLiteral("顧客.xlsx"));
    // A1 is shared string 0, C1 an inline string and B2 a boolean; B1 has no heading, so one is
    // generated, as the "xlsx" row of json_data expects.
    QVERIFY(write_zip(xlsx_,
                      workbook_parts("<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"inlineStr\"><is>"
                                     "<t>電話</t></is></c></row><row><c r=\"B2\" t=\"b\"><v>1</v></c></row>",
                                     QByteArray("<si><t>氏名</t></si>"))));
}

void TestCliTable::plain_text() {
    const Run run = run_cli({QStringLiteral("table"), csv_});
    QCOMPARE(run.exit_code, 0);
    // Tab, line feed and backslash inside a cell are written as the escapes \t, \n and \\, so each
    // record stays on one line.
    QCOMPARE(run.out, QStringLiteral("氏名\tメモ\n山田\ta\\tb\\nc\\\\d\n"));
    QVERIFY2(run.err.contains(QStringLiteral("2 列、データ 1 行")), qPrintable(run.err));
}

void TestCliTable::json_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");  // cells joined with "|"
    QTest::newRow("csv") << "顧客.csv" << QStringList{"氏名", "メモ"} << QStringList{"山田|a\tb\nc\\d"};
    // Row 2 has a value only in column B, so its cells join to "|1|".
    QTest::newRow("xlsx") << "顧客.xlsx" << QStringList{"氏名", "列2", "電話"} << QStringList{"|1|"};
}

void TestCliTable::json() {
    QFETCH(QString, file);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    // The option may come before or after the file.
    for (const QStringList& args : {QStringList{"table", dir_.filePath(file), "--json"},
                                    QStringList{"table", "--json", dir_.filePath(file)}}) {
        const Run run = run_cli(args);
        QCOMPARE(run.exit_code, 0);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + run.out));
        // QJsonObject lists keys in sorted order, so this checks which keys exist, not their order
        // in the output.
        QCOMPARE(document.object().keys(), (QStringList{"headers", "rows"}));
        QCOMPARE(texts(document.object().value(QLatin1String("headers"))), headers);
        QStringList got;
        for (const QJsonValue& row : document.object().value(QLatin1String("rows")).toArray()) {
            got.append(texts(row).join(u'|'));
        }
        QCOMPARE(got, rows);
        QVERIFY2(run.out.contains(QStringLiteral("氏名")), "non-ASCII text must stay unescaped");
    }
}

// The exact text, escapes included: the JSON is written cell by cell, not by a JSON library.
void TestCliTable::json_bytes_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("escapes")
        << QByteArray("h1,h2\r\n\"a\"\"b\\c\",x\x01y\x1fz\x7f\r\n\"tab\there\",\"改行\nあ\"\r\np\x08q\x0cr\r\n")
        << QByteArray("{\n  \"headers\": [\"h1\",\"h2\"],\n  \"rows\": [\n"
                      "    [\"a\\\"b\\\\c\",\"x\\u0001y\\u001fz\x7f\"],\n"
                      "    [\"tab\\there\",\"改行\\nあ\"],\n"
                      "    [\"p\\bq\\fr\",\"\"]\n  ]\n}\n");
    // An empty heading gets a generated name for its position.
    QTest::newRow("headings only") << QByteArray("a,,c\n")
                                   << QByteArray("{\n  \"headers\": [\"a\",\"列2\",\"c\"],\n  \"rows\": []\n}\n");
    // Blank lines alone give no headings and no rows.
    QTest::newRow("no records") << QByteArray("\n\n") << QByteArray("{\n  \"headers\": [],\n  \"rows\": []\n}\n");
}

void TestCliTable::json_bytes() {
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, expected);
    const QString path = dir_.filePath(QStringLiteral("bytes.csv"));
    QVERIFY(write_file(path, csv));
    const Run run = run_cli({QStringLiteral("table"), path, QStringLiteral("--json")});
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.out.toUtf8(), expected);
}

// Exit code 1 is for a file that cannot be handled, 2 for wrong usage; in every case stdout stays
// empty.
void TestCliTable::errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");
    QTest::newRow("unsupported extension")
        << QStringList{"table", "list.xls"} << 1 << "対応形式は .xlsx または .csv です。";
    QTest::newRow("unreadable workbook") << QStringList{"table", "missing.xlsx"} << 1 << "として開けません";
    QTest::newRow("no file") << QStringList{"table", "--json"} << 2
                             << "usage: kelvora-cli table FILE [--json]";
    QTest::newRow("two files") << QStringList{"table", "a.csv", "b.csv"} << 2 << "unexpected argument: b.csv";
}

void TestCliTable::errors() {
    QFETCH(QStringList, args);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    const Run run = run_cli(args);
    QCOMPARE(run.exit_code, exit_code);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestCliTable)
#include "tst_cli_table.moc"
