// What the list finds and in which order, run against a real database: search semantics, type
// filter, sorting with empty values last, paging, the custom values of a page, display texts.
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "storage/CustomValues.h"
#include "storage/CustomerPage.h"
#include "storage/FieldDisplay.h"
#include "storage/Storage.h"

#include "ConfigText.h"
#include "OpenStorage.h"
#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <sqlite3.h>

#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// add inserts one customer with the given columns through the shared seeding helper and returns
// its id, which the tests use to attach custom values to that customer.
struct Fixture : test::OpenStorage {
    qint64 add(const test::Fields& fields) { return test::insert_customer(db(), fields); }
};

// Names of the customers of a page, in list order.
QStringList names(const CustomerPage& page) {
    QStringList out;
    for (const CustomerRow& row : page.rows)
        out << row.text(QStringLiteral("name"));
    return out;
}

// Wraps one list request: by default it asks for the すべて type filter, no sort key (the default
// order), ascending, and page 0. The columns handed to load_customer_page come from list_fields,
// so the page is built with the columns the configuration puts on the list.
CustomerPage load(Database& db, const ConfigDoc& config, const QString& search,
                  const QString& filter = "すべて", const std::optional<QString>& sort = std::nullopt,
                  bool desc = false, int page = 0) {
    CustomerListRequest request;
    request.search = search;
    request.type_filter = filter;
    request.sort_key = sort;
    request.sort_desc = desc;
    request.page = page;
    return load_customer_page(db, config, list_fields(config), request);
}

}  // namespace

// Each slot that has a _data partner runs once per row added there, and QFETCH reads that row's
// columns by name.
class TestCustomerPage : public QObject {
    Q_OBJECT

  private slots:
    void search_finds_data();
    void search_finds();
    void sort_orders_data();
    void sort_orders();
    void paging_data();
    void paging();
    void page_text_data();
    void page_text();
    void page_brings_custom_values_of_list_columns_only();
    void batch_custom_values_split_over_the_parameter_limit();
    void custom_values_of_one_customer();
    void display_values_data();
    void display_values();
};

