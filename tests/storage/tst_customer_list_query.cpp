// The SQL of the customer list: exact text and parameter order of the search/filter condition
// and of the sort clause, and the member-number rule.
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "storage/CustomerListQuery.h"

#include "ConfigText.h"

#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// A sanitised document in which only the given standard fields are visible (name always is),
// with the given custom field entries.
ConfigDoc only_visible(const QStringList& standard, const QByteArray& custom_fields = "[]") {
    ConfigDoc raw = ConfigDoc::object();
    const ConfigDoc meta = STANDARD_FIELD_META();
    // Every standard field gets an explicit visible flag, true only when its key is listed, so a
    // field left out of the list is set to false rather than simply absent from the raw document.
    for (auto it = meta.begin(); it != meta.end(); ++it)
        raw["fields"][it.key()]["visible"] = standard.contains(QString::fromStdString(it.key()));
    raw["custom_fields"] = J(custom_fields);
    return sanitize_config(raw);
}

// Flattens bound values to strings so QCOMPARE can check them against a QStringList. Integers get
// a "#" prefix, so 5 becomes "#5" and cannot be mistaken for the text "5". Any other alternative
// shows as "<other>".
QStringList texts(const SqlValues& values) {
    QStringList out;
    for (const SqlValue& v : values) {
        if (const auto* s = std::get_if<QString>(&v))
            out << *s;
        else if (const auto* i = std::get_if<qint64>(&v))
            out << QStringLiteral("#%1").arg(*i);
        else
            out << QStringLiteral("<other>");
    }
    return out;
}

// Builds a list holding the text the given number of times; a count of zero or less gives an empty
// list.
QStringList repeat(const QString& text, int times) {
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out;
}

// Two of these fields are hidden. Only custom_member's label reads as a member number, so it is
// the one hidden field the search still reaches. custom_points has order 5, and the search row
// below expects it ahead of custom_grade.
const QByteArray kCustoms = R"([
  {"key": "custom_grade", "label": "学年", "type": "text"},
  {"key": "custom_member", "label": "会員 番号", "type": "text", "visible": false},
  {"key": "custom_note", "label": "内部メモ", "type": "text", "visible": false},
  {"key": "custom_points", "label": "ポイント", "type": "number", "list": true, "order": 5}
])";

// %1 takes one "?" per searched custom field key. The keys are bound first and the LIKE pattern
// last: three keys give "?,?,?" and four parameters.
const QString kExists = QStringLiteral(
    "EXISTS (SELECT 1 FROM customer_custom_values cv WHERE cv.student_id=students.id AND cv.field_key IN "
    "(%1) "
    "AND cv.value_text LIKE ?)");

}  // namespace

class TestCustomerListQuery : public QObject {
    Q_OBJECT

  private slots:
    void where_clause_data();
    void where_clause();
    void where_with_defaults_searches_every_visible_standard_field();
    void member_number_marks_data();
    void member_number_marks();
    void order_clause_data();
    void order_clause();
};

