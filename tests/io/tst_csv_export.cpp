// The CSV writer and the export of the whole customer base.
#include "config/ConfigDefaults.h"
#include "config/ConfigSanitizer.h"
#include "io/CsvExport.h"
#include "io/CsvWriter.h"
#include "io/SpreadsheetReaders.h"
#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/Schema.h"

#include "ConfigText.h"
#include "FakeClock.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// The UTF-8 byte order mark; each written file must start with it.
const QByteArray kBom = "\xEF\xBB\xBF";

// A sanitised document in which only the named standard fields are visible; `extra` adds or
// replaces top-level members (features, custom fields, history names).
ConfigDoc config_with(const QStringList& visible, const ConfigDoc& extra = ConfigDoc::object()) {
    // Every standard field is set explicitly, so no default visibility leaks in; a "fields" member
    // in `extra` would replace this whole object.
    ConfigDoc raw = {{"fields", ConfigDoc::object()}};
    const ConfigDoc meta = STANDARD_FIELD_META();
    for (auto it = meta.begin(); it != meta.end(); ++it)
        raw["fields"][it.key()] = {{"visible", visible.contains(QString::fromStdString(it.key()))}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        raw[it.key()] = it.value();
    return sanitize_config(raw);
}

// Turns off every history feature but contacts, so only the customer file and the contacts file
// are written.
const ConfigDoc kOnlyContacts = J(R"({"features": {"profile_photo": false, "lessons": false,
                                      "payments": false, "images": false}})");

QStringList names_of(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths)
        out << QFileInfo(path).fileName();
    return out;
}

// Column `heading` of every data row.
QStringList column(const SpreadsheetTable& table, const QString& heading) {
    // A missing heading aborts the test; value() gives an empty string for a row shorter than the
    // headings.
    const qsizetype at = table.headers.indexOf(heading);
    if (at < 0) qFatal("no column %s", qPrintable(heading));
    QStringList out;
    for (const QStringList& row : table.rows)
        out << row.value(at);
    return out;
}

// Each fixture has its own environment, database and output folder; env is declared first because
// out_dir's initialiser uses it.
struct ExportFixture {
    TestEnvironment env;
    FakeClock clock;  // 2026-08-26, for ages
    Settings settings = Settings::defaults();
    std::unique_ptr<Database> db;
    QString out_dir = env.path("出力");

    ExportFixture() {
        QDir().mkpath(out_dir);
        db = std::make_unique<Database>(env.path("customers.db"));
        // Creates the schema in a fresh database, so every test starts with empty tables.
        schema::create_tables(*db);
    }
    QString data_dir() const { return env.synced_dir(); }
    QString out(const QString& name) const { return QDir(out_dir).filePath(name); }
    // Commits the test's inserts before the export reads the database.
    CsvExportResult run(const ConfigDoc& config, const QString& name = QStringLiteral("顧客.csv")) {
        db->commit();
        // The synced data folder is passed in, and relative photo and image paths in the output
        // are resolved against it.
        return write_csv_export({*db, config, settings, data_dir()}, out(name));
    }
    SpreadsheetTable table(const QString& name) const { return read_csv_table(out(name)); }
    // Native separators, matching how the export writes paths.
    QString in_data(const QString& relative) const {
        return QDir::toNativeSeparators(QDir(data_dir()).filePath(relative));
    }
};

}  // namespace

class TestCsvExport : public QObject {
    Q_OBJECT

  private slots:
    void fields_are_quoted_only_where_needed_data();
    void fields_are_quoted_only_where_needed();
    void records_reach_the_sink_in_pieces_unchanged();
    void empty_database_writes_every_enabled_file_with_headings_only();
    void file_names_data();
    void file_names();
    void default_extension_data();
    void default_extension();
    void customer_columns_follow_the_configuration_data();
    void customer_columns_follow_the_configuration();
    void customer_values_and_order();
    void history_rows_repeat_their_customer();
    void bytes_of_a_memo_with_line_break_and_comma();
    void custom_values_stay_with_their_customers_across_batches();
    void failure_names_the_file_and_keeps_what_was_written_data();
    void failure_names_the_file_and_keeps_what_was_written();
};

