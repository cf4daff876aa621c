// Customer records without a window: the checks of the customer form and their messages, where
// values start, the row mapping and the custom-value upsert, and deleting a customer with its files.
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "storage/CustomerDeletion.h"
#include "storage/CustomerFormRules.h"
#include "storage/CustomerWriter.h"
#include "storage/DbError.h"
#include "storage/Storage.h"
#include "storage/StoredFiles.h"

#include "ConfigText.h"
#include "DirectoryLink.h"
#include "OpenStorage.h"
#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// An open database in a fresh folder.
struct Fixture : test::OpenStorage {
    // count runs a query with one parameter bound to id and returns its integer result; the tests
    // use it to count a customer's rows in a table.
    qint64 count(const char* sql, qint64 id) { return db().query_integer(sql, id); }
};

// These are five custom fields: a number, a date, an email, a required checkbox and a hidden text
// field. The form, start-value and writer tests share them.
const char* const kCustomFields = R"({"custom_fields": [
  {"key": "custom_points", "label": "ポイント", "type": "number"},
  {"key": "custom_visit", "label": "来店日", "type": "date"},
  {"key": "custom_mail", "label": "連絡用メール", "type": "email"},
  {"key": "custom_dm", "label": "DM可", "type": "checkbox", "required": true},
  {"key": "custom_note", "label": "紹介者", "type": "text", "visible": false}
]})";

// Every dialog event as "kind|title|text".
QStringList shown(const test::ScriptedDialogs& dialogs) {
    QStringList out;
    for (const test::DialogEvent& e : dialogs.events())
        out << e.kind + u'|' + e.title + u'|' + e.text;
    return out;
}

// Turns a flat JSON object into StandardValues, reading each value through config_text, so that
// test rows can write typed fields as JSON.
StandardValues standard_of(const ConfigDoc& json) {
    StandardValues out;
    for (auto it = json.begin(); it != json.end(); ++it)
        out.insert(QString::fromStdString(it.key()), config_text(it.value()));
    return out;
}

// Writes bytes, "x" by default, to dir/relative and returns the full path, so that the tests can
// check afterwards whether the file still exists.
QString file_in(const QString& dir, const QString& relative, const QByteArray& bytes = "x") {
    const QString path = QDir(dir).filePath(relative);
    test::write_file(path, bytes);
    return path;
}

}  // namespace

class TestCustomerRecords : public QObject {
    Q_OBJECT

  private slots:
    void form_checks_data();
    void form_checks();
    void work_folder_becomes_portable();
    void custom_values_at_start_pass_through();
    void stored_start_values_data();
    void stored_start_values();
    void insert_and_update_map_the_record();
    void custom_values_upsert_and_never_delete();
    void stored_paths_stay_inside_the_synced_folder_data();
    void stored_paths_stay_inside_the_synced_folder();
    void delete_question_data();
    void delete_question();
    void delete_removes_rows_and_files_inside_only();
    void failed_delete_keeps_row_and_files();
};

