/*
 * Tests the read-side queries over a config document: visible_fields, list_fields, field_map,
 * feature_enabled, history_section_label and history_labels. Many rows carry a sanitise flag, so a
 * query sees either sanitize_config's output or the raw parse. This shows both the normal path and
 * how each query copes by itself with absent members, wrong types and junk entries. Results are
 * compared as key lists or dumps, so order matters throughout.
 */
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"

#include "ConfigText.h"

#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// value("key", "?") turns an entry without a text key into "?" instead of failing, which the
// unsanitised rows can produce.
QStringList keys_of(const std::vector<ConfigDoc>& fields) {
    QStringList keys;
    for (const ConfigDoc& f : fields)
        keys << QString::fromStdString(f.value("key", std::string("?")));
    return keys;
}

}  // namespace

class TestConfigQueries : public QObject {
    Q_OBJECT

  private slots:
    void display_order_data();
    void display_order();
    void definitions_are_copies();
    void list_columns_data();
    void list_columns();
    void field_map_holds_visible_fields_only();
    void features_data();
    void features();
    void history_names();
    void history_labels_in_column_order();
};

// clang-format off
void TestConfigQueries::display_order_data() {
    // Each row gives a document, whether to sanitise it first, and the keys visible_fields must
    // return in display order.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("sanitise");
    QTest::addColumn<QStringList>("expected");
    // "null" sanitises to the defaults, whose fields come back in table order (orders 10 to 170)
    // with no custom fields.
    QTest::newRow("defaults in table order") << QByteArray("null") << true << QStringList{"customer_type",
                                                                                          "name",
                                                                                          "kana",
                                                                                          "company",
                                                                                          "postal_code",
                                                                                          "address",
                                                                                          "phone_home",
                                                                                          "phone_mobile",
                                                                                          "email",
                                                                                          "birthdate",
                                                                                          "join_date",
                                                                                          "course",
                                                                                          "status",
                                                                                          "next_contact_date",
                                                                                          "next_contact_note",
                                                                                          "work_folder",
                                                                                          "memo"};
    // Same order: labels by code point ("B" < "a" < "あ" < "い"), ties kept in sequence.
    QTest::newRow("same order sorted by label") << QByteArray(
               R"({"fields":{"customer_type":{"visible":false},"kana":{"order":5,"label":"い"},"company":{"order":5,"label":"あ"},
                         "address":{"order":5,"label":"a"},"email":{"order":5,"label":"B"}},
                         "custom_fields":[{"key":"custom_x","label":"あ","order":5},{"key":"custom_hidden","label":"0","order":1,"visible":false}]})")
        << true
        << QStringList{"email",       "address",     "company",    "custom_x",          "kana",
                       "name",        "postal_code", "phone_home", "phone_mobile",      "birthdate",
                       "join_date",   "course",      "status",     "next_contact_date", "next_contact_note",
                       "work_folder", "memo"};
    // Unsanitised: kana has no visible member and is left out, the custom fields count as visible,
    // and "junk" is skipped. memo's "x" order and name's missing order both sort after custom_a's
    // 9999, and their tie is broken by label ("M" before "N").
    QTest::newRow("missing or unreadable order sorts last; custom visible by default") << QByteArray(
               R"({"fields":{"name":{"label":"N","type":"text","visible":true},"memo":{"label":"M","order":"x","visible":1},
                         "kana":{"label":"K","order":1}},
                         "custom_fields":[{"key":"custom_a","label":"A","order":9999},{"key":"custom_b","label":"B","order":2},"junk"]})")
        << false << QStringList{"custom_b", "custom_a", "memo", "name"};
}
// clang-format on

void TestConfigQueries::display_order() {
    QFETCH(QByteArray, config);
    QFETCH(bool, sanitise);
    QFETCH(QStringList, expected);
    // The same query runs on either the sanitiser's output or the raw parse, as the row chooses.
    const ConfigDoc doc = sanitise ? sanitize_config(J(config)) : J(config);
    QCOMPARE(keys_of(visible_fields(doc)), expected);
}