// A field is quoted only when it holds a comma, double quote, CR or LF, with each inner quote
// doubled; for example, 15"型 becomes "15""型".
void TestCsvExport::fields_are_quoted_only_where_needed_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << "山田 太郎" << QByteArray("山田 太郎");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("surrounding spaces stay unquoted") << " a " << QByteArray(" a ");
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("double quote doubled") << "15\"型" << QByteArray("\"15\"\"型\"");
    QTest::newRow("line feed") << "1行目\n2行目" << QByteArray("\"1行目\n2行目\"");
    QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
    QTest::newRow("semicolon and tab are plain") << "a;b\tc" << QByteArray("a;b\tc");
}

void TestCsvExport::fields_are_quoted_only_where_needed() {
    QFETCH(QString, field);
    QFETCH(QByteArray, encoded);
    QByteArray out;
    CsvWriter::append_field(out, field.toUtf8());
    QCOMPARE(out, encoded);
}

// Identical records through a 16-byte and a 1 MiB flush threshold must give identical bytes; only
// the number of sink calls differs.
void TestCsvExport::records_reach_the_sink_in_pieces_unchanged() {
    // The same records through a tiny buffer and a large one.
    const auto write = [](qsizetype flush_bytes, int* pieces) {
        QByteArray all;
        CsvWriter writer(
            [&](const QByteArray& bytes) {
                all += bytes;
                ++*pieces;
            },
            flush_bytes);
        writer.write_bom();
        // The customer prefix is encoded once and passed as already-encoded fields with their
        // count, so every record reuses it.
        QByteArray customer;
        CsvWriter::append_field(customer, "顧客");
        customer += ',';
        CsvWriter::append_field(customer, "a,b");
        for (int i = 0; i < 50; ++i) {
            writer.encoded_fields(customer, 2);
            writer.field(QString::number(i));
            writer.end_record();
        }
        // No customer columns: the record starts with its own first field.
        writer.encoded_fields("", 0);
        writer.field(QStringLiteral("x"));
        writer.end_record();
        writer.finish();
        return all;
    };
    int small_pieces = 0;
    int large_pieces = 0;
    const QByteArray small = write(16, &small_pieces);
    const QByteArray large = write(1 << 20, &large_pieces);
    QCOMPARE(small, large);
    // The 16-byte threshold splits the output into many pieces, while the large one delivers
    // everything in the single call at finish.
    QVERIFY(small_pieces > 10);
    QCOMPARE(large_pieces, 1);
    QVERIFY(large.startsWith(kBom + "顧客,\"a,b\",0\r\n顧客,\"a,b\",1\r\n"));
    QVERIFY(large.endsWith("顧客,\"a,b\",49\r\nx\r\n"));
}

void TestCsvExport::empty_database_writes_every_enabled_file_with_headings_only() {
    ExportFixture f;
    // An empty database with the default config still writes the customer file and all four
    // history files.
    const CsvExportResult result = f.run(sanitize_config(DEFAULT_CONFIG()));
    QCOMPARE(result.customers, 0);
    QCOMPARE(names_of(result.files), (QStringList{"顧客.csv", "顧客_連絡履歴.csv", "顧客_受講履歴.csv",
                                                  "顧客_入出金履歴.csv", "顧客_画像資料一覧.csv"}));
    for (const QString& file : result.files) {
        const QByteArray bytes = read_file(file);
        QVERIFY2(bytes.startsWith(kBom), qPrintable(file));
        // Exactly one CRLF: the heading line and no data rows.
        QCOMPARE(bytes.count("\r\n"), 1);
        QVERIFY(bytes.endsWith("\r\n"));
        QVERIFY(read_csv_table(file).rows.isEmpty());
    }
    const QStringList customers = f.table("顧客.csv").headers;
    // The age column comes straight after the birth date, and the three photo columns come last.
    QCOMPARE(customers.indexOf("現在の年齢"), customers.indexOf("生年月日") + 1);
    QCOMPARE(customers.mid(customers.size() - 3), (QStringList{"写真", "写真2", "写真3"}));
    // History files repeat all the customer columns first, so their own headings follow the
    // customer count.
    const auto extra = [&](const QString& name) {
        const QStringList headers = f.table(name).headers;
        return headers.mid(customers.size());
    };
    QCOMPARE(extra("顧客_連絡履歴.csv"), (QStringList{"連絡日", "方法", "内容", "メモ"}));
    QCOMPARE(extra("顧客_受講履歴.csv"), (QStringList{"受講日", "学習内容", "進捗", "次回予定", "メモ"}));
    QCOMPARE(extra("顧客_入出金履歴.csv"),
             (QStringList{"入出金日", "種別", "金額", "区分", "支払方法", "メモ"}));
    QCOMPARE(extra("顧客_画像資料一覧.csv"), (QStringList{"ファイル名", "説明", "ファイルパス", "登録日時"}));
}