// clang-format off
void TestCustomerRecords::form_checks_data() {
    // config is raw JSON that goes through sanitize_config; the other columns are described beside
    // them.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("typed");     // standard fields typed (others keep their start)
    QTest::addColumn<QByteArray>("custom");    // visible custom fields typed (others empty, a check box "0")
    QTest::addColumn<QString>("answers");      // y/n for each question, in order
    QTest::addColumn<QStringList>("dialogs");  // "kind|title|text" of everything shown
    QTest::addColumn<QByteArray>("expected");  // keys of the result, or null when the form stays open
    // plain takes the default configuration, and custom adds the five custom fields.
    const QByteArray plain = "{}";
    const QByteArray custom = kCustomFields;
    // Every input error is an error dialog with the same title, and every mail warning is a yes/no
    // question with the same title; the rows add only the message.
    const QString input_error = QStringLiteral("error|入力エラー|");
    const QString mail_question = QStringLiteral("yes_no|メールアドレス確認|");

    // With only a name typed, the other standard values keep what new_customer_values starts them
    // with: type 受講生, status 継続, empty dates and work folder. The plain configuration has no
    // custom fields, so custom_values is empty.
    QTest::newRow("only a name") << plain << QByteArray(R"({"name": "山田"})") << QByteArray("{}") << ""
        << QStringList{} << QByteArray(R"({"customer_type": "受講生", "status": "継続", "birthdate": "",
              "join_date": "", "next_contact_date": "", "work_folder": "", "custom_values": {}})");
    // Two ideographic spaces trim to nothing, so the name counts as not entered and the form stays
    // open.
    QTest::newRow("name of ideographic spaces") << plain << QByteArray(R"({"name": "\u3000\u3000"})") << QByteArray("{}")
        << "" << QStringList{input_error + "氏名・顧客名を入力してください。"} << QByteArray("null");
    // Full-width digits and a full-width dash are rewritten as 123-4567.
    QTest::newRow("postal full-width") << plain << QByteArray(R"({"name": "a", "postal_code": "１２３－４５６７"})")
        << QByteArray("{}") << "" << QStringList{} << QByteArray(R"({"postal_code": "123-4567"})");
    // Seven bare digits get a hyphen after the third.
    QTest::newRow("postal seven digits") << plain << QByteArray(R"({"name": "a", "postal_code": "1234567"})")
        << QByteArray("{}") << "" << QStringList{} << QByteArray(R"({"postal_code": "123-4567"})");
    // Six digits are refused with the seven-digit message.
    QTest::newRow("postal six digits") << plain << QByteArray(R"({"name": "a", "postal_code": "123-456"})")
        << QByteArray("{}") << "" << QStringList{input_error + "郵便番号は7桁で入力してください。"} << QByteArray("null");
    // A postal code without any digit is accepted and kept untouched.
    QTest::newRow("postal without digits") << plain << QByteArray(R"({"name": "a", "postal_code": "未定"})")
        << QByteArray("{}") << "" << QStringList{} << QByteArray(R"({"postal_code": "未定"})");
    // kana is made required under the label よみ. Its absence is reported, and the impossible birth
    // date never reaches a dialog because only the first problem is shown.
    QTest::newRow("required field before a bad date")
        << QByteArray(R"({"fields": {"kana": {"required": true, "label": "よみ"}}})")
        << QByteArray(R"({"name": "a", "birthdate": "2026-02-30"})") << QByteArray("{}") << ""
        << QStringList{input_error + "よみを入力してください。"} << QByteArray("null");
    // 2026-02-30 is not a real date and is refused with the example format.
    QTest::newRow("bad birth date") << plain << QByteArray(R"({"name": "a", "birthdate": "2026-02-30"})")
        << QByteArray("{}") << "" << QStringList{input_error + "生年月日は 例: 2026-08-26 の形式で入力してください。"}
        << QByteArray("null");
    // A year and month without a day is refused.
    QTest::newRow("year and month refused") << plain << QByteArray(R"({"name": "a", "join_date": "2026/8"})")
        << QByteArray("{}") << "" << QStringList{input_error + "入会日／初回取引日は 例: 2026-08-26 の形式で入力してください。"}
        << QByteArray("null");
    // Slash and 年月日 forms are rewritten as YYYY-MM-DD, and a birth date in 2999 is not refused.
    QTest::newRow("dates normalised, a future birth date too") << plain
        << QByteArray(R"({"name": "a", "birthdate": "2999/1/2", "next_contact_date": "2026年8月1日"})")
        << QByteArray("{}") << "" << QStringList{}
        << QByteArray(R"({"birthdate": "2999-01-02", "next_contact_date": "2026-08-01"})");
    // A hidden birth date is neither checked nor rewritten, so 不明 passes as it was.
    QTest::newRow("hidden birth date kept unchecked")
        << QByteArray(R"({"fields": {"birthdate": {"visible": false}}})")
        << QByteArray(R"({"name": "a", "birthdate": "不明"})") << QByteArray("{}") << "" << QStringList{}
        << QByteArray(R"({"birthdate": "不明"})");
    // An address without @ raises one yes/no question, and answering no keeps the form open.
    QTest::newRow("e-mail without @, no") << plain << QByteArray(R"({"name": "a", "email": "yamada.example.jp"})")
        << QByteArray("{}") << "n" << QStringList{mail_question + "メールアドレスに @ がありません。\nこのまま保存しますか？"}
        << QByteArray("null");
    // Answering yes saves the address exactly as typed.
    QTest::newRow("e-mail without @, yes") << plain << QByteArray(R"({"name": "a", "email": "yamada.example.jp"})")
        << QByteArray("{}") << "y" << QStringList{mail_question + "メールアドレスに @ がありません。\nこのまま保存しますか？"}
        << QByteArray(R"({"email": "yamada.example.jp"})");
    // A hidden email field is never asked about, even without an @.
    QTest::newRow("hidden e-mail not asked") << QByteArray(R"({"fields": {"email": {"visible": false}}})")
        << QByteArray(R"({"name": "a", "email": "old"})") << QByteArray("{}") << "" << QStringList{}
        << QByteArray(R"({"email": "old"})");
    // 1,200 passes as a number and is kept with its comma, and the date is rewritten. The required
    // checkbox left at "0" still passes and is stored as "0".
    QTest::newRow("custom values") << custom << QByteArray(R"({"name": "a"})")
        << QByteArray(R"({"custom_points": "1,200", "custom_visit": "2024/1/5", "custom_mail": "a@b.jp"})") << ""
        << QStringList{} << QByteArray(R"({"custom_values": {"custom_points": "1,200", "custom_visit": "2024-01-05",
              "custom_mail": "a@b.jp", "custom_dm": "0"}})");
    // Full-width digits pass as a number and are kept as typed; 366 is taken as a day number and
    // becomes 1900-12-31.
    QTest::newRow("full-width number, day-number date") << custom << QByteArray(R"({"name": "a"})")
        << QByteArray(R"({"custom_points": "１２", "custom_visit": "366", "custom_dm": "1"})") << "" << QStringList{}
        << QByteArray(R"({"custom_values": {"custom_points": "１２", "custom_visit": "1900-12-31", "custom_mail": "",
              "custom_dm": "1"}})");
    // A full-width minus, a decimal point and an exponent together still pass as a number, and the
    // text is kept as typed.
    QTest::newRow("signed number with exponent") << custom << QByteArray(R"({"name": "a"})")
        << QByteArray(R"({"custom_points": "－1.5e3"})") << "" << QStringList{}
        << QByteArray(R"({"custom_values": {"custom_points": "－1.5e3"}})");
    // A trailing letter makes the number invalid.
    QTest::newRow("number with a letter") << custom << QByteArray(R"({"name": "a"})")
        << QByteArray(R"({"custom_points": "12a"})") << "" << QStringList{input_error + "ポイントは数字で入力してください。"}
        << QByteArray("null");
    // A custom date refuses a year and month, just as a standard date does.
    QTest::newRow("custom year and month") << custom << QByteArray(R"({"name": "a"})")
        << QByteArray(R"({"custom_visit": "2024-02"})") << ""
        << QStringList{input_error + "来店日は 例: 2026-08-26 の形式で入力してください。"} << QByteArray("null");
    // custom_mail is asked about first and answered yes, then the standard email is asked about
    // and answered no, so two questions appear and the form stays open.
    QTest::newRow("custom e-mail question comes in field order") << custom
        << QByteArray(R"({"name": "a", "email": "x"})") << QByteArray(R"({"custom_mail": "y"})") << "yn"
        << QStringList{mail_question + "連絡用メールに @ がありません。\nこのまま保存しますか？",
                       mail_question + "メールアドレスに @ がありません。\nこのまま保存しますか？"}
        << QByteArray("null");
    // A required select that has no configured options is reported as not entered.
    QTest::newRow("required select without options")
        << QByteArray(R"({"custom_fields": [{"key": "custom_course", "label": "コース", "type": "select", "required": true}]})")
        << QByteArray(R"({"name": "a"})") << QByteArray("{}") << "" << QStringList{input_error + "コースを入力してください。"}
        << QByteArray("null");
    // The postal code 1 and the points x are both wrong, but only the points message appears.
    QTest::newRow("first problem only") << custom << QByteArray(R"({"name": "a", "postal_code": "1"})")
        << QByteArray(R"({"custom_points": "x"})") << "" << QStringList{input_error + "ポイントは数字で入力してください。"}
        << QByteArray("null");
}
// clang-format on