// visible_fields adds "key" and "custom" after the stored members of each definition. Edits to the
// returned definitions must leave the document as it was.
void TestConfigQueries::definitions_are_copies() {
    ConfigDoc doc = sanitize_config(
        J(R"({"custom_fields":[{"key":"custom_rank","label":"等級","type":"select","options":["A"]}]})"));
    const ConfigDoc before = doc;
    std::vector<ConfigDoc> fields = visible_fields(doc);
    // Index 1 is name because customer_type, at order 10, comes first in the sanitised defaults.
    const ConfigDoc& name = fields[1];
    QCOMPARE(name.dump(),
             J(R"({"label":"氏名・顧客名","type":"text","order":20,"visible":true,"required":true,"list":true,
                               "key":"name","custom":false})")
                 .dump());
    // The custom field is last because its default order from the sanitiser (210 for the first
    // entry) is above every standard order.
    const ConfigDoc& rank = fields.back();
    QCOMPARE(rank["custom"], ConfigDoc(true));
    QCOMPARE(rank["options"], J(R"(["A"])"));
    // Every returned label is overwritten to prove the definitions are copies of the document's
    // entries.
    for (ConfigDoc& f : fields)
        f["label"] = "changed";
    QCOMPARE(doc, before);
    // A stray options member on a standard entry never reaches its definition.
    doc["fields"]["status"]["options"] = J(R"(["x"])");
    QVERIFY(!field_map(doc)["status"].contains("options"));
}

// clang-format off
void TestConfigQueries::list_columns_data() {
    // Each row gives a document, whether to sanitise it, and the keys list_fields must return.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("sanitise");
    QTest::addColumn<QStringList>("expected");
    // In the defaults, exactly five visible fields are listed, and they come back in display
    // order.
    QTest::newRow("defaults") << QByteArray("{}") << true
                              << QStringList{"customer_type", "name", "phone_mobile", "course", "status"};
    // With kana and email listed, seven fields qualify: customer_type, name, kana, phone_mobile,
    // email, course and status. Only the first six by order are kept, so status drops out.
    QTest::newRow("seven list fields keep the first six")
        << QByteArray(R"({"fields":{"kana":{"list":true},"email":{"list":true}}})") << true
        << QStringList{"customer_type", "name", "kana", "phone_mobile", "email", "course"};
    QTest::newRow("hidden list field not shown")
        << QByteArray(R"({"fields":{"phone_mobile":{"visible":false}}})") << true
        << QStringList{"customer_type", "name", "course", "status"};
    // custom_a at order 15 sorts between customer_type (10) and name (20).
    QTest::newRow("custom list field in display order")
        << QByteArray(R"({"custom_fields":[{"key":"custom_a","label":"A","list":true,"order":15}]})") << true
        << QStringList{"customer_type", "custom_a", "name", "phone_mobile", "course", "status"};
    // Unsanitised: name is unlisted and kana has no list flag, so no visible field is listed and
    // name alone is returned.
    QTest::newRow("none listed gives name alone") << QByteArray(
               R"({"fields":{"name":{"label":"お名前","order":20,"visible":true,"list":false},"kana":{"visible":true}}})")
        << false << QStringList{"name"};
    // A document that is a list has no fields at all, yet name is still returned.
    QTest::newRow("not a mapping gives name alone") << QByteArray("[]") << false << QStringList{"name"};
}
// clang-format on

void TestConfigQueries::list_columns() {
    QFETCH(QByteArray, config);
    QFETCH(bool, sanitise);
    QFETCH(QStringList, expected);
    const ConfigDoc doc = sanitise ? sanitize_config(J(config)) : J(config);
    const std::vector<ConfigDoc> columns = list_fields(doc);
    QCOMPARE(keys_of(columns), expected);
    // In the fallback rows the returned name is a full definition marked as a standard field.
    if (expected == QStringList{"name"}) QCOMPARE(columns[0]["custom"], ConfigDoc(false));
}

// Of the 17 standard fields two are hidden, and one of the two custom fields is visible, so 17 − 2
// + 1 = 16 entries remain.
void TestConfigQueries::field_map_holds_visible_fields_only() {
    const ConfigDoc doc =
        sanitize_config(J(R"({"fields":{"work_folder":{"visible":false},"customer_type":{"visible":false}},
        "custom_fields":[{"key":"custom_a","label":"A","visible":false},{"key":"custom_b","label":"B"}]})"));
    const ConfigDoc map = field_map(doc);
    QVERIFY(!map.contains("work_folder"));
    QVERIFY(!map.contains("customer_type"));
    QVERIFY(!map.contains("custom_a"));
    QVERIFY(map.contains("name"));
    QCOMPARE(map["custom_b"]["custom"], ConfigDoc(true));
    QCOMPARE(map.size(), size_t(16));
    // The map iterates in display order, and name comes first because customer_type (order 10) is
    // hidden.
    QCOMPARE(map.begin().key(), std::string("name"));  // display order
}