// One corpus, many searches: each row names the customers that must be listed, in default order.
// clang-format off
void TestCustomerPage::search_finds_data() {
    // config is raw JSON that goes through sanitize_config, and expected lists names in the
    // default order of reading, then name.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Phones hidden, company hidden, a hidden member number and a hidden note.
    const QByteArray salon_like = R"({"fields": {"phone_home": {"visible": false}, "phone_mobile": {"visible": false},
        "company": {"visible": false}},
        "custom_fields": [{"key": "custom_no", "label": "会員番号", "visible": false},
                          {"key": "custom_note", "label": "メモ2", "visible": false},
                          {"key": "custom_grade", "label": "学年"}]})";
    // With the corpus seeded in search_finds, the default order follows the readings あべ, さ, さとう,
    // さの, たかはし.
    QTest::newRow("nothing typed") << QByteArray("{}") << "" << "すべて" << QStringList{"阿部", "佐", "佐藤", "佐野", "高橋"};
    // The search mixes ASCII and ideographic spaces; since it is all blank, it filters nothing.
    QTest::newRow("spaces only lists everyone") << QByteArray("{}") << " 　 " << "すべて" << QStringList{"阿部", "佐", "佐藤", "佐野", "高橋"};
    // A blank search still applies the type filter, so only the two customers seeded as 法人 remain.
    QTest::newRow("spaces only keeps the type") << QByteArray("{}") << "  " << "法人" << QStringList{"佐藤", "高橋"};
    // A filter that is only the first character of 法人 matches nobody, so the type is compared
    // whole, not as a prefix.
    QTest::newRow("type is matched exactly") << QByteArray("{}") << "" << "法" << QStringList{};
    // The reading column is searched: さの matches only the reading of 佐野.
    QTest::newRow("reading") << QByteArray("{}") << "さの" << "すべて" << QStringList{"佐野"};
    QTest::newRow("ASCII letters ignore case") << QByteArray("{}") << "SATO@" << "すべて" << QStringList{"佐藤"};
    // _ stands for exactly one character. 佐藤 and 佐野 match by name, but the name 佐 alone is too
    // short; that customer matches through its memo 佐々木さんの紹介.
    QTest::newRow("underscore is one character") << QByteArray("{}") << "佐_" << "すべて" << QStringList{"佐", "佐藤", "佐野"};
    // % spans any run of characters, and only that memo has 佐 followed later by 木.
    QTest::newRow("percent matches anything") << QByteArray("{}") << "佐%木" << "すべて" << QStringList{"佐"};
    // Full-width digits and dash must match the stored ASCII 09012345678 even though both phone
    // fields are hidden in this config, so the phone search does not depend on visibility.
    QTest::newRow("full-width phone against ASCII, phone fields hidden")
        << salon_like << "０９０－１２３４" << "すべて" << QStringList{"佐藤"};
    // (03)5555 finds 03-5555-0000, so the punctuation on either side does not stop the match.
    QTest::newRow("digits of the home number") << salon_like << "(03)5555" << "すべて" << QStringList{"高橋"};
    // Company text is searched only while the company field is visible: the same text finds
    // nothing here and finds 高橋 in the next row.
    QTest::newRow("hidden company not searched") << salon_like << "さくら商事" << "すべて" << QStringList{};
    QTest::newRow("visible company searched") << QByteArray("{}") << "さくら商事" << "すべて" << QStringList{"高橋"};
    // The first customer's work folder C:/projects/abe holds this text, yet nobody is listed.
    QTest::newRow("work folder never searched") << QByteArray("{}") << "projects" << "すべて" << QStringList{};
    // custom_no is hidden yet still searched, while the hidden custom_note in the next row is not,
    // so hidden custom fields are not all treated alike.
    QTest::newRow("hidden member number searched") << salon_like << "M-77" << "すべて" << QStringList{"阿部"};
    QTest::newRow("hidden other custom not searched") << salon_like << "秘密" << "すべて" << QStringList{};
    // The visible custom_grade matches on part of its value, 中学 within 中学2年.
    QTest::newRow("visible custom searched") << salon_like << "中学" << "すべて" << QStringList{"佐野"};
    // Search and type filter combine: of the three names that hold 佐, 佐藤 is 法人 and drops out.
    QTest::newRow("search and type together") << QByteArray("{}") << "佐" << "個人" << QStringList{"佐", "佐野"};
}
// clang-format on

void TestCustomerPage::search_finds() {
    QFETCH(QByteArray, config);
    QFETCH(QString, search);
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    // Every data row seeds the whole corpus again.
    Fixture f;
    const qint64 abe = f.add(
        {{"name", "阿部"}, {"kana", "あべ"}, {"customer_type", "個人"}, {"work_folder", "C:/projects/abe"}});
    const qint64 sato = f.add({{"name", "佐藤"},
                               {"kana", "さとう"},
                               {"customer_type", "法人"},
                               {"phone_mobile", "09012345678"},
                               {"email", "sato@example.jp"}});
    const qint64 sano = f.add({{"name", "佐野"}, {"kana", "さの"}, {"customer_type", "個人"}});
    // The memo of 佐 is the only text in the corpus that holds 佐々木, which the underscore and
    // percent rows rely on.
    f.add({{"name", "佐"}, {"kana", "さ"}, {"customer_type", "個人"}, {"memo", "佐々木さんの紹介"}});
    f.add({{"name", "高橋"},
           {"kana", "たかはし"},
           {"customer_type", "法人"},
           {"company", "さくら商事"},
           {"phone_home", "03-5555-0000"}});
    // One value each for a hidden member number, a hidden note and a visible grade, the three
    // custom keys of salon_like.
    test::set_custom_value(f.db(), abe, "custom_no", "M-77");
    test::set_custom_value(f.db(), sato, "custom_note", "秘密の話");
    test::set_custom_value(f.db(), sano, "custom_grade", "中学2年");
    f.db().commit();
    // Each configuration passes through sanitize_config before use; the {} rows take the defaults.
    const CustomerPage page = load(f.db(), sanitize_config(J(config)), search, filter);
    QCOMPARE(names(page), expected);
    // total counts every match, and here it equals the names listed because the whole corpus fits
    // on one page.
    QCOMPARE(page.total, qint64(expected.size()));
}