void TestCustomerRecords::form_checks() {
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, custom);
    QFETCH(QString, answers);
    QFETCH(QStringList, dialogs);
    QFETCH(QByteArray, expected);
    test::FakeClock clock;
    test::TestEnvironment env;
    const Settings settings = load_settings();
    const ConfigDoc doc = sanitize_config(J(config));

    // What the form's inputs give: trimmed texts, every visible custom field present.
    CustomerFormInput input;
    // Starting from a new customer's values means every field not typed in the row keeps its
    // starting value.
    input.standard = new_customer_values(doc);
    const StandardValues typed_values = standard_of(J(typed));
    // Typed values pass through form_text, as the form's inputs would give them.
    for (auto it = typed_values.cbegin(); it != typed_values.cend(); ++it)
        input.standard[it.key()] = form_text(it.value());
    const StandardValues custom_typed = standard_of(J(custom));
    // Every visible custom field gets an entry: the typed text, or, when nothing is typed, "0" for
    // a checkbox and empty for any other type. Hidden fields get none.
    for (const ConfigDoc& field : doc["custom_fields"]) {
        if (!field["visible"].get<bool>()) continue;
        const QString key = config_text(field["key"]);
        const QString fallback = field["type"] == "checkbox" ? QStringLiteral("0") : QString();
        input.custom.insert(key, form_text(custom_typed.value(key, fallback)));
    }

    test::ScriptedDialogs scripted;
    // One yes/no answer is queued per character, and y means yes.
    for (QChar answer : answers)
        scripted.answer_yes_no(answer == u'y');
    const std::optional<EnteredCustomer> result =
        check_customer_form(input, doc, settings, scripted, nullptr);
    QCOMPARE(shown(scripted), dialogs);
    // The scripted dialogs must report no problems after the check.
    QCOMPARE(scripted.problems(), QString());
    const ConfigDoc want = J(expected);
    // A null expectation means the check must refuse and return nothing.
    if (want.is_null()) {
        QVERIFY(!result);
        return;
    }
    QVERIFY(result);
    // Every accepted result carries 17 standard values, whatever was typed.
    QCOMPARE(result->standard.size(), 17);
    for (auto it = want.begin(); it != want.end(); ++it) {
        // An empty custom_values object demands an empty map. Otherwise each listed key is
        // compared, with "<missing>" standing in for an absent key so that a missing entry fails.
        if (it.key() == "custom_values") {
            if (it->empty()) QVERIFY(result->custom_values.isEmpty());
            for (auto c = it->begin(); c != it->end(); ++c)
                QCOMPARE(result->custom_values.value(QString::fromStdString(c.key()), "<missing>"),
                         config_text(*c));
        } else {
            // Only the keys the row lists are compared; all other standard values are left
            // unchecked.
            QCOMPARE(result->value(QString::fromStdString(it.key())), config_text(*it));
        }
    }
}