// History file names are the chosen stem, "_" and the section label: "/" and ":" become "_" and
// surrounding spaces are trimmed. A label of dots and spaces falls back to the default label,
// "***" yields "顧客__.csv", and the images file name does not take a configured label.
void TestCsvExport::file_names_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("configured section names")
        << "顧客.csv"
        << QByteArray(R"({"history_section_labels": {"contacts": "面談/電話", "lessons": "作業:記録",
                         "payments": "  入出金  "}})")
        << QStringList{"顧客.csv", "顧客_面談_電話.csv", "顧客_作業_記録.csv", "顧客_入出金.csv",
                       "顧客_画像資料一覧.csv"};
    QTest::newRow("a name of dots and spaces falls back")
        << "顧客.csv" << QByteArray(R"({"history_section_labels": {"contacts": ". . .", "lessons": "***"}})")
        << QStringList{"顧客.csv", "顧客_連絡履歴.csv", "顧客__.csv", "顧客_入出金履歴.csv",
                       "顧客_画像資料一覧.csv"};
    // Only the last extension is removed, so "data.backup" is the stem.
    QTest::newRow("the stem keeps inner dots")
        << "data.backup.csv" << QByteArray("{}")
        << QStringList{"data.backup.csv", "data.backup_連絡履歴.csv", "data.backup_受講履歴.csv",
                       "data.backup_入出金履歴.csv", "data.backup_画像資料一覧.csv"};
    QTest::newRow("features switched off write no file")
        << "顧客.csv" << QByteArray(R"({"features": {"contacts": false, "payments": false, "images": false}})")
        << QStringList{"顧客.csv", "顧客_受講履歴.csv"};
}

void TestCsvExport::file_names() {
    QFETCH(QString, chosen);
    QFETCH(QByteArray, config);
    QFETCH(QStringList, names);
    ExportFixture f;
    const CsvExportResult result = f.run(sanitize_config(J(config)), chosen);
    QCOMPARE(names_of(result.files), names);
    for (const QString& file : result.files)
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(f.out_dir).absoluteFilePath());
    // Nothing else lands in the folder (no temporary file stays).
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(QDir(f.out_dir).entryList(QDir::Files, QDir::Name), sorted);
}

// with_csv_extension adds .csv only when the file name has no extension; a dot in a folder name
// does not count.
void TestCsvExport::default_extension_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("path");
    QTest::newRow("none") << "/a/顧客" << "/a/顧客.csv";
    QTest::newRow("csv") << "/a/顧客.csv" << "/a/顧客.csv";
    QTest::newRow("another extension stays") << "/a/顧客.txt" << "/a/顧客.txt";
    QTest::newRow("a dot in the folder is no extension") << "/a.b/顧客" << "/a.b/顧客.csv";
}

void TestCsvExport::default_extension() {
    QFETCH(QString, chosen);
    QFETCH(QString, path);
    QCOMPARE(with_csv_extension(chosen), path);
}

// Hiding the birth date also drops the age column, turning photos off drops all three photo
// columns, and the slot count does not change them. Custom fields take their place by "order": 5
// comes before the standard columns and 150 after them.
void TestCsvExport::customer_columns_follow_the_configuration_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("headings");
    QTest::newRow("birth date hidden: no age")
        << QByteArray(R"({"fields": {"birthdate": {"visible": false}}})")
        << QStringList{"氏名・顧客名", "写真", "写真2", "写真3"};
    QTest::newRow("photos off: no photo columns")
        << QByteArray(R"({"features": {"profile_photo": false}})")
        << QStringList{"氏名・顧客名", "生年月日", "現在の年齢"};
    QTest::newRow("three photo columns whatever the slot count")
        << QByteArray(R"({"profile_photo_count": 1})")
        << QStringList{"氏名・顧客名", "生年月日", "現在の年齢", "写真", "写真2", "写真3"};
    QTest::newRow("custom fields in display order, labelled")
        << QByteArray(R"({"features": {"profile_photo": false}, "custom_fields": [
               {"key": "custom_b", "label": "会員番号", "type": "text", "order": 5},
               {"key": "custom_a", "label": "ランク", "type": "select", "order": 150}]})")
        << QStringList{"会員番号", "氏名・顧客名", "生年月日", "現在の年齢", "ランク"};
}