// clang-format off
void TestCustomerPage::sort_orders_data() {
    // An empty key stands for no sort key; desc flips the direction.
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("desc");
    QTest::addColumn<QStringList>("expected");
    // In reading order abc has no reading, Zed has an empty one, then come か C, さ D, わ B and ん A;
    // customers without a reading come first, NULL before empty.
    QTest::newRow("default: reading, then name; no reading first") << "" << false << QStringList{"abc", "Zed", "C", "D", "B", "A"};
    QTest::newRow("name by reading, else name, any ASCII case") << "name" << false << QStringList{"abc", "Zed", "C", "D", "B", "A"};
    // Descending reverses the whole default order, so the customers without a reading move to the
    // end.
    QTest::newRow("name descending") << "name" << true << QStringList{"A", "B", "D", "C", "Zed", "abc"};
    // Among the empty dates the column still orders NULL before '' (after it, descending), then the reading.
    QTest::newRow("date ascending, empty last") << "next_contact_date" << false << QStringList{"D", "B", "A", "abc", "C", "Zed"};
    // The dated rows reverse to A 03-01, B 02-01, D 01-15, but the undated ones stay at the end:
    // Zed's empty date now comes before the NULLs of abc and C, which keep ascending reading among
    // themselves.
    QTest::newRow("date descending, empty still last") << "next_contact_date" << true << QStringList{"A", "B", "D", "Zed", "abc", "C"};
    // custom_points is a number field, so B 9, A 10 and D 10.5 compare as numbers; abc, Zed and C
    // have no value and follow in default order.
    QTest::newRow("number column: 9 before 10, empty last") << "custom_points" << false << QStringList{"B", "A", "D", "abc", "Zed", "C"};
    // The numbers descend to D 10.5, A 10, B 9, and the customers without a value stay last in
    // default order.
    QTest::newRow("number column descending") << "custom_points" << true << QStringList{"D", "A", "B", "abc", "Zed", "C"};
    // custom_code has no number type, so its values compare as text: "10" (A), "11" (D), "9" (B).
    QTest::newRow("text column: 10 before 9") << "custom_code" << false << QStringList{"A", "D", "B", "abc", "Zed", "C"};
}
// clang-format on

void TestCustomerPage::sort_orders() {
    QFETCH(QString, key);
    QFETCH(bool, desc);
    QFETCH(QStringList, expected);
    Fixture f;
    // next_contact_date and both custom fields are put on the list and four standard columns are
    // taken off it; order 1 and 2 place the two custom columns.
    const ConfigDoc config = sanitize_config(
        J(R"({"fields": {"next_contact_date": {"list": true}, "customer_type": {"list": false},
        "phone_mobile": {"list": false}, "course": {"list": false}, "status": {"list": false}},
        "custom_fields": [{"key": "custom_points", "label": "点", "type": "number", "list": true, "order": 1},
                          {"key": "custom_code", "label": "コード", "list": true, "order": 2}]})"));
    const qint64 a = f.add({{"name", "A"}, {"kana", "ん"}, {"next_contact_date", "2026-03-01"}});
    const qint64 b = f.add({{"name", "B"}, {"kana", "わ"}, {"next_contact_date", "2026-02-01"}});
    f.add({{"name", "C"}, {"kana", "か"}});
    const qint64 d = f.add({{"name", "D"}, {"kana", "さ"}, {"next_contact_date", "2026-01-15"}});
    // Zed has an empty reading and an empty date rather than NULL, which sets it apart from abc
    // and C in every ordering above.
    f.add({{"name", "Zed"}, {"kana", ""}, {"next_contact_date", ""}});
    // abc is given no reading and no date, so both stay NULL.
    f.add({{"name", "abc"}});
    test::set_custom_value(f.db(), a, "custom_points", "10");
    test::set_custom_value(f.db(), b, "custom_points", "9");
    // 10.5 sits between 10 and 11, which shows the number column compares fractions as numbers.
    test::set_custom_value(f.db(), d, "custom_points", "10.5");
    test::set_custom_value(f.db(), a, "custom_code", "10");
    test::set_custom_value(f.db(), d, "custom_code", "11");
    test::set_custom_value(f.db(), b, "custom_code", "9");
    f.db().commit();
    // An empty key is passed as nullopt, the default order, not as an empty sort key.
    const CustomerPage page =
        load(f.db(), config, "", "すべて", key.isEmpty() ? std::nullopt : std::optional<QString>(key), desc);
    QCOMPARE(names(page), expected);
}