void TestCustomerRecords::work_folder_becomes_portable() {
    test::TestEnvironment env;
    Settings settings = load_settings();
    // A folder under the test's OneDrive root, created so that it exists on disk.
    const QString inside = QDir(env.onedrive_root()).filePath(QStringLiteral("案件/山田"));
    QVERIFY(QDir().mkpath(inside));
    const ConfigDoc doc = sanitize_config(ConfigDoc::object());
    test::ScriptedDialogs dialogs;
    // check runs the form with only a name and the given folder, then returns the work_folder it
    // stored.
    const auto check = [&](const QString& folder) {
        CustomerFormInput input;
        input.standard = new_customer_values(doc);
        input.standard[QStringLiteral("name")] = QStringLiteral("山田");
        input.standard[QStringLiteral("work_folder")] = folder;
        return check_customer_form(input, doc, settings, dialogs, nullptr)
            ->value(QStringLiteral("work_folder"));
    };
    // A folder under the root is stored as {ONEDRIVE} followed by its path relative to the root.
    QCOMPARE(check(inside), QStringLiteral("{ONEDRIVE}/案件/山田"));
    const QString elsewhere = env.path(QStringLiteral("home/作業"));
    // A folder outside the root is stored unchanged.
    QCOMPARE(check(elsewhere), elsewhere);
    // A round trip through the editor's start keeps the portable form.
    CustomerRow row;
    row.set(QStringLiteral("name"), QStringLiteral("山田"));
    row.set(QStringLiteral("work_folder"), QStringLiteral("{ONEDRIVE}/案件/山田"));
    // stored_customer_values decodes the portable form for the editor, and checking that text
    // again must give back the same portable form.
    QCOMPARE(check(stored_customer_values(doc, row, settings).value(QStringLiteral("work_folder"))),
             QStringLiteral("{ONEDRIVE}/案件/山田"));
}

void TestCustomerRecords::custom_values_at_start_pass_through() {
    // The inline editor hands over every value the customer had; shown fields replace theirs.
    test::TestEnvironment env;
    const Settings settings = load_settings();
    const ConfigDoc doc = sanitize_config(J(kCustomFields));
    CustomerFormInput input;
    input.standard = new_customer_values(doc);
    input.standard[QStringLiteral("name")] = QStringLiteral("a");
    input.custom = {{"custom_points", "5"}, {"custom_visit", ""}, {"custom_mail", ""}, {"custom_dm", "1"}};
    // custom_base holds the customer's earlier values. The shown 5 overwrites custom_points 1,
    // while the hidden custom_note and the unconfigured custom_removed pass through unchanged.
    input.custom_base = {{"custom_points", "1"}, {"custom_note", "隠れた値"}, {"custom_removed", "旧項目"}};
    test::ScriptedDialogs dialogs;
    const std::optional<EnteredCustomer> result = check_customer_form(input, doc, settings, dialogs, nullptr);
    QVERIFY(result);
    // The result holds all six keys, those from custom and those only in custom_base.
    const CustomValues want = {{"custom_points", "5"},      {"custom_visit", ""},
                               {"custom_mail", ""},         {"custom_dm", "1"},
                               {"custom_note", "隠れた値"}, {"custom_removed", "旧項目"}};
    QCOMPARE(result->custom_values, want);
}