// clang-format off
void TestCustomerListQuery::where_clause_data() {
    // The documents as JSON text: a JSON column type would not build with Qt for Windows, whose
    // QDebug streams MSG, which the JSON type's conversions then try to reach.
    QTest::addColumn<QByteArray>("config_text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("params");

    // Each document is dumped to JSON text here, and where_clause parses it back with J.
    const auto text = [](const ConfigDoc& doc) { return QByteArray::fromStdString(doc.dump()); };
    // name_type shows customer_type and name, name_only shows name alone, and with_custom also
    // shows work_folder and adds the custom fields.
    const QByteArray name_type = text(only_visible({"customer_type"}));
    const QByteArray name_only = text(only_visible({}));
    const QByteArray with_custom = text(only_visible({"customer_type", "work_folder"}, kCustoms));

    // "すべて" with an empty search produces no clause at all, the same as the empty filter two rows
    // down.
    QTest::newRow("nothing") << name_type << "" << "すべて" << "" << QStringList{};
    // The search is trimmed of ASCII and ideographic (U+3000) spaces, so a search of blanks only
    // counts as no search.
    QTest::newRow("spaces only, ideographic too") << name_type << "  　 " << "すべて" << "" << QStringList{};
    // The filter is trimmed too, and it is compared with "=", not LIKE, so " 法人 " binds "法人".
    QTest::newRow("type filter alone") << name_type << "" << " 法人 " << " WHERE customer_type=?" << QStringList{"法人"};
    QTest::newRow("empty filter") << name_type << "" << "" << "" << QStringList{};
    // The type filter applies only while customer_type is visible.
    QTest::newRow("filter ignored when the type field is hidden") << name_only << "" << "法人" << "" << QStringList{};
    // The term is trimmed and wrapped in %. Columns follow display order, so customer_type comes
    // before name.
    QTest::newRow("text search, display order")
        << name_type << " 佐藤 " << "すべて" << " WHERE (customer_type LIKE ? OR name LIKE ?)"
        << QStringList{"%佐藤%", "%佐藤%"};
    // The name column gets the term as typed. The normalised phone columns get only its digits,
    // folded to ASCII ("０９０－１２" gives "09012"), and they are searched even though the phone fields
    // are hidden here.
    QTest::newRow("digits add both phone columns, hidden or not")
        << name_only << "０９０－１２" << "すべて"
        << " WHERE (name LIKE ? OR phone_home_norm LIKE ? OR phone_mobile_norm LIKE ?)"
        << QStringList{"%０９０－１２%", "%09012%", "%09012%"};
    // Typed % and _ are not escaped. The phone pattern keeps only the digit, so "5%_" gives "%5%".
    QTest::newRow("wildcards typed by the user stay wildcards")
        << name_only << "5%_" << "すべて"
        << " WHERE (name LIKE ? OR phone_home_norm LIKE ? OR phone_mobile_norm LIKE ?)"
        << QStringList{"%5%_%", "%5%", "%5%"};
    // "A1" contributes "1" to the phone patterns. work_folder is visible but is not searched. The
    // custom keys precede their pattern, and the type filter is ANDed after the OR group with its
    // value bound last.
    QTest::newRow("custom fields: visible in display order, then hidden member numbers; work folder never")
        << with_custom << "A1" << "会員"
        << " WHERE (customer_type LIKE ? OR name LIKE ? OR phone_home_norm LIKE ? OR phone_mobile_norm LIKE ? OR " +
               kExists.arg("?,?,?") + ") AND customer_type=?"
        << QStringList{"%A1%", "%A1%", "%1%", "%1%", "custom_points", "custom_grade", "custom_member", "%A1%",
                       "会員"};
}
// clang-format on

void TestCustomerListQuery::where_clause() {
    QFETCH(QByteArray, config_text);
    const ConfigDoc config = J(config_text);
    QFETCH(QString, search);
    QFETCH(QString, filter);
    QFETCH(QString, sql);
    QFETCH(QStringList, params);
    const SqlClause where = customer_where(config, search, filter);
    QCOMPARE(QString::fromStdString(where.sql), sql);
    QCOMPARE(texts(where.params), params);
}

// With the default configuration all 16 standard columns are searched. Because "山" has no digits,
// no normalised phone columns appear, only phone_home and phone_mobile themselves.
void TestCustomerListQuery::where_with_defaults_searches_every_visible_standard_field() {
    const SqlClause where =
        customer_where(sanitize_config(nullptr), QStringLiteral("山"), QStringLiteral("すべて"));
    QCOMPARE(QString::fromStdString(where.sql),
             QStringLiteral(
                 " WHERE (customer_type LIKE ? OR name LIKE ? OR kana LIKE ? OR company LIKE ? OR "
                 "postal_code LIKE ? OR address LIKE ? OR phone_home LIKE ? OR phone_mobile LIKE ? OR "
                 "email LIKE ? OR birthdate LIKE ? OR join_date LIKE ? OR course LIKE ? OR status LIKE ? "
                 "OR next_contact_date LIKE ? OR next_contact_note LIKE ? OR memo LIKE ?)"));
    QCOMPARE(texts(where.params), repeat(QStringLiteral("%山%"), 16));
}

// clang-format off
void TestCustomerListQuery::member_number_marks_data() {
    // Each row is a field key, its label, and whether marks_member_number should flag it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("marks");
    // Labels match after ASCII or ideographic spaces are removed, with full-width letters folded
    // and case ignored, as the rows below show.
    QTest::newRow("会員番号") << "custom_a" << "会員番号" << true;
    QTest::newRow("ASCII space inside") << "custom_a" << "顧客 番号" << true;
    QTest::newRow("ideographic space inside") << "custom_a" << "会員　番号" << true;
    QTest::newRow("NO in capitals") << "custom_a" << "会員NO" << true;
    QTest::newRow("full-width ＮＯ") << "custom_a" << "会員ＮＯ" << true;
    QTest::newRow("顧客ID") << "custom_a" << "旧顧客ID" << true;
    QTest::newRow("full-width ｉｄ") << "custom_a" << "会員ｉｄ" << true;
    // "番号" alone is not enough, so a label needs a qualifying prefix or suffix.
    QTest::newRow("番号 alone") << "custom_a" << "番号" << false;
    // A key containing member_no or customer_id marks the field whatever its label, but
    // custom_membership does not.
    QTest::newRow("key member_no") << "custom_member_no" << "番号" << true;
    QTest::newRow("key customer_id") << "custom_customer_id" << "x" << true;
    QTest::newRow("key membership") << "custom_membership" << "会員種別" << false;
}
// clang-format on

void TestCustomerListQuery::member_number_marks() {
    QFETCH(QString, key);
    QFETCH(QString, label);
    QFETCH(bool, marks);
    // The field carries only key and label, so the result depends on those two alone.
    ConfigDoc field = ConfigDoc::object();
    field["key"] = key.toStdString();
    field["label"] = label.toStdString();
    QCOMPARE(marks_member_number(field), marks);
}

// clang-format off
void TestCustomerListQuery::order_clause_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("desc");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("params");
    // This subquery binds the field key once each time it appears. Since it appears twice in the
    // ORDER BY, the key is bound twice.
    const QString custom_raw = QStringLiteral(
        "(SELECT cv.value_text FROM customer_custom_values cv WHERE cv.student_id=students.id AND cv.field_key=?)");
    // With no sort key, or a key that is not a list column, the order falls back to kana, then
    // name, and desc is ignored.
    QTest::newRow("no sort column") << "" << false << " ORDER BY kana, name" << QStringList{};
    QTest::newRow("not a list column") << "kana" << true << " ORDER BY kana, name" << QStringList{};
    // Name sorts by kana, falling back to name when kana is empty. The leading CASE puts blank
    // rows last.
    QTest::newRow("name by reading")
        << "name" << false
        << " ORDER BY CASE WHEN COALESCE(COALESCE(NULLIF(kana,''), name), '')='' THEN 1 ELSE 0 END ASC, "
           "COALESCE(NULLIF(kana,''), name) COLLATE NOCASE ASC, kana ASC, name ASC"
        << QStringList{};
    // Standard columns are quoted. desc affects only the main term: the blanks-last term and the
    // kana/name tie-breakers stay ASC.
    QTest::newRow("standard column descending")
        << "next_contact_date" << true
        << " ORDER BY CASE WHEN COALESCE(\"next_contact_date\", '')='' THEN 1 ELSE 0 END ASC, "
           "\"next_contact_date\" COLLATE NOCASE DESC, kana ASC, name ASC"
        << QStringList{};
    // Custom text values sort without COLLATE NOCASE.
    QTest::newRow("custom text column")
        << "custom_grade" << false
        << " ORDER BY CASE WHEN COALESCE(" + custom_raw + ", '')='' THEN 1 ELSE 0 END ASC, " + custom_raw +
               " ASC, kana ASC, name ASC"
        << QStringList{"custom_grade", "custom_grade"};
    // Number fields are cast to REAL after NULLIF turns '' into NULL, so empty values do not
    // compare as zero.
    QTest::newRow("custom number column")
        << "custom_points" << true
        << " ORDER BY CASE WHEN COALESCE(" + custom_raw + ", '')='' THEN 1 ELSE 0 END ASC, CAST(NULLIF(" +
               custom_raw + ", '') AS REAL) DESC, kana ASC, name ASC"
        << QStringList{"custom_points", "custom_points"};
}
// clang-format on

void TestCustomerListQuery::order_clause() {
    QFETCH(QString, key);
    QFETCH(bool, desc);
    QFETCH(QString, sql);
    QFETCH(QStringList, params);
    // next_contact_date is a list column while course and phone_mobile are not. Both custom fields
    // are list columns, and custom_points is numeric.
    ConfigDoc raw = J(R"({"fields": {"next_contact_date": {"list": true}, "course": {"list": false},
                          "phone_mobile": {"list": false}},
                          "custom_fields": [{"key": "custom_grade", "label": "学年", "list": true},
                                            {"key": "custom_points", "label": "点", "type": "number", "list": true}]})");
    const std::vector<ConfigDoc> columns = list_fields(sanitize_config(raw));
    // An empty key is passed as nullopt, which gives the "no sort column" case.
    const SqlClause order =
        customer_order_by(columns, key.isEmpty() ? std::nullopt : std::optional<QString>(key), desc);
    QCOMPARE(QString::fromStdString(order.sql), sql);
    QCOMPARE(texts(order.params), params);
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestCustomerListQuery)
#include "tst_customer_list_query.moc"