// clang-format off
void TestCustomerPage::paging_data() {
    // customers is how many are seeded, asked the page requested, shown the page index expected
    // back, rows its size, and text the range line.
    QTest::addColumn<int>("customers");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("text");
    // With no customers, the page comes back as page 0 with the range 0～0.
    QTest::newRow("empty") << 0 << 0 << 0 << 0 << "0～0件 / 全0件";
    QTest::newRow("empty, page beyond") << 0 << 3 << 0 << 0 << "0～0件 / 全0件";
    // A page holds 200 rows, so 200 customers fill page 0 exactly.
    QTest::newRow("exactly 200") << 200 << 0 << 0 << 200 << "1～200件 / 全200件";
    // Asking for page 1 of 200 customers falls back to page 0, the last page that has rows.
    QTest::newRow("exactly 200, second page asked") << 200 << 1 << 0 << 200 << "1～200件 / 全200件";
    // 201 customers make two pages; the second holds only the last customer, at offset 200.
    QTest::newRow("201, second page") << 201 << 1 << 1 << 1 << "201～201件 / 全201件";
    // 450 customers give pages 0 to 2, so page 9 comes back as page 2 with rows 401 to 450, that
    // is 50 rows.
    QTest::newRow("450, far beyond: last page") << 450 << 9 << 2 << 50 << "401～450件 / 全450件";
}
// clang-format on

void TestCustomerPage::paging() {
    QFETCH(int, customers);
    QFETCH(int, asked);
    QFETCH(int, shown);
    QFETCH(int, rows);
    QFETCH(QString, text);
    Fixture f;
    // Names are zero-padded to four digits, so name order matches i; 顧客0400 is the first row of
    // page 2.
    for (int i = 0; i < customers; ++i)
        f.add({{"name", QStringLiteral("顧客%1").arg(i, 4, 10, QLatin1Char('0'))}});
    f.db().commit();
    const CustomerPage page =
        load(f.db(), sanitize_config(nullptr), "", "すべて", std::nullopt, false, asked);
    QCOMPARE(page.page, shown);
    QCOMPARE(int(page.rows.size()), rows);
    // The range text is built from the page's offset, the rows on it and the total, as
    // customer_page_text is called on a real page.
    QCOMPARE(customer_page_text(page.offset, qint64(page.rows.size()), page.total), text);
    if (rows > 0) {
        // Pages follow on from each other in the default order.
        QCOMPARE(page.rows.front().text("name"),
                 QStringLiteral("顧客%1").arg(shown * 200, 4, 10, QLatin1Char('0')));
    }
}

// clang-format off
void TestCustomerPage::page_text_data() {
    // offset is the number of rows before the page, and rows the number on it.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    // Offset 200 plus 200 rows gives 201 to 400.
    QTest::newRow("second page of 450") << qint64(200) << qint64(200) << qint64(450) << "201～400件 / 全450件";
    // All three numbers are written with comma thousand separators.
    QTest::newRow("thousands") << qint64(1000) << qint64(200) << qint64(1234567) << "1,001～1,200件 / 全1,234,567件";
    // With no rows the range reads 0～0 rather than 1～0.
    QTest::newRow("zero") << qint64(0) << qint64(0) << qint64(0) << "0～0件 / 全0件";
}
// clang-format on

void TestCustomerPage::page_text() {
    QFETCH(qint64, offset);
    QFETCH(qint64, rows);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(customer_page_text(offset, rows, total), text);
}