// clang-format off
void TestCustomerRecords::stored_start_values_data() {
    QTest::addColumn<QByteArray>("row");       // columns; null stands for NULL
    QTest::addColumn<QByteArray>("expected");  // keys of the start values
    // NULL customer_type and status take 受講生 and 継続, a NULL phone_home takes the legacy phone
    // column, and a NULL kana becomes empty.
    QTest::newRow("NULL columns take their fallbacks")
        << QByteArray(R"({"name": "a", "customer_type": null, "status": null, "phone_home": null, "phone": "03-1111-2222", "kana": null})")
        << QByteArray(R"({"customer_type": "受講生", "status": "継続", "phone_home": "03-1111-2222", "kana": ""})");
    // Empty texts are not NULL, so no fallback applies and the legacy phone is not copied in.
    QTest::newRow("empty texts stay empty")
        << QByteArray(R"({"name": "a", "customer_type": "", "status": "", "phone_home": "", "phone": "03-1111-2222"})")
        << QByteArray(R"({"customer_type": "", "status": "", "phone_home": ""})");
    // With both phone columns NULL, phone_home starts empty.
    QTest::newRow("no legacy phone either") << QByteArray(R"({"name": "a", "phone_home": null, "phone": null})")
        << QByteArray(R"({"phone_home": ""})");
    // Dates are handed to the editor as stored, not rewritten, and a folder without the prefix
    // stays as it is.
    QTest::newRow("dates as stored, folder decoded")
        << QByteArray(R"({"name": "a", "birthdate": "2000/1/2", "work_folder": "/srv/案件"})")
        << QByteArray(R"({"birthdate": "2000/1/2", "work_folder": "/srv/案件"})");
}
// clang-format on

void TestCustomerRecords::stored_start_values() {
    QFETCH(QByteArray, row);
    QFETCH(QByteArray, expected);
    test::TestEnvironment env;
    const Settings settings = load_settings();
    CustomerRow stored;
    const ConfigDoc columns = J(row);
    // A JSON null becomes a null QVariant and any other value its text, as a database row would
    // give.
    for (auto it = columns.begin(); it != columns.end(); ++it)
        stored.set(QString::fromStdString(it.key()), it->is_null() ? QVariant() : QVariant(config_text(*it)));
    const StandardValues start =
        stored_customer_values(sanitize_config(ConfigDoc::object()), stored, settings);
    // The start values always hold 17 entries, the same count the form result carries.
    QCOMPARE(start.size(), 17);
    const ConfigDoc want = J(expected);
    for (auto it = want.begin(); it != want.end(); ++it)
        QCOMPARE(start.value(QString::fromStdString(it.key())), config_text(*it));
}