void TestCsvExport::customer_columns_follow_the_configuration() {
    QFETCH(QByteArray, config);
    QFETCH(QStringList, headings);
    ExportFixture f;
    ConfigDoc extra = J(config);
    // The row's field settings are taken out and merged field by field below, so they adjust the
    // visibility that config_with sets rather than replace it.
    ConfigDoc fields = extra.value("fields", ConfigDoc::object());
    extra.erase("fields");
    ConfigDoc doc = config_with({"name", "birthdate"}, extra);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        doc["fields"][it.key()].update(it.value());
    f.run(sanitize_config(doc));
    QCOMPARE(f.table("顧客.csv").headers, headings);
}

void TestCsvExport::customer_values_and_order() {
    ExportFixture f;
    Database& db = *f.db;
    const ConfigDoc config = config_with(
        {"name", "kana", "birthdate", "work_folder"},
        J(R"({"custom_fields": [
                {"key": "custom_dm", "label": "DM可", "type": "checkbox"},
                {"key": "custom_vip", "label": "VIP", "type": "checkbox"},
                {"key": "custom_visit", "label": "来店日", "type": "date"}]})"));
    // This customer fills every column; the fourth photo slot has no column, so its path never
    // appears.
    const qint64 full = insert_customer(
        db, {{"name", "い子"},
             {"kana", "い"},
             {"birthdate", "1990/8/27"},
             {"work_folder", "{ONEDRIVE}/案件/い子"},
             {"profile_photo", "顔写真/customer_000001/profile.jpg"},
             {"profile_photo2", "顔写真/customer_000001/profile2.png"},
             {"profile_photo3", "顔写真/customer_000001/profile3.png"},
             {"profile_photo4", "顔写真/customer_000001/profile4.png"}});
    set_custom_value(db, full, "custom_vip", "on");
    set_custom_value(db, full, "custom_visit", "2026年8月1日");
    // One customer with a future birth date and one with an unreadable one, so neither has an age.
    insert_customer(db, {{"name", "あ子"}, {"kana", "あ"}, {"birthdate", "2030-01-01"}});
    insert_customer(db, {{"name", "空"}, {"kana", ""}, {"birthdate", "不明"}});
    insert_customer(db, {{"name", "無"}});  // kana NULL

    const CsvExportResult result = f.run(config);
    QCOMPARE(result.customers, 4);
    const SpreadsheetTable t = f.table("顧客.csv");
    QCOMPARE(t.headers, (QStringList{"氏名・顧客名", "ふりがな", "生年月日", "現在の年齢", "作成物フォルダー",
                                     "DM可", "VIP", "来店日", "写真", "写真2", "写真3"}));
    // By reading, those without one first.
    QCOMPARE(column(t, "氏名・顧客名"), (QStringList{"無", "空", "あ子", "い子"}));
    // The date is rewritten in hyphenated form, and the age is 35 because the birthday has not yet
    // come in the fake clock's year. The placeholder at the start of the work folder expands to
    // the environment's root, the checkbox values become はい or いいえ, and the date custom value is
    // normalised.
    QCOMPARE(t.rows.last(),
             (QStringList{"い子", "い", "1990-08-27", "35",
                          QDir::toNativeSeparators(QDir(f.env.onedrive_root()).filePath("案件/い子")),
                          "いいえ", "はい", "2026-08-01", f.in_data("顔写真/customer_000001/profile.jpg"),
                          f.in_data("顔写真/customer_000001/profile2.png"),
                          f.in_data("顔写真/customer_000001/profile3.png")}));
    // Unreadable and future birth dates give no age; empty slots no path.
    QCOMPARE(column(t, "現在の年齢"), (QStringList{"", "", "", "35"}));
    QCOMPARE(column(t, "写真"), (QStringList{"", "", "", f.in_data("顔写真/customer_000001/profile.jpg")}));
    QCOMPARE(column(t, "DM可"), (QStringList{"いいえ", "いいえ", "いいえ", "いいえ"}));
}