void TestCustomerPage::page_brings_custom_values_of_list_columns_only() {
    Fixture f;
    // Only custom_no is a list column; custom_note stays off the list.
    const ConfigDoc config = sanitize_config(J(R"({"custom_fields": [
        {"key": "custom_no", "label": "番号", "list": true}, {"key": "custom_note", "label": "メモ2"}]})"));
    const qint64 a = f.add({{"name", "A"}});
    const qint64 b = f.add({{"name", "B"}});
    test::set_custom_value(f.db(), a, "custom_no", "7");
    test::set_custom_value(f.db(), a, "custom_note", "x");
    test::set_custom_value(f.db(), b, "custom_note", "y");
    f.db().commit();
    const CustomerPage page = load(f.db(), config, "");
    // b holds only custom_note, which is not on the list, so b has no entry at all and the map
    // holds only a's.
    QCOMPARE(page.custom_values.size(), 1);
    // a's custom_note value x is left out, leaving only custom_no.
    QCOMPARE(page.custom_values.value(a), (CustomValues{{"custom_no", "7"}}));
}

void TestCustomerPage::batch_custom_values_split_over_the_parameter_limit() {
    Fixture f;
    QList<qint64> ids;
    // Nine customers, each with three custom values except the fifth.
    for (int i = 0; i < 9; ++i) {
        const qint64 id = f.add({{"name", QString::number(i)}});
        ids << id;
        if (i == 4) continue;  // a customer without values is absent
        test::set_custom_value(f.db(), id, "custom_a", QStringLiteral("a%1").arg(i));
        test::set_custom_value(f.db(), id, "custom_b", QStringLiteral("b%1").arg(i));
        test::set_custom_value(f.db(), id, "custom_c", QStringLiteral("c%1").arg(i));
    }
    // Customer 0's custom_a is stored as NULL and must come back as an empty string.
    test::set_custom_null(f.db(), ids[0], "custom_a");
    f.db().commit();
    const QStringList keys = {"custom_a", "custom_b", "custom_c", "custom_missing"};
    // The keys include custom_missing, which no customer has, so it must not appear in any entry.
    const QHash<qint64, CustomValues> whole = batch_custom_values(f.db(), ids, keys);
    // There are eight entries, one for every customer except ids[4].
    QCOMPARE(whole.size(), 8);
    QVERIFY(!whole.contains(ids[4]));
    QCOMPARE(whole.value(ids[0]), (CustomValues{{"custom_a", ""}, {"custom_b", "b0"}, {"custom_c", "c0"}}));
    QCOMPARE(whole.value(ids[8]).value("custom_c"), QStringLiteral("c8"));
    // With room for only five parameters per statement the same answer must come back.
    for (int limit : {5, 3, 2}) {
        // sqlite3_limit lowers how many host parameters one statement may hold on this connection.
        // It is lowered to 5, then 3, then 2, and each time batch_custom_values must give back
        // exactly the map it gave without the limit.
        sqlite3_limit(f.db().handle(), SQLITE_LIMIT_VARIABLE_NUMBER, limit);
        QCOMPARE(batch_custom_values(f.db(), ids, keys), whole);
    }
    // An empty id list or an empty key list gives an empty map.
    QVERIFY(batch_custom_values(f.db(), {}, keys).isEmpty());
    QVERIFY(batch_custom_values(f.db(), ids, {}).isEmpty());
}

void TestCustomerPage::custom_values_of_one_customer() {
    Fixture f;
    const qint64 a = f.add({{"name", "A"}});
    const qint64 b = f.add({{"name", "B"}});
    test::set_custom_value(f.db(), a, "custom_gone", "configured once");
    test::set_custom_null(f.db(), a, "custom_empty");
    test::set_custom_value(f.db(), b, "custom_gone", "other");
    f.db().commit();
    // get_custom_values returns every stored key of the customer, even custom_gone, which no
    // configuration names, and gives the NULL value as an empty string; b's value stays out.
    QCOMPARE(get_custom_values(f.db(), a),
             (CustomValues{{"custom_gone", "configured once"}, {"custom_empty", ""}}));
    // No id and id 0 both give an empty map.
    QVERIFY(get_custom_values(f.db(), std::nullopt).isEmpty());
    QVERIFY(get_custom_values(f.db(), 0).isEmpty());
}