void TestCustomerRecords::insert_and_update_map_the_record() {
    Fixture f;
    test::FakeClock clock(QDateTime(QDate(2026, 8, 26), QTime(10, 30, 0)));
    const ConfigDoc doc = sanitize_config(J(kCustomFields));
    EnteredCustomer record;
    record.standard = new_customer_values(doc);
    const StandardValues typed = {{"name", "Yamada　Taro"},
                                  {"phone_mobile", "０９０－１２３４－５６７８"},
                                  {"email", "Taro@Example.JP"},
                                  {"birthdate", "2000/1/2"},
                                  {"work_folder", "{ONEDRIVE}/案件"}};
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        record.standard[it.key()] = it.value();
    // custom_removed is not one of the configured keys.
    record.custom_values = {{"custom_points", "10"}, {"custom_removed", "x"}};
    CustomerWriter writer(f.db(), doc);
    const qint64 id = writer.insert(record, QStringLiteral("2026-08-26T10:30:00"));
    // Inserting the same record again gives the next id and a separate customer.
    const qint64 second = writer.insert(record, QStringLiteral("2026-08-26T10:30:01"));  // statement reused
    writer.save_custom_values(id, record.custom_values, QStringLiteral("2026-08-26T10:30:00"));
    f.db().commit();
    QCOMPARE(second, id + 1);

    CustomerRow row = f.row(id);
    // The legacy phone takes the mobile as typed because no home number is given. name_norm is
    // lowercased with the ideographic space dropped. The mobile norm keeps ASCII digits, and
    // email_norm is lowercased. The birthdate becomes 2000-01-02, type and status take their
    // defaults, both timestamps take the given time, and profile_photo stays NULL.
    const QList<std::pair<const char*, QVariant>> inserted = {{"phone", "０９０－１２３４－５６７８"},
                                                              {"phone_home", ""},
                                                              {"name_norm", "yamadataro"},
                                                              {"phone_home_norm", ""},
                                                              {"phone_mobile_norm", "09012345678"},
                                                              {"email_norm", "taro@example.jp"},
                                                              {"email", "Taro@Example.JP"},
                                                              {"birthdate", "2000-01-02"},
                                                              {"customer_type", "受講生"},
                                                              {"status", "継続"},
                                                              {"work_folder", "{ONEDRIVE}/案件"},
                                                              {"created_at", "2026-08-26T10:30:00"},
                                                              {"updated_at", "2026-08-26T10:30:00"},
                                                              {"profile_photo", QVariant()}};
    for (const auto& [column, value] : inserted)
        QCOMPARE(row.value(QString::fromLatin1(column)), value);
    // Only the configured custom_points is saved; custom_removed is dropped.
    QCOMPARE(get_custom_values(f.db(), id), (CustomValues{{"custom_points", "10"}}));

    // The update rewrites the entered columns as given (dates too) and never created_at.
    record.standard[QStringLiteral("phone_home")] = QStringLiteral("03-1111-2222");
    record.standard[QStringLiteral("birthdate")] = QStringLiteral("不明");
    record.standard[QStringLiteral("name")] = QStringLiteral("山田 太郎");
    QVERIFY(writer.update(id, record, QStringLiteral("2026-09-01T08:00:00")));
    // Updating an id that does not exist returns false.
    QVERIFY(!writer.update(id + 100, record, QStringLiteral("2026-09-01T08:00:00")));
    f.db().commit();
    row = f.row(id);
    // Once a home number is given, the legacy phone follows it and its norm keeps only the digits.
    // name_norm drops the half-width space, 不明 is stored as given, and created_at keeps the insert
    // time.
    const QList<std::pair<const char*, QVariant>> updated = {{"phone", "03-1111-2222"},
                                                             {"phone_home_norm", "0311112222"},
                                                             {"name_norm", "山田太郎"},
                                                             {"birthdate", "不明"},
                                                             {"created_at", "2026-08-26T10:30:00"},
                                                             {"updated_at", "2026-09-01T08:00:00"}};
    for (const auto& [column, value] : updated)
        QCOMPARE(row.value(QString::fromLatin1(column)), value);
    // The second customer keeps its original name, so the update touched only the given id.
    QCOMPARE(f.row(second).text(QStringLiteral("name")), QStringLiteral("Yamada　Taro"));
}

void TestCustomerRecords::custom_values_upsert_and_never_delete() {
    Fixture f;
    const ConfigDoc doc = sanitize_config(J(kCustomFields));
    const qint64 id = test::insert_customer(f.db(), {{"name", "a"}});
    test::set_custom_value(f.db(), id, "custom_note", "紹介");  // hidden but configured
    test::set_custom_value(f.db(), id, "custom_gone", "旧");    // no longer configured
    CustomerWriter writer(f.db(), doc);
    // custom_unknown is not configured, so it is not stored.
    writer.save_custom_values(id, {{"custom_points", "7"}, {"custom_unknown", "x"}}, "T1");
    // The empty value overwrites 7 rather than deleting the row, and the hidden but configured
    // custom_note is overwritten.
    writer.save_custom_values(id, {{"custom_points", ""}, {"custom_note", "紹介2"}}, "T2");
    f.db().commit();
    // custom_gone is never passed, and both saves leave it in place.
    QCOMPARE(get_custom_values(f.db(), id),
             (CustomValues{{"custom_points", ""}, {"custom_note", "紹介2"}, {"custom_gone", "旧"}}));
    Statement st = f.db().prepare(
        "SELECT created_at, updated_at FROM customer_custom_values WHERE student_id=? AND "
        "field_key='custom_points'");
    st.bind(1, id);
    QVERIFY(st.step());
    // created_at keeps the first save's time while updated_at takes the second's, so the upsert
    // keeps the existing row.
    QCOMPARE(st.text("created_at"), QStringLiteral("T1"));
    QCOMPARE(st.text("updated_at"), QStringLiteral("T2"));
}