void TestCsvExport::history_rows_repeat_their_customer() {
    ExportFixture f;
    Database& db = *f.db;
    const ConfigDoc config = config_with({"name"}, J(R"({"features": {"profile_photo": false}})"));
    // Contacts come out ordered by date, and same-day contacts by insertion, whatever their
    // customer.
    const qint64 a = insert_customer(db, {{"name", "甲"}, {"kana", "こう"}});
    const qint64 b = insert_customer(db, {{"name", "乙"}, {"kana", "おつ"}});
    insert_contact(db, a, "2026-08-02", "二日");
    insert_contact(db, b, "2026-08-01", "一日の一件目");
    insert_contact(db, a, "2026-08-01", "一日の二件目");
    // A contact or image whose customer is gone does not appear in the export.
    insert_contact(db, 999, "2026-07-01", "消えた顧客");  // its customer was deleted
    insert_lesson(db, b, "2026-08-03", "基礎");
    insert_payment(db, a, "2026-08-05", 1234567, "");
    insert_payment(db, b, "2026-08-04", 0, "出金");
    // Raw inserts store amounts as reals: 1500.0 must print as "1500" and 1500.5 keep its
    // fraction.
    for (const auto& [date, amount] : {std::pair{"2026-08-06", 1500.0}, std::pair{"2026-08-07", 1500.5}}) {
        db.execute("INSERT INTO payments(student_id, payment_date, amount, created_at) VALUES(?, ?, ?, 't')", a,
                   date, amount);
    }
    insert_image(db, b, "見積書.pdf", "初回");
    insert_image(db, 999, "孤児.jpg", "");
    db.execute("UPDATE customer_images SET created_at='2026-08-01T10:00:00'");

    f.run(config);
    const SpreadsheetTable contacts = f.table("顧客_連絡履歴.csv");
    QCOMPARE(column(contacts, "内容"), (QStringList{"一日の一件目", "一日の二件目", "二日"}));
    QCOMPARE(column(contacts, "氏名・顧客名"), (QStringList{"乙", "甲", "甲"}));
    QCOMPARE(column(contacts, "方法"), (QStringList{"電話", "電話", "電話"}));
    QCOMPARE(column(f.table("顧客_受講履歴.csv"), "学習内容"), QStringList{"基礎"});
    const SpreadsheetTable payments = f.table("顧客_入出金履歴.csv");
    // Payments are ordered by date, so the zero withdrawal leads; a payment with an empty type is
    // written as 入金.
    QCOMPARE(column(payments, "金額"), (QStringList{"0", "1234567", "1500", "1500.5"}));
    QCOMPARE(column(payments, "種別"), (QStringList{"出金", "入金", "入金", "入金"}));
    const SpreadsheetTable images = f.table("顧客_画像資料一覧.csv");
    // The image path is built under the data folder's image subfolder from the file name.
    QCOMPARE(images.rows, (QList<QStringList>{{"乙", "見積書.pdf", "初回", f.in_data("顧客画像/見積書.pdf"),
                                               "2026-08-01T10:00:00"}}));
}

void TestCsvExport::bytes_of_a_memo_with_line_break_and_comma() {
    ExportFixture f;
    Database& db = *f.db;
    // The memo needs both quoting and quote doubling, and it is repeated inside the contacts
    // file's customer columns.
    const qint64 id = insert_customer(db, {{"name", "山田"}, {"memo", "1行目\n2行目, \"至急\""}});
    db.execute(
        "INSERT INTO contacts(student_id, contact_date, contact_type, summary, memo, created_at) "
        "VALUES(?, '2026-08-01', NULL, '見積, 再送', '', 't')",
        id);
    const CsvExportResult result = f.run(config_with({"name", "memo"}, kOnlyContacts));
    QCOMPARE(names_of(result.files), (QStringList{"顧客.csv", "顧客_連絡履歴.csv"}));
    QCOMPARE(read_file(result.files[0]), kBom +
                                             "氏名・顧客名,備考\r\n"
                                             "山田,\"1行目\n2行目, \"\"至急\"\"\"\r\n");
    // A NULL contact type gives an empty field, and the empty memo leaves the line ending in a
    // comma.
    QCOMPARE(read_file(result.files[1]), kBom +
                                             "氏名・顧客名,備考,連絡日,方法,内容,メモ\r\n"
                                             "山田,\"1行目\n2行目, \"\"至急\"\"\",2026-08-01,,\"見積, 再送\",\r\n");
}