// clang-format off
void TestCustomerPage::display_values_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // check is the one custom checkbox definition shared by all the checkbox rows.
    const QByteArray check = R"({"key": "custom_ok", "type": "checkbox", "custom": true})";
    QTest::newRow("checkbox 1") << check << "1" << "はい";
    // The digit 1, TRUE, Yes, on and はい all read as checked.
    QTest::newRow("checkbox TRUE") << check << "TRUE" << "はい";
    QTest::newRow("checkbox Yes") << check << "Yes" << "はい";
    QTest::newRow("checkbox on") << check << "on" << "はい";
    QTest::newRow("checkbox はい") << check << "はい" << "はい";
    // 0, an empty text and a missing value all read as unchecked.
    QTest::newRow("checkbox 0") << check << "0" << "いいえ";
    QTest::newRow("checkbox empty") << check << "" << "いいえ";
    QTest::newRow("checkbox missing") << check << "<missing>" << "いいえ";
    // A date with slashes and no zero padding is shown as YYYY-MM-DD.
    QTest::newRow("custom date in another form") << QByteArray(R"({"key": "custom_d", "type": "date", "custom": true})") << "2026/8/6" << "2026-08-06";
    // Text is shown exactly as stored, with its leading and trailing spaces kept.
    QTest::newRow("custom text as stored") << QByteArray(R"({"key": "custom_t", "type": "text", "custom": true})") << " a b " << " a b ";
    QTest::newRow("custom missing") << QByteArray(R"({"key": "custom_t", "type": "text", "custom": true})") << "<missing>" << "";
    // A standard date written with 年, 月 and 日 is also shown as YYYY-MM-DD.
    QTest::newRow("standard date") << QByteArray(R"({"key": "birthdate", "type": "date", "custom": false})") << "2001年2月3日" << "2001-02-03";
    QTest::newRow("standard text") << QByteArray(R"({"key": "course", "type": "text", "custom": false})") << "Excel" << "Excel";
    // A NULL column is shown as empty.
    QTest::newRow("standard null") << QByteArray(R"({"key": "course", "type": "text", "custom": false})") << "<null>" << "";
    // The {ONEDRIVE} prefix is replaced by the configured root, and the result is compared in
    // native separators.
    QTest::newRow("work folder, portable") << QByteArray(R"({"key": "work_folder", "type": "folder", "custom": false})") << "{ONEDRIVE}/顧客/案件A" << "<root>/顧客/案件A";
    // A path without the prefix is shown unchanged.
    QTest::newRow("work folder, plain") << QByteArray(R"({"key": "work_folder", "type": "folder", "custom": false})") << "/srv/案件" << "/srv/案件";
    QTest::newRow("work folder, none") << QByteArray(R"({"key": "work_folder", "type": "folder", "custom": false})") << "" << "";
}
// clang-format on

void TestCustomerPage::display_values() {
    QFETCH(QByteArray, field);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    test::TestEnvironment env;
    Settings settings = load_settings();
    const ConfigDoc definition = J(field);
    const QString key = QString::fromStdString(definition["key"].get<std::string>());
    CustomerRow row;
    // <null> puts a NULL into the row only, and <missing> sets nothing. Any other value goes into
    // both the row and the custom map, so the same stored text reaches the display whichever
    // source the field is read from.
    CustomValues custom;
    if (stored == QLatin1String("<null>"))
        row.set(key, QVariant());
    else if (stored != QLatin1String("<missing>"))
        row.set(key, stored), custom.insert(key, stored);
    // The expected root is read from the same loaded settings, so the work-folder rows do not name
    // a fixed folder.
    shown.replace(QLatin1String("<root>"), settings.text("onedrive_root"));
    // The expectation is converted to native separators, the form in which the displayed path is
    // compared.
    QCOMPARE(field_display_value(row, definition, custom, settings), QDir::toNativeSeparators(shown));
}

QTEST_GUILESS_MAIN(TestCustomerPage)
#include "tst_customer_page.moc"