// clang-format off
void TestCustomerRecords::stored_paths_stay_inside_the_synced_folder_data() {
    QTest::addColumn<QString>("stored");  // "{SYNCED}" and "{OUTSIDE}" stand for the two folders
    QTest::addColumn<QString>("resolved");  // "" when refused
    // A relative path resolves under the synced folder.
    QTest::newRow("relative photo") << "顔写真/customer_000001/profile.jpg" << "{SYNCED}/顔写真/customer_000001/profile.jpg";
    QTest::newRow("absolute inside") << "{SYNCED}/顧客画像/customer_000001/a.png" << "{SYNCED}/顧客画像/customer_000001/a.png";
    QTest::newRow("empty") << "" << "";
    // . names the synced folder itself, which is refused.
    QTest::newRow("the folder itself") << "." << "";
    QTest::newRow("parent escape") << "../outside.txt" << "";
    // A .. that climbs above the folder is refused.
    QTest::newRow("escape deeper in") << "顔写真/../../outside.txt" << "";
    // Even a .. that ends up inside again is refused.
    QTest::newRow("dots that stay inside") << "顔写真/../顔写真/p.jpg" << "";
    QTest::newRow("backslash escape") << "..\\outside.txt" << "";
    QTest::newRow("absolute elsewhere") << "{OUTSIDE}/outside.txt" << "";
    // A path through a directory link that points outside is refused.
    QTest::newRow("link leading out") << "顔写真/link/outside.txt" << "";
    // Beside the customers' folders lie the store, the record, the lock and the backups.
    QTest::newRow("encrypted store") << "kelvora.enc" << "";
    // The store is refused also when it is named by absolute path.
    QTest::newRow("store, absolute") << "{SYNCED}/kelvora.enc" << "";
    QTest::newRow("authentication record") << "auth.json" << "";
    QTest::newRow("lock file") << "使用中.lock" << "";
    QTest::newRow("backup") << "バックアップ/kelvora_20260101_000000.enc" << "";
    // The photo or attachment folder itself is refused, with or without a trailing slash; only
    // files inside them resolve.
    QTest::newRow("photo folder itself") << "顔写真" << "";
    QTest::newRow("attachment folder itself") << "顧客画像/" << "";
    // A folder whose name merely begins with 顔写真 is not the photo folder.
    QTest::newRow("folder named alike") << "顔写真2/p.jpg" << "";
}
// clang-format on

void TestCustomerRecords::stored_paths_stay_inside_the_synced_folder() {
    QFETCH(QString, stored);
    QFETCH(QString, resolved);
    test::TestEnvironment env;
    const QString synced = env.synced_dir();
    const QString outside = env.path(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(synced + QStringLiteral("/顔写真")) && QDir().mkpath(outside));
    // make_directory_link returns an error text that is empty on success; only the row that uses
    // the link is skipped when no link can be made.
    const QString no_link = test::make_directory_link(outside, synced + QStringLiteral("/顔写真/link"));
    if (!no_link.isEmpty() && stored.contains(QStringLiteral("link")))
        QSKIP(qPrintable("no directory link can be made here: " + no_link));
    // fill puts the real folders in place of the placeholders, in both the stored and the expected
    // text.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("{SYNCED}"), synced).replace(QStringLiteral("{OUTSIDE}"), outside);
    };
    // A refused path comes back empty through value_or, which matches the "" rows.
    QCOMPARE(resolve_stored_path(synced, fill(stored)).value_or(QString()), fill(resolved));
}

// clang-format off
void TestCustomerRecords::delete_question_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("question");
    // By default the question names all three linked sections.
    QTest::newRow("every feature") << QByteArray("{}") << "『山田』を削除しますか？\n受講履歴・入出金履歴・登録画像も対象になります。";
    // A custom label replaces the lessons section name, and turning payments off drops its
    // section.
    QTest::newRow("own section names")
        << QByteArray(R"({"history_section_labels": {"lessons": "施術履歴"}, "features": {"payments": false}})")
        << "『山田』を削除しますか？\n施術履歴・登録画像も対象になります。";
    // With all three features off, the question has no second line.
    QTest::newRow("nothing linked")
        << QByteArray(R"({"features": {"lessons": false, "payments": false, "images": false}})") << "『山田』を削除しますか？";
}
// clang-format on

void TestCustomerRecords::delete_question() {
    QFETCH(QByteArray, config);
    QFETCH(QString, question);
    QCOMPARE(delete_question_text(sanitize_config(J(config)), QStringLiteral("山田")), question);
}