// clang-format off
void TestConfigQueries::features_data() {
    // Each row gives a document, whether to sanitise it, a feature name and the answer
    // feature_enabled must give.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("sanitise");
    QTest::addColumn<QString>("feature");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("default on") << QByteArray("{}") << true << "images" << true;
    QTest::newRow("switched off") << QByteArray(R"({"features":{"images":false}})") << true << "images"
                                  << false;
    // A name outside the features mapping reads as off, even on a sanitised document.
    QTest::newRow("unknown key") << QByteArray("{}") << true << "theme" << false;
    // Unsanitised documents get no default features, so an absent or null features member reads as
    // off.
    QTest::newRow("member missing") << QByteArray(R"({"fields":{}})") << false << "images" << false;
    QTest::newRow("member null") << QByteArray(R"({"features":null})") << false << "images" << false;
    QTest::newRow("document not a mapping") << QByteArray("[]") << false << "images" << false;
    // Values are read by truth, so non-empty text such as "yes" counts as on.
    QTest::newRow("truthy text") << QByteArray(R"({"features":{"images":"yes"}})") << false << "images"
                                 << true;
}
// clang-format on

void TestConfigQueries::features() {
    QFETCH(QByteArray, config);
    QFETCH(bool, sanitise);
    QFETCH(QString, feature);
    QFETCH(bool, enabled);
    const ConfigDoc doc = sanitise ? sanitize_config(J(config)) : J(config);
    QCOMPARE(feature_enabled(doc, feature), enabled);
}

// Stored section names are trimmed, and an empty or null one falls back to the default for that
// history. An unknown history returns its own name and ignores the stored label.
void TestConfigQueries::history_names() {
    const ConfigDoc doc = J(
        R"({"history_section_labels":{"contacts":"  対応履歴 ","lessons":"","payments":null,"visits":"来店"}})");
    QCOMPARE(history_section_label(doc, "contacts"), QStringLiteral("対応履歴"));
    QCOMPARE(history_section_label(doc, "lessons"), QStringLiteral("受講履歴"));
    QCOMPARE(history_section_label(doc, "payments"), QStringLiteral("入出金履歴"));
    QCOMPARE(history_section_label(doc, "visits"), QStringLiteral("visits"));
    // A null document gives the default name for a known history.
    QCOMPARE(history_section_label(ConfigDoc(), "contacts"), QStringLiteral("連絡履歴"));
    QCOMPARE(history_section_label(J(R"({"history_section_labels":null})"), "lessons"),
             QStringLiteral("受講履歴"));
    // A 41-character name comes back cut to 40 characters.
    const QString long_name = QString(41, u'長');
    QCOMPARE(history_section_label(
                 J(R"({"history_section_labels":{"contacts":")" + long_name.toUtf8() + "\"}}"), "contacts"),
             QString(40, u'長'));
}

// Labels come back in the default column order for the history. Stored labels are trimmed, an
// empty one keeps the default, and an unknown column such as colour is dropped.
void TestConfigQueries::history_labels_in_column_order() {
    const ConfigDoc doc =
        J(R"({"history_labels":{"payments":{"memo":"備考","amount":"","colour":"色","date":" 支払日 "}}})");
    QCOMPARE(
        history_labels(doc, "payments").dump(),
        J(R"({"date":"支払日","direction":"種別","amount":"金額","category":"区分","method":"支払方法","memo":"備考"})")
            .dump());
    QCOMPARE(history_labels(doc, "contacts").dump(),
             J(R"({"date":"連絡日","type":"方法","summary":"内容","memo":"メモ"})").dump());
    // A history with no default columns gives an empty object.
    QCOMPARE(history_labels(doc, "visits"), ConfigDoc::object());
    // A document that is a JSON string yields the default labels for the history.
    QCOMPARE(history_labels(J("\"text\""), "lessons").dump(),
             J(R"({"date":"受講日","subject":"学習内容","progress":"進捗","next":"次回予定","memo":"メモ"})")
                 .dump());
}

QTEST_MAIN(TestConfigQueries)
#include "tst_config_queries.moc"