void TestCsvExport::custom_values_stay_with_their_customers_across_batches() {
    ExportFixture f;
    Database& db = *f.db;
    // The customers span more than one batch, so a custom value that reached the wrong customer at
    // a batch boundary would show.
    constexpr int kCustomers = 1500;  // more than one batch
    for (int i = 0; i < kCustomers; ++i) {
        // Readings run opposite to insertion, so the export order reverses the loop order: row r
        // holds customer 1499 − r.
        const qint64 id = insert_customer(db, {{"name", QStringLiteral("顧客%1").arg(i, 4, 10, QLatin1Char('0'))},
                                               {"kana", QStringLiteral("%1").arg(kCustomers - i, 4, 10, QLatin1Char('0'))}});
        // Every third customer has no custom value, so a shifted value would land in an empty slot
        // or leave one.
        if (i % 3 != 0) set_custom_value(db, id, "custom_no", QStringLiteral("No.%1").arg(i));
    }
    const CsvExportResult result = f.run(config_with(
        {"name"}, J(R"({"features": {"profile_photo": false}, "custom_fields": [
                         {"key": "custom_no", "label": "会員番号", "type": "text"}]})")));
    QCOMPARE(result.customers, kCustomers);
    const SpreadsheetTable t = f.table("顧客.csv");
    QCOMPARE(t.rows.size(), kCustomers);
    for (qsizetype r = 0; r < t.rows.size(); ++r) {
        const int i = kCustomers - 1 - int(r);  // readings run backwards
        QCOMPARE(t.rows[r][0], QStringLiteral("顧客%1").arg(i, 4, 10, QLatin1Char('0')));
        QCOMPARE(t.rows[r][1], i % 3 != 0 ? QStringLiteral("No.%1").arg(i) : QString());
    }
}

// "folder:NAME" puts a folder where that file must go and "drop:TABLE" drops a table. "written"
// lists the files finished before the failure.
void TestCsvExport::failure_names_the_file_and_keeps_what_was_written_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("history file name taken by a folder")
        << "folder:顧客_受講履歴.csv" << "顧客_受講履歴.csv" << QStringList{"顧客.csv", "顧客_連絡履歴.csv"};
    QTest::newRow("database error in a history table")
        << "drop:payments" << "顧客_入出金履歴.csv"
        << QStringList{"顧客.csv", "顧客_連絡履歴.csv", "顧客_受講履歴.csv"};
    // A folder at the chosen name plus ".tmp" blocks the first file, so nothing is written and the
    // earlier export stays.
    QTest::newRow("chosen file cannot be written") << "folder:顧客.csv.tmp" << "顧客.csv" << QStringList{};
}

void TestCsvExport::failure_names_the_file_and_keeps_what_was_written() {
    QFETCH(QString, obstacle);
    QFETCH(QString, failed);
    QFETCH(QStringList, written);
    ExportFixture f;
    insert_customer(*f.db, {{"name", "山田"}});
    // An earlier export under the chosen name must survive a failed one.
    QVERIFY(write_file(f.out("顧客.csv"), "earlier export"));
    // The part after the colon names the folder or table, for example "payments" in
    // "drop:payments".
    const QString what = obstacle.section(u':', 1);
    if (obstacle.startsWith("folder:")) QVERIFY(QDir().mkpath(f.out(what)));
    if (obstacle.startsWith("drop:")) f.db->exec(("DROP TABLE " + what).toStdString());

    try {
        f.run(sanitize_config(DEFAULT_CONFIG()));
        // Reached only if no CsvExportError was thrown.
        QFAIL("the export did not fail");
    } catch (const CsvExportError& e) {
        QCOMPARE(QFileInfo(e.failed_file()).fileName(), failed);
        QCOMPARE(names_of(e.written_files()), written);
        // The message names the failing file's native path, then lists the finished files with
        // bullets or says that there are none.
        QVERIFY2(e.message().startsWith(QStringLiteral("CSVファイルを出力できませんでした。\n") +
                                        QDir::toNativeSeparators(f.out(failed)) + "\n\n"),
                 qPrintable(e.message()));
        if (written.isEmpty()) {
            QVERIFY(e.message().endsWith("\n\n出力済みのファイルはありません。"));
        } else {
            QVERIFY2(e.message().endsWith("\n\n出力済みのファイル:\n・" + written.join("\n・")),
                     qPrintable(e.message()));
        }
    }
    // Files finished before the failure stay complete, starting with the BOM.
    for (const QString& name : written)
        QVERIFY(read_file(f.out(name)).startsWith(kBom));
    if (written.isEmpty()) QCOMPARE(read_file(f.out("顧客.csv")), QByteArray("earlier export"));
    // The files after the failure were not written, and no temporary file stays.
    QVERIFY(!QFile::exists(f.out("顧客_画像資料一覧.csv")));
    QStringList left = QDir(f.out_dir).entryList(QDir::Files);
    QVERIFY2(left.filter(".tmp").isEmpty(), qPrintable(left.join(", ")));
}

QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csv_export.moc"