void TestCustomerRecords::delete_removes_rows_and_files_inside_only() {
    Fixture f;
    const QString synced = f.storage.remote_dir();
    // This file lies outside the synced folder, and its content is checked after the delete.
    const QString outside = f.env.path(QStringLiteral("outside.txt"));
    test::write_file(outside, "keep");
    const qint64 id = test::insert_customer(f.db(), {{"name", "削除対象"}});
    const qint64 other = test::insert_customer(f.db(), {{"name", "残る顧客"}});
    const QString folder = customer_folder_name(id);
    const QString photo = file_in(synced, QStringLiteral("顔写真/%1/profile.jpg").arg(folder));
    const QString photo4 = file_in(synced, QStringLiteral("顔写真/%1/profile4.png").arg(folder));
    const QString image = file_in(synced, QStringLiteral("顧客画像/%1/a.png").arg(folder));
    // unlisted lies in the customer's image folder but no row names it.
    const QString unlisted = file_in(synced, QStringLiteral("顧客画像/%1/unlisted.png").arg(folder));
    const QString others =
        file_in(synced, QStringLiteral("顧客画像/%1/b.png").arg(customer_folder_name(other)));
    // Two photo columns name files in the customer's photo folder, while profile_photo2 holds the
    // absolute path of the outside file.
    f.db().execute("UPDATE students SET profile_photo=?, profile_photo2=?, profile_photo4=? WHERE id=?",
                   QStringLiteral("顔写真/%1/profile.jpg").arg(folder), outside,
                   QStringLiteral("顔写真/%1/profile4.png").arg(folder), id);
    test::insert_image(f.db(), id, "a.png", "");
    f.db().execute("UPDATE customer_images SET relative_path=? WHERE student_id=?",
                   QStringLiteral("顧客画像/%1/a.png").arg(folder), id);
    // This image row names ../outside.txt, a path that climbs out of the synced folder.
    f.db().execute(
        "INSERT INTO customer_images(student_id, file_name, relative_path, created_at) VALUES(?, 'x', ?, "
        "'t')",
        id, QStringLiteral("../outside.txt"));
    // The other customer's image row and custom value show that only the deleted customer's rows
    // go.
    f.db().execute(
        "INSERT INTO customer_images(student_id, file_name, relative_path, created_at) VALUES(?, 'b', ?, "
        "'t')",
        other, QStringLiteral("顧客画像/%1/b.png").arg(customer_folder_name(other)));
    test::insert_contact(f.db(), id, "2026-01-01", "電話");
    test::insert_lesson(f.db(), id, "2026-01-01", "数学");
    test::insert_payment(f.db(), id, "2026-01-01", 1000);
    test::set_custom_value(f.db(), id, "custom_a", "1");
    test::set_custom_value(f.db(), other, "custom_a", "2");
    f.db().commit();

    // 3 matches the three files expected gone below: profile.jpg, profile4.png and a.png.
    QCOMPARE(delete_customer_with_files(f.db(), synced, f.row(id)), 3);
    for (const char* table :
         {"students", "contacts", "lessons", "payments", "customer_images", "customer_custom_values"}) {
        // students is keyed by id, and every other table by student_id.
        const std::string column = std::string(table) == "students" ? "id" : "student_id";
        QCOMPARE(
            f.count(("SELECT COUNT(*) FROM " + std::string(table) + " WHERE " + column + "=?").c_str(), id),
            0);
    }
    QCOMPARE(f.count("SELECT COUNT(*) FROM customer_custom_values WHERE student_id=?", other), 1);
    QCOMPARE(f.count("SELECT COUNT(*) FROM customer_images WHERE student_id=?", other), 1);
    for (const QString& gone : {photo, photo4, image})
        QVERIFY2(!QFile::exists(gone), qPrintable(gone));
    // What no row named, the other customer's files, the folders and anything outside stay.
    for (const QString& kept : {unlisted, others, outside})
        QVERIFY2(QFile::exists(kept), qPrintable(kept));
    // The customer's photo folder itself remains, though its files are gone.
    QVERIFY(QDir(synced + QStringLiteral("/顔写真/") + folder).exists());
    // The outside file still holds keep, named by two rows yet untouched.
    QCOMPARE(test::read_file(outside), QByteArray("keep"));
}

void TestCustomerRecords::failed_delete_keeps_row_and_files() {
    Fixture f;
    const QString synced = f.storage.remote_dir();
    const qint64 id = test::insert_customer(f.db(), {{"name", "a"}});
    const QString photo =
        file_in(synced, QStringLiteral("顔写真/%1/profile.jpg").arg(customer_folder_name(id)));
    f.db().execute("UPDATE students SET profile_photo=? WHERE id=?",
                   QStringLiteral("顔写真/%1/profile.jpg").arg(customer_folder_name(id)), id);
    test::insert_lesson(f.db(), id, "2026-01-01", "数学");
    // The trigger aborts every delete on lessons, so the deletion fails while the customer's
    // lesson is still there.
    f.db().exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON lessons BEGIN SELECT RAISE(ABORT, 'locked by test'); END");
    f.db().commit();
    // The failure surfaces as a DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, delete_customer_with_files(f.db(), synced, f.row(id)));
    // No transaction is left open after the failure.
    QVERIFY(!f.db().in_transaction());
    // The customer row is still present, so nothing of the delete persisted.
    QCOMPARE(f.count("SELECT COUNT(*) FROM students WHERE id=?", id), 1);
    QCOMPARE(f.count("SELECT COUNT(*) FROM lessons WHERE student_id=?", id), 1);
    // The photo file remains, so no file is removed when the database part fails.
    QVERIFY(QFile::exists(photo));
}

QTEST_GUILESS_MAIN(TestCustomerRecords)
#include "tst_customer_records.moc"
