/*
 * Tests sanitize_config, which turns any JSON value into a complete config document, and the
 * reading helpers its rules are stated in: config_truth, config_whole_number, config_text and
 * _clean_text. check_invariants describes the shape every output must have. Table-driven tests pin
 * the rule for each member. Two stress tests feed a deeply nested document and 400 random
 * documents from a fixed seed, checking the invariants and that sanitising the output again
 * changes nothing. Dumps are compared, so member order counts.
 */
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"

#include "ConfigText.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// A short alias for QString::repeated, used to build texts just over or at a length limit.
QString repeat(const QString& piece, int times) {
    return piece.repeated(times);
}

// The invariants every sanitised document keeps, whatever it was made from.
void check_invariants(const ConfigDoc& c) {
    // A failed check returns only from this helper, so a caller that goes on afterwards must test
    // QTest::currentTestFailed, as the random test does.
    QVERIFY(c.is_object());
    QStringList members;
    for (auto it = c.begin(); it != c.end(); ++it)
        members << QString::fromStdString(it.key());
    // The nine members must appear exactly in this order, so no unknown member from the input
    // survives.
    QCOMPARE(members, QStringList({"config_version", "profile_photo_count", "customer_types",
                                   "status_options", "fields", "custom_fields", "features",
                                   "history_section_labels", "history_labels"}));
    // The version is a whole number of at least 1, and the photo count is from 1 to 4.
    QVERIFY(c["config_version"].is_number_integer() && c["config_version"].get<qint64>() >= 1);
    const qint64 photos = c["profile_photo_count"].get<qint64>();
    QVERIFY(photos >= 1 && photos <= 4);
    // Each choice list holds 1 to 30 distinct items, each non-empty and at most 80 characters.
    // Length is counted in code points through toUcs4, so a character outside the basic plane
    // counts once.
    for (const char* list : {"customer_types", "status_options"}) {
        const QStringList items = to_text_list(c[list]);
        QVERIFY(!items.isEmpty() && items.size() <= 30);
        QStringList distinct = items;
        QCOMPARE(distinct.removeDuplicates(), 0);
        for (const QString& item : items)
            QVERIFY(!item.isEmpty() && item.toUcs4().size() <= 80);
    }
    // The walk moves through the output fields and STANDARD_FIELD_META in step, so the keys must
    // match one for one and in order, and no type may change.
    const ConfigDoc meta = STANDARD_FIELD_META();
    QCOMPARE(c["fields"].size(), meta.size());
    auto expected = meta.begin();
    for (auto it = c["fields"].begin(); it != c["fields"].end(); ++it, ++expected) {
        QCOMPARE(it.key(), expected.key());
        QCOMPARE((*it)["type"], (*expected)["type"]);
        QVERIFY((*it)["visible"].is_boolean() && (*it)["required"].is_boolean() &&
                (*it)["list"].is_boolean());
        QVERIFY((*it)["order"].is_number_integer());
    }
    // name is always both visible and required, whatever the input said.
    QVERIFY(c["fields"]["name"]["visible"].get<bool>() && c["fields"]["name"]["required"].get<bool>());
    // At most 20 custom fields. Each key is lower-case custom_ plus 1 to 32 of [a-z0-9_], no key
    // appears twice, each type is allowed, and each field has at most 40 options.
    QVERIFY(c["custom_fields"].size() <= 20);
    QSet<QString> keys;
    static const QRegularExpression key_pattern(QStringLiteral("^custom_[a-z0-9_]{1,32}$"));
    for (const ConfigDoc& f : c["custom_fields"]) {
        const QString key = QString::fromStdString(f["key"].get<std::string>());
        QVERIFY(key_pattern.match(key).hasMatch());
        QVERIFY(!keys.contains(key));
        keys.insert(key);
        QVERIFY(ALLOWED_CUSTOM_TYPES().contains(QString::fromStdString(f["type"].get<std::string>())));
        QVERIFY(f["options"].size() <= 40);
    }
    // Features hold exactly the default count, and every value is a boolean.
    QCOMPARE(c["features"].size(), DEFAULT_FEATURES().size());
    for (const auto& [key, value] : c["features"].items())
        QVERIFY(value.is_boolean());
    // A hidden work_folder field must have its feature off.
    if (!c["fields"]["work_folder"]["visible"].get<bool>())
        QVERIFY(!c["features"]["work_folder"].get<bool>());
    // There are exactly three section names. Each history's labels have the default column count
    // for that history, and none is empty.
    QCOMPARE(c["history_section_labels"].size(), size_t(3));
    for (const auto& [key, value] : c["history_labels"].items()) {
        QCOMPARE(value.size(), DEFAULT_HISTORY_LABELS()[key].size());
        for (const auto& [column, label] : value.items())
            QVERIFY(!label.get<std::string>().empty());
    }
}

// A random JSON value, biased toward the members and shapes the sanitiser looks at.
ConfigDoc random_value(QRandomGenerator& rng, int depth) {
    // Member names the sanitiser reads are mixed with field, column and history keys, a wrongly
    // cased custom key and a near-miss name, so random objects often hit real rules.
    static const char* const keys[] = {"config_version",
                                       "profile_photo_count",
                                       "customer_types",
                                       "status_options",
                                       "fields",
                                       "custom_fields",
                                       "features",
                                       "history_section_labels",
                                       "history_labels",
                                       "name",
                                       "work_folder",
                                       "label",
                                       "order",
                                       "visible",
                                       "list",
                                       "required",
                                       "key",
                                       "type",
                                       "options",
                                       "contacts",
                                       "lessons",
                                       "date",
                                       "custom_x",
                                       "Custom_Y",
                                       "profile_photo"};
    // The texts include empty and blank text, full-width digit and space, a number too large for
    // 64 bits, choice-list separators, a newline and text spelling a boolean.
    static const char* const texts[] = {"",       " ",        "3",        "３",
                                        "-1",     "custom_a", "CHECKBOX", "postal",
                                        "A、B,C", "x\ny",     "true",     "99999999999999999999999",
                                        "　"};
    // Below depth 5 all eight kinds can occur. From depth 5 only kinds 0 to 5 can, and those are
    // all scalars, so nesting stops there.
    const int kind = depth > 4 ? int(rng.bounded(6)) : int(rng.bounded(8));
    switch (kind) {
        case 0:
            return nullptr;
        case 1:
            return rng.bounded(2) == 1;
        case 2:
            // bounded(-3, 50) excludes its upper end, giving integers from -3 to 49.
            return qint64(rng.bounded(-3, 50));
        case 3:
            // Reals lie from -50 up to, but not including, 50.
            return rng.generateDouble() * 100 - 50;
        case 4:
        case 5:
            // Cases 4 and 5 both pick text, giving text twice the share of any other kind.
            return texts[rng.bounded(int(std::size(texts)))];
        case 6: {
            ConfigDoc list = ConfigDoc::array();
            // A list gets 0 to 24 items.
            for (int i = int(rng.bounded(25)); i > 0; --i)
                list.push_back(random_value(rng, depth + 1));
            return list;
        }
        default: {
            ConfigDoc object = ConfigDoc::object();
            for (int i = int(rng.bounded(10)); i > 0; --i)
                object[keys[rng.bounded(int(std::size(keys)))]] = random_value(rng, depth + 1);
            return object;
        }
    }
}

}  // namespace

// Slots run one after another in declaration order, each as its own test case.
class TestConfigSanitizer : public QObject {
    Q_OBJECT

  private slots:
    void defaults_are_the_tabled_ones();
    void non_mapping_gives_defaults_data();
    void non_mapping_gives_defaults();
    void callers_get_copies();
    void reading_rules_data();
    void reading_rules();
    void clean_text_cuts_by_characters();
    void choice_lists_data();
    void choice_lists();
    void standard_fields_data();
    void standard_fields();
    void features_data();
    void features();
    void whole_number_members_data();
    void whole_number_members();
    void history_names_data();
    void history_names();
    void custom_fields_data();
    void custom_fields();
    void custom_field_entry_in_member_order();
    void name_listed_when_pushed_out();
    void deeply_malformed_document();
    void random_documents_keep_invariants();
};

// Pins every default value, from the choice lists to each standard field's label, type, order and
// flags.
void TestConfigSanitizer::defaults_are_the_tabled_ones() {
    const ConfigDoc c = DEFAULT_CONFIG();
    QCOMPARE(c["config_version"], ConfigDoc(1));
    QCOMPARE(c["profile_photo_count"], ConfigDoc(4));
    QCOMPARE(c["customer_types"],
             J(R"(["受講生","ホームページ制作","チラシ・印刷物","PCサポート","その他"])"));
    QCOMPARE(c["status_options"], J(R"(["継続","受講中","制作中","完了","休会","休止","退会"])"));
    QStringList rows;
    for (auto it = c["fields"].begin(); it != c["fields"].end(); ++it) {
        const ConfigDoc& f = *it;
        // Flags print as 1 or 0, so "101" reads visible, not required, listed. For example,
        // customer_type gives "customer_type|…|select|10|101".
        rows << QStringLiteral("%1|%2|%3|%4|%5%6%7")
                    .arg(QString::fromStdString(it.key()),
                         QString::fromStdString(f["label"].get<std::string>()),
                         QString::fromStdString(f["type"].get<std::string>()))
                    .arg(f["order"].get<int>())
                    .arg(f["visible"].get<bool>())
                    .arg(f["required"].get<bool>())
                    .arg(f["list"].get<bool>());
    }
    QCOMPARE(rows, QStringList({
                       "customer_type|顧客区分|select|10|101",
                       "name|氏名・顧客名|text|20|111",
                       "kana|ふりがな|text|30|100",
                       "company|会社・屋号|text|40|100",
                       "postal_code|郵便番号|postal|50|100",
                       "address|住所|text|60|100",
                       "phone_home|電話番号（自宅）|phone|70|100",
                       "phone_mobile|電話番号（携帯）|phone|80|101",
                       "email|メール|email|90|100",
                       "birthdate|生年月日|date|100|100",
                       "join_date|入会日／初回取引日|date|110|100",
                       "course|受講コース・依頼内容|text|120|101",
                       "status|状態|select|130|101",
                       "next_contact_date|次回連絡日|date|140|100",
                       "next_contact_note|次回連絡内容|text|150|100",
                       "work_folder|作成物フォルダー|folder|160|100",
                       "memo|備考|multiline|170|100",
                   }));
    // The stored entry has only these six members; "key" and "custom" appear only in query
    // results.
    QCOMPARE(
        c["fields"]["name"],
        J(R"({"label":"氏名・顧客名","type":"text","order":20,"visible":true,"required":true,"list":true})"));
    QCOMPARE(c["custom_fields"], ConfigDoc::array());
    QCOMPARE(
        c["features"].dump(),
        J(R"({"profile_photo":true,"contacts":true,"lessons":true,"payments":true,"images":true,"excel_import":true,"csv_export":true,"work_folder":true})")
            .dump());
    QCOMPARE(c["history_section_labels"].dump(),
             J(R"({"contacts":"連絡履歴","lessons":"受講履歴","payments":"入出金履歴"})").dump());
    QCOMPARE(c["history_labels"].dump(),
             J(R"({"contacts":{"date":"連絡日","type":"方法","summary":"内容","memo":"メモ"},
                   "lessons":{"date":"受講日","subject":"学習内容","progress":"進捗","next":"次回予定","memo":"メモ"},
                   "payments":{"date":"入出金日","direction":"種別","amount":"金額","category":"区分","method":"支払方法","memo":"メモ"}})")
                 .dump());
    // postal and folder are types of standard fields but not allowed for custom fields.
    QCOMPARE(ALLOWED_CUSTOM_TYPES(), QStringList({"url", "date", "text", "email", "phone", "number", "select",
                                                  "checkbox", "multiline"}));
    // The defaults are a fixed point of the sanitiser, member order included.
    QCOMPARE(sanitize_config(c).dump(), c.dump());
    check_invariants(c);
}

// clang-format off
void TestConfigSanitizer::non_mapping_gives_defaults_data() {
    // Each row is raw input that must sanitise to exactly the default document.
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("list") << QByteArray(R"([{"fields":{}}])");
    // A JSON string holding an object is text, not a mapping, and is not parsed again.
    QTest::newRow("text") << QByteArray(R"("{\"profile_photo_count\":2}")");
    QTest::newRow("number") << QByteArray("3");
    QTest::newRow("true") << QByteArray("true");
    QTest::newRow("unparsable") << QByteArray("{\"fields\": ");
}
// clang-format on

void TestConfigSanitizer::non_mapping_gives_defaults() {
    QFETCH(QByteArray, raw);
    // Parsing runs with exceptions off, so the unparsable row still yields a value, and that value
    // too must sanitise to the defaults.
    const ConfigDoc value = ConfigDoc::parse(raw.begin(), raw.end(), nullptr, false);
    QCOMPARE(sanitize_config(value).dump(), DEFAULT_CONFIG().dump());
}

// Editing the results of sanitize_config and of all four default accessors must leave every later
// call unchanged.
void TestConfigSanitizer::callers_get_copies() {
    ConfigDoc c = sanitize_config(nullptr);
    c["fields"]["name"]["label"] = "changed";
    c["customer_types"].push_back("x");
    ConfigDoc meta = STANDARD_FIELD_META();
    meta["name"]["order"] = 1;
    ConfigDoc features = DEFAULT_FEATURES();
    features["images"] = false;
    ConfigDoc labels = DEFAULT_HISTORY_LABELS();
    labels["contacts"]["date"] = "x";
    ConfigDoc sections = DEFAULT_HISTORY_SECTION_LABELS();
    sections["contacts"] = "x";
    const ConfigDoc fresh = DEFAULT_CONFIG();
    QCOMPARE(fresh["fields"]["name"]["label"], ConfigDoc("氏名・顧客名"));
    QCOMPARE(fresh["customer_types"].size(), size_t(5));
    QCOMPARE(STANDARD_FIELD_META()["name"]["order"], ConfigDoc(20));
    QCOMPARE(DEFAULT_FEATURES()["images"], ConfigDoc(true));
    QCOMPARE(DEFAULT_HISTORY_LABELS()["contacts"]["date"], ConfigDoc("連絡日"));
    QCOMPARE(DEFAULT_HISTORY_SECTION_LABELS()["contacts"], ConfigDoc("連絡履歴"));
}

// clang-format off
void TestConfigSanitizer::reading_rules_data() {
    // Each row gives a JSON value and what config_truth, config_whole_number and config_text must
    // make of it.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("truth");
    QTest::addColumn<QString>("whole");  // "-" does not read
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QByteArray("null") << false << "-" << "";
    QTest::newRow("false") << QByteArray("false") << false << "0" << "";
    QTest::newRow("true") << QByteArray("true") << true << "1" << "true";
    QTest::newRow("zero") << QByteArray("0") << false << "0" << "";
    QTest::newRow("zero real") << QByteArray("0.0") << false << "0" << "";
    QTest::newRow("integer") << QByteArray("-12") << true << "-12" << "-12";
    // Reals are cut toward zero when read as whole numbers, so -2.9 gives -2, not -3.
    QTest::newRow("fraction cut toward zero") << QByteArray("-2.9") << true << "-2" << "-2.9";
    // A real beyond the 64-bit range saturates to the largest qint64, while its text is the dumped
    // real.
    QTest::newRow("huge real saturates") << QByteArray("1e30") << true << "9223372036854775807" << "1e+30";
    QTest::newRow("empty text") << QByteArray(R"("")") << false << "-" << "";
    // Text is trimmed before being read as a whole number, but config_text keeps the spaces.
    QTest::newRow("text with digit") << QByteArray(R"(" 3 ")") << true << "3" << " 3 ";
    // Full-width digits read as digits, but a full-width minus does not, so "－１" gives nothing
    // while "-１２" gives -12.
    QTest::newRow("full-width digits") << QByteArray(R"("－１")") << true << "-" << "－１";
    QTest::newRow("full-width digits, ascii sign") << QByteArray(R"("-１２")") << true << "-12" << "-１２";
    // Text with a decimal point never reads as whole, even when its value is whole.
    QTest::newRow("decimal text") << QByteArray(R"("3.0")") << true << "-" << "3.0";
    // The truth of text is whether it is empty, so "false" is true.
    QTest::newRow("text false") << QByteArray(R"("false")") << true << "-" << "false";
    QTest::newRow("sign only") << QByteArray(R"("+")") << true << "-" << "+";
    // Empty lists and mappings are false with empty text, while non-empty ones are true and read
    // as their compact JSON.
    QTest::newRow("empty list") << QByteArray("[]") << false << "-" << "";
    QTest::newRow("list") << QByteArray("[0]") << true << "-" << "[0]";
    QTest::newRow("empty mapping") << QByteArray("{}") << false << "-" << "";
    QTest::newRow("mapping") << QByteArray(R"({"a":1})") << true << "-" << R"({"a":1})";
}
// clang-format on

void TestConfigSanitizer::reading_rules() {
    QFETCH(QByteArray, value);
    QFETCH(bool, truth);
    QFETCH(QString, whole);
    QFETCH(QString, text);
    const ConfigDoc v = J(value);
    QCOMPARE(config_truth(v), truth);
    const std::optional<qint64> n = config_whole_number(v);
    QCOMPARE(n ? QString::number(*n) : QStringLiteral("-"), whole);
    QCOMPARE(config_text(v), text);
}

void TestConfigSanitizer::clean_text_cuts_by_characters() {
    // Text is trimmed, and numbers read through their text, so 12 with limit 1 gives "1".
    QCOMPARE(_clean_text(J(R"("  abc  ")")), QStringLiteral("abc"));
    QCOMPARE(_clean_text(J("12"), 1), QStringLiteral("1"));
    // Without a limit the cut is at 100 characters: 101 become 100.
    QCOMPARE(_clean_text(ConfigDoc(repeat("あ", 101).toStdString())).size(), 100);
    // Characters outside the basic plane count once and are never split.
    const QString emoji = QString::fromUcs4(U"😀😀😀");
    // Each emoji is two UTF-16 units but counts as one character, so a limit of 2 keeps two whole
    // emoji.
    QCOMPARE(_clean_text(ConfigDoc(emoji.toStdString()), 2), QString::fromUcs4(U"😀😀"));
    // Full-width spaces are trimmed like ASCII spaces.
    QCOMPARE(_clean_text(QStringLiteral("　全角　"), 100), QStringLiteral("全角"));
}

// clang-format off
void TestConfigSanitizer::choice_lists_data() {
    // Each row gives raw input and the two choice lists the output must hold.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("customer_types");
    QTest::addColumn<QByteArray>("status_options");
    const QByteArray default_types =
        R"(["受講生","ホームページ制作","チラシ・印刷物","PCサポート","その他"])";
    const QByteArray default_status = R"(["継続","受講中","制作中","完了","休会","休止","退会"])";
    QTest::newRow("absent") << QByteArray("{}") << default_types << default_status;
    // Text splits at 、, comma and newline, dropping empty pieces and repeats: "A、B,C\nA" gives A,
    // B, C.
    QTest::newRow("text with 、 commas and newlines")
        << QByteArray(R"({"customer_types":"A、B,C\nA","status_options":"x,,\n\n、y"})")
        << QByteArray(R"(["A","B","C"])") << QByteArray(R"(["x","y"])");
    // An empty list, or text with nothing in it, gives the fixed one-item list shown instead of
    // the full default list.
    QTest::newRow("empty lists") << QByteArray(R"({"customer_types":[],"status_options":[]})")
                                 << QByteArray(R"(["その他"])") << QByteArray(R"(["継続"])");
    QTest::newRow("empty text never falls back")
        << QByteArray(R"({"customer_types":" ","status_options":""})") << QByteArray(R"(["その他"])")
        << QByteArray(R"(["継続"])");
    // Numbers, mappings and null keep the whole default list.
    QTest::newRow("number and mapping fall back")
        << QByteArray(R"({"customer_types":5,"status_options":{"a":"b"}})") << default_types
        << default_status;
    QTest::newRow("null falls back") << QByteArray(R"({"customer_types":null})") << default_types
                                     << default_status;
    // " A " trims to A and the second A is a repeat. null, 0, false and "" have empty text and are
    // dropped. 12 and 1.5 become text, and "a" stays because case counts.
    QTest::newRow("items cleaned, empties and repeats dropped")
        << QByteArray(R"({"customer_types":[" A ","A",null,0,false,"",12,1.5,"a"]})")
        << QByteArray(R"(["A","12","1.5","a"])") << default_status;
    const QString long_choice = repeat("長", 81);
    // An 81-character choice is cut to 80, not dropped.
    QTest::newRow("long choice cut to 80")
        << QByteArray(R"({"customer_types":[")") + long_choice.toUtf8() + R"(", "x"]})"
        << QByteArray(R"([")") + repeat("長", 80).toUtf8() + R"(","x"])" << default_status;
    QStringList many;
    for (int i = 1; i <= 31; ++i)
        many << QStringLiteral("\"c%1\"").arg(i);
    QStringList first30 = many.mid(0, 30);
    // Of 31 distinct items the first 30 are kept, in both lists.
    QTest::newRow("31 choices keep 30")
        << (R"({"customer_types":[)" + many.join(',') + R"(],"status_options":[)" + many.join(',') + "]}")
               .toUtf8()
        << ("[" + first30.join(',') + "]").toUtf8() << ("[" + first30.join(',') + "]").toUtf8();
    // Repeats are dropped before counting, so the two leading c1 still leave c1 to c30.
    QTest::newRow("repeats do not use up the 30")
        << (R"({"customer_types":["c1","c1",)" + many.join(',') + "]}").toUtf8()
        << ("[" + first30.join(',') + "]").toUtf8() << default_status;
}
// clang-format on

void TestConfigSanitizer::choice_lists() {
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, customer_types);
    QFETCH(QByteArray, status_options);
    const ConfigDoc c = sanitize_config(J(raw));
    QCOMPARE(c["customer_types"].dump(), J(customer_types).dump());
    QCOMPARE(c["status_options"].dump(), J(status_options).dump());
}

// clang-format off
void TestConfigSanitizer::standard_fields_data() {
    // Each row gives raw standard-field entries, one key to check and that key's expected entry.
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");
    // name cannot be hidden or made optional, and it keeps its default list flag.
    QTest::newRow("name forced visible and required")
        << QByteArray(R"({"name":{"visible":false,"required":false},"course":{"list":true}})") << "name"
        << QByteArray(
               R"({"label":"氏名・顧客名","type":"text","order":20,"visible":true,"required":true,"list":true})");
    // 0, null and "" read false, so no field is listed and name is made a list field.
    QTest::newRow("no list field anywhere gives name")
        << QByteArray(R"({"customer_type":{"list":false},"name":{"list":false},"phone_mobile":{"list":0},
                         "course":{"list":null},"status":{"list":""}})") << "name" << QByteArray(
               R"({"label":"氏名・顧客名","type":"text","order":20,"visible":true,"required":true,"list":true})");
    // customer_type is listed by default but hidden here, so it doesn't count and name is listed.
    QTest::newRow("hidden list field does not count") << QByteArray(
               R"({"customer_type":{"visible":false},"name":{"list":false},"phone_mobile":{"list":false},
                         "course":{"list":false},"status":{"list":false}})") << "name" << QByteArray(
               R"({"label":"氏名・顧客名","type":"text","order":20,"visible":true,"required":true,"list":true})");
    // The label is trimmed and the full-width "３５" reads as order 35. "no" and [1] are true by
    // truth. The type stays text despite "date", and the extra member is dropped.
    QTest::newRow("label, order and flags taken; type kept") << QByteArray(
               R"({"kana":{"label":"  フリガナ ","type":"date","order":"３５","visible":1,"required":"no","list":[1],"extra":1}})")
        << "kana" << QByteArray(
               R"({"label":"フリガナ","type":"text","order":35,"visible":true,"required":true,"list":true})");
    // A member given as null reads false, while absent members keep their defaults. The empty
    // label and the unreadable order keep the defaults too.
    QTest::newRow("present null flag is false, unreadable order keeps default")
        << QByteArray(R"({"email":{"visible":null,"label":"","order":"x"}})") << "email" << QByteArray(
               R"({"label":"メール","type":"email","order":90,"visible":false,"required":false,"list":false})");
    // Labels are cut to 60 characters.
    QTest::newRow("label cut to 60")
        << QByteArray(R"({"memo":{"label":")") + repeat("備", 61).toUtf8() + R"("}})" << "memo"
        << QByteArray(R"({"label":")") + repeat("備", 60).toUtf8() +
               R"(","type":"multiline","order":170,"visible":true,"required":false,"list":false})";
    // An entry that is not a mapping is ignored, and the default entry is kept.
    QTest::newRow("entry that is not a mapping ignored") << QByteArray(R"({"address":"hidden"})") << "address"
        << QByteArray(
               R"({"label":"住所","type":"text","order":60,"visible":true,"required":false,"list":false})");
}
// clang-format on

void TestConfigSanitizer::standard_fields() {
    QFETCH(QByteArray, fields);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    ConfigDoc raw = ConfigDoc::object();
    raw["fields"] = J(fields);
    // Every row also adds an entry for a key outside the standard table, which must be dropped.
    raw["fields"]["nickname"] = J(R"({"label":"あだ名"})");
    const ConfigDoc c = sanitize_config(raw);
    QCOMPARE(c["fields"][key.toStdString()].dump(), J(expected).dump());
    QVERIFY(!c["fields"].contains("nickname"));
    check_invariants(c);
}

// clang-format off
void TestConfigSanitizer::features_data() {
    // Each row gives raw input and the whole features mapping expected.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("absent") << QByteArray("{}") << QByteArray(
               R"({"profile_photo":true,"contacts":true,"lessons":true,"payments":true,"images":true,"excel_import":true,"csv_export":true,"work_folder":true})");
    // 0, null and [] read off, while "no" is non-empty and reads on. theme isn't a default feature
    // and is dropped, and the output keeps the default order.
    QTest::newRow("truth values; unknown keys dropped") << QByteArray(
               R"({"features":{"csv_export":0,"images":"no","lessons":null,"payments":[],"theme":true}})")
        << QByteArray(
               R"({"profile_photo":true,"contacts":true,"lessons":false,"payments":false,"images":true,"excel_import":true,"csv_export":false,"work_folder":true})");
    // A features member that is not a mapping leaves every default on.
    QTest::newRow("not a mapping") << QByteArray(R"({"features":false})") << QByteArray(
               R"({"profile_photo":true,"contacts":true,"lessons":true,"payments":true,"images":true,"excel_import":true,"csv_export":true,"work_folder":true})");
    // A hidden work_folder field turns its feature off even when the input asks for it.
    QTest::newRow("hidden work folder turns its feature off")
        << QByteArray(R"({"fields":{"work_folder":{"visible":false}},"features":{"work_folder":true}})")
        << QByteArray(
               R"({"profile_photo":true,"contacts":true,"lessons":true,"payments":true,"images":true,"excel_import":true,"csv_export":true,"work_folder":false})");
}
// clang-format on

void TestConfigSanitizer::features() {
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);
    QCOMPARE(sanitize_config(J(raw))["features"].dump(), J(expected).dump());
}

// clang-format off
void TestConfigSanitizer::whole_number_members_data() {
    // Each row sets one whole-number member and gives the value the output must hold.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QByteArray>("value");  // empty: absent
    QTest::addColumn<qint64>("expected");
    // The photo count is clamped to 1..4, so 0 gives 1, 9 gives 4 and -2 gives 1. Absent, null or
    // unreadable input gives the default 4.
    QTest::newRow("photos absent") << "profile_photo_count" << QByteArray() << qint64(4);
    QTest::newRow("photos 0") << "profile_photo_count" << QByteArray("0") << qint64(1);
    QTest::newRow("photos 9") << "profile_photo_count" << QByteArray("9") << qint64(4);
    QTest::newRow("photos text 3") << "profile_photo_count" << QByteArray(R"("3")") << qint64(3);
    QTest::newRow("photos full-width 2") << "profile_photo_count" << QByteArray(R"(" ２ ")") << qint64(2);
    QTest::newRow("photos 2.9") << "profile_photo_count" << QByteArray("2.9") << qint64(2);
    // true reads as the whole number 1.
    QTest::newRow("photos true") << "profile_photo_count" << QByteArray("true") << qint64(1);
    QTest::newRow("photos unreadable") << "profile_photo_count" << QByteArray(R"("three")") << qint64(4);
    QTest::newRow("photos null") << "profile_photo_count" << QByteArray("null") << qint64(4);
    // Text too large for 64 bits doesn't read at all, unlike the real 1e30, which saturates, so
    // the default 4 is used.
    QTest::newRow("photos huge text")
        << "profile_photo_count" << QByteArray(R"("99999999999999999999999")") << qint64(4);
    QTest::newRow("photos negative") << "profile_photo_count" << QByteArray("-2") << qint64(1);
    QTest::newRow("version absent") << "config_version" << QByteArray() << qint64(1);
    // The version is raised to at least 1 but has no upper bound, so 3 and 7 are kept.
    QTest::newRow("version 0") << "config_version" << QByteArray("0") << qint64(1);
    QTest::newRow("version negative") << "config_version" << QByteArray("-5") << qint64(1);
    QTest::newRow("version 3") << "config_version" << QByteArray("3") << qint64(3);
    QTest::newRow("version text") << "config_version" << QByteArray(R"("7")") << qint64(7);
    QTest::newRow("version unreadable") << "config_version" << QByteArray(R"(["7"])") << qint64(1);
}
// clang-format on

void TestConfigSanitizer::whole_number_members() {
    QFETCH(QString, member);
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);
    ConfigDoc raw = ConfigDoc::object();
    // An empty value column means the member is left out entirely.
    if (!value.isEmpty()) raw[member.toStdString()] = J(value);
    const ConfigDoc c = sanitize_config(raw);
    QVERIFY(c[member.toStdString()].is_number_integer());
    QCOMPARE(c[member.toStdString()].get<qint64>(), expected);
}

// clang-format off
void TestConfigSanitizer::history_names_data() {
    // Each row gives raw input, the expected section names and the expected contact column labels.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("sections");
    QTest::addColumn<QByteArray>("contacts");
    const QByteArray default_sections =
        R"({"contacts":"連絡履歴","lessons":"受講履歴","payments":"入出金履歴"})";
    const QByteArray default_contacts = R"({"date":"連絡日","type":"方法","summary":"内容","memo":"メモ"})";
    QTest::newRow("absent") << QByteArray("{}") << default_sections << default_contacts;
    // The new contacts name is taken, the empty lessons name keeps its default, and 41 characters
    // are cut to 40. Column labels are trimmed, an empty one keeps its default, and unknown
    // sections, columns and histories are dropped.
    QTest::newRow("names replaced, cut, empty kept, unknown dropped")
        << QByteArray(R"({"history_section_labels":{"contacts":"対応履歴","lessons":"","payments":")") +
               repeat("金", 41).toUtf8() + R"(","visits":"来店"},
                "history_labels":{"contacts":{"date":"  対応日 ","type":"","summary":")" +
               repeat("内", 41).toUtf8() + R"(","colour":"色"},"visits":{"date":"x"}}})"
        << QByteArray(R"({"contacts":"対応履歴","lessons":"受講履歴","payments":")") +
               repeat("金", 40).toUtf8() + "\"}"
        << QByteArray(R"({"date":"対応日","type":"方法","summary":")") + repeat("内", 40).toUtf8() +
               R"(","memo":"メモ"})";
    // Members of the wrong shape leave the default names and contact labels.
    QTest::newRow("odd shapes ignored") << QByteArray(
               R"({"history_section_labels":["a"],"history_labels":{"contacts":"x","lessons":{"date":5}}})")
        << default_sections << default_contacts;
}
// clang-format on

void TestConfigSanitizer::history_names() {
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, sections);
    QFETCH(QByteArray, contacts);
    const ConfigDoc c = sanitize_config(J(raw));
    QCOMPARE(c["history_section_labels"].dump(), J(sections).dump());
    QCOMPARE(c["history_labels"]["contacts"].dump(), J(contacts).dump());
    // There are always exactly three histories, whatever the input held.
    QCOMPARE(c["history_labels"].size(), size_t(3));
    check_invariants(c);
}

// clang-format off
void TestConfigSanitizer::custom_fields_data() {
    // Each row gives raw custom_fields input.
    QTest::addColumn<QByteArray>("custom_fields");
    // Accepted entries as "key:type:order", in list order.
    QTest::addColumn<QStringList>("expected");
    // A single mapping instead of a list gives no custom fields.
    QTest::newRow("not a list") << QByteArray(R"({"key":"custom_a","label":"A"})") << QStringList();
    // The key is trimmed and lowered before the pattern check. The default order is 200 plus 10
    // per input position, so the first entry gets 210.
    QTest::newRow("capitals accepted in lower case")
        << QByteArray(R"([{"key":" Custom_Grade ","label":"学年"}])") << QStringList{"custom_grade:text:210"};
    // Rejected are custom_ with nothing after it, hyphens, another prefix and a missing key.
    // custom_ok is sixth in the input, so it gets 260.
    QTest::newRow("bare prefix, hyphen, other prefix rejected")
        << QByteArray(R"([{"key":"custom_","label":"A"},{"key":"custom-grade","label":"B"},
                         {"key":"custom_a-b","label":"C"},{"key":"extra_a","label":"D"},{"label":"E"},
                         {"key":"custom_ok","label":"F"}])")
        << QStringList{"custom_ok:text:260"};
    // A 33-character tail is rejected. The 32-character one is second in the input, so it gets
    // 220.
    QTest::newRow("32 characters after the prefix accepted, 33 rejected")
        << (R"([{"key":"custom_)" + repeat("a", 33) + R"(","label":"A"},{"key":"custom_)" + repeat("b", 32) +
            R"(","label":"B"}])")
               .toUtf8()
        << QStringList{"custom_" + repeat("b", 32) + ":text:220"};
    // Keys are compared after lowering, so CUSTOM_A repeats custom_a and is dropped.
    QTest::newRow("second entry with the same key dropped")
        << QByteArray(R"([{"key":"custom_a","label":"A","type":"date"},{"key":"CUSTOM_A","label":"B"}])")
        << QStringList{"custom_a:date:210"};
    // The blank-label entry is skipped but still uses position 1, so the next entry gets 220. The
    // key of the skipped entry stays free.
    QTest::newRow("empty label skipped")
        << QByteArray(R"([{"key":"custom_a","label":"  "},{"key":"custom_a","label":"A"}])")
        << QStringList{"custom_a:text:220"};
    // Two skipped entries still count, so custom_c at position 3 gets 230. Text "15" reads as
    // order 15, and "x" falls back to position 5, giving 250.
    QTest::newRow("third entry gets 230 after two skipped")
        << QByteArray(R"([1,{"key":"bad","label":"x"},{"key":"custom_c","label":"C"},
                         {"key":"custom_d","label":"D","order":"15"},{"key":"custom_e","label":"E","order":"x"}])")
        << QStringList{"custom_c:text:230", "custom_d:text:15", "custom_e:text:250"};
    // Types are trimmed and lowered. postal and folder aren't allowed for custom fields and become
    // text, as do unknown and null types.
    QTest::newRow("types: postal and folder become text, capitals lowered") << QByteArray(
               R"([{"key":"custom_a","label":"A","type":"postal"},{"key":"custom_b","label":"B","type":"folder"},
                         {"key":"custom_c","label":"C","type":"CHECKBOX"},{"key":"custom_d","label":"D","type":" Url "},
                         {"key":"custom_e","label":"E","type":"colour"},{"key":"custom_f","label":"F","type":null},
                         {"key":"custom_g","label":"G","type":"select"}])")
        << QStringList{"custom_a:text:210", "custom_b:text:220", "custom_c:checkbox:230", "custom_d:url:240",
                       "custom_e:text:250", "custom_f:text:260", "custom_g:select:270"};
    // Builds 21 entries: an invalid one first, then custom_f2 to custom_f21.
    QStringList entries;
    QStringList accepted;
    entries << R"({"key":"bad"})";
    for (int i = 2; i <= 21; ++i) {
        entries << QStringLiteral(R"({"key":"custom_f%1","label":"F%1"})").arg(i);
        // Only the first 20 input entries are examined. custom_f21 is the 21st and is ignored even
        // though one entry before it was rejected, so 19 are accepted.
        if (i <= 20) accepted << QStringLiteral("custom_f%1:text:%2").arg(i).arg(200 + 10 * i);
    }
    QTest::newRow("21st entry ignored even after skips")
        << ("[" + entries.join(',') + "]").toUtf8() << accepted;
}
// clang-format on

void TestConfigSanitizer::custom_fields() {
    QFETCH(QByteArray, custom_fields);
    QFETCH(QStringList, expected);
    ConfigDoc raw = ConfigDoc::object();
    raw["custom_fields"] = J(custom_fields);
    const ConfigDoc c = sanitize_config(raw);
    QStringList got;
    for (const ConfigDoc& f : c["custom_fields"]) {
        // Each accepted entry is summarised as key:type:order, to compare with the row.
        got << QStringLiteral("%1:%2:%3")
                   .arg(QString::fromStdString(f["key"].get<std::string>()),
                        QString::fromStdString(f["type"].get<std::string>()))
                   .arg(f["order"].get<qint64>());
    }
    QCOMPARE(got, expected);
    check_invariants(c);
}

void TestConfigSanitizer::custom_field_entry_in_member_order() {
    // Input members come in scrambled order with an extra "note". The options text splits like a
    // choice list and drops the repeated 松.
    const ConfigDoc c = sanitize_config(J(R"({"custom_fields":[
        {"order":5,"options":"松、竹,梅\n松","list":1,"visible":null,"type":"SELECT","label":" 等級 ","key":"custom_rank","note":"x"},
        {"key":"custom_many","label":")" + repeat("長", 61).toUtf8() +
                                          R"(","options":)" + QByteArray("[") +
                                          [] {
                                              QStringList o;
                                              for (int i = 0; i < 41; ++i)
                                                  o << QStringLiteral("\"o%1\"").arg(i);
                                              return o.join(',').toUtf8();
                                          }() +
                                          R"(]}]})"));
    // Output members follow a fixed order. The extra "note" is dropped, visible null reads false,
    // list 1 reads true and the type is lowered.
    QCOMPARE(
        c["custom_fields"][0].dump(),
        J(R"({"key":"custom_rank","label":"等級","type":"select","visible":false,"required":false,"list":true,
                  "options":["松","竹","梅"],"order":5})")
            .dump());
    // The second entry has its 61-character label cut to 60 and its 41 options cut to 40 (o0 to
    // o39). An absent visible becomes true, and its order is 220 from position 2.
    const ConfigDoc& many = c["custom_fields"][1];
    QCOMPARE(QString::fromStdString(many["label"].get<std::string>()), repeat("長", 60));
    QCOMPARE(many["options"].size(), size_t(40));
    QCOMPARE(many["options"][39], ConfigDoc("o39"));
    QCOMPARE(many["visible"], ConfigDoc(true));
    QCOMPARE(many["order"], ConfigDoc(220));
}

void TestConfigSanitizer::name_listed_when_pushed_out() {
    // A name that is not a list field is never among the list columns, so it always becomes one.
    const ConfigDoc other_columns =
        sanitize_config(J(R"({"fields":{"name":{"list":false},"course":{"list":true}}})"));
    // name is forced back into the list, and it is the second column after customer_type.
    QCOMPARE(other_columns["fields"]["name"]["list"], ConfigDoc(true));
    QCOMPARE(list_fields(other_columns)[1]["key"], ConfigDoc("name"));
    // Six custom list fields sorting before every standard field push name out of the columns;
    // its flag is still set, so it comes back once one of them is hidden.
    ConfigDoc raw = J(R"({"fields":{"name":{"list":false}}})");
    raw["custom_fields"] = ConfigDoc::array();
    // Custom orders 1 to 6 all sort before customer_type at 10.
    for (int i = 1; i <= 6; ++i) {
        raw["custom_fields"].push_back(
            {{"key", "custom_c" + std::to_string(i)}, {"label", "C"}, {"list", true}, {"order", i}});
    }
    ConfigDoc c = sanitize_config(raw);
    QCOMPARE(c["fields"]["name"]["list"], ConfigDoc(true));
    // All six columns are custom fields, ending with custom_c6.
    QCOMPARE(list_fields(c).back()["key"], ConfigDoc("custom_c6"));
    // The sanitised document is edited directly; list_fields reads it as it is, without sanitising
    // again.
    c["custom_fields"][0]["visible"] = false;
    c["custom_fields"][1]["list"] = false;
    QCOMPARE(list_fields(c).back()["key"], ConfigDoc("name"));  // after c3..c6 and customer_type
}

void TestConfigSanitizer::deeply_malformed_document() {
    // The 2000-level nesting is used both as a label value and inside an unknown member.
    QByteArray deep;
    for (int i = 0; i < 2000; ++i)
        deep += '[';
    for (int i = 0; i < 2000; ++i)
        deep += ']';
    const ConfigDoc raw = J(R"({"config_version":{},"profile_photo_count":[4],"customer_types":{"a":1},
        "status_options":[[],{},null,true],"fields":[1,2],"custom_fields":[null,[],"custom_a",{"key":{"k":1},"label":"x"},
        {"key":"custom_deep","label":)" +
                            deep + R"(,"options":{"a":"b"},"order":[1]}],
        "features":"all","history_section_labels":[],"history_labels":{"contacts":"x","lessons":{"date":{"a":[1]}}},
        "extra":{"nested":)" +
                            deep + "}}");
    const ConfigDoc c = sanitize_config(raw);
    check_invariants(c);
    // An object version, a list photo count and an object customer_types all fall back to the
    // defaults.
    QCOMPARE(c["config_version"], ConfigDoc(1));
    QCOMPARE(c["profile_photo_count"], ConfigDoc(4));
    QCOMPARE(c["customer_types"], DEFAULT_CONFIG()["customer_types"]);
    // Of [[], {}, null, true] only true has non-empty text, so it becomes the single status
    // "true".
    QCOMPARE(c["status_options"], J(R"(["true"])"));
    // A fields member given as a list is ignored, leaving every standard entry at its default.
    QCOMPARE(c["fields"], STANDARD_FIELD_META());
    // null, [], text and an entry whose key is a mapping are all rejected, leaving only
    // custom_deep.
    QCOMPARE(c["custom_fields"].size(), size_t(1));
    QCOMPARE(c["custom_fields"][0]["key"], ConfigDoc("custom_deep"));
    // A label given as a nested list reads as its compact JSON, cut to 60 characters, which gives
    // sixty '['.
    QCOMPARE(c["custom_fields"][0]["label"], ConfigDoc(deep.left(60).toStdString()));
    // Options given as a mapping give no options. The list order [1] doesn't read, so the entry
    // falls back to position 5, giving 250.
    QCOMPARE(c["custom_fields"][0]["options"], ConfigDoc::array());
    QCOMPARE(c["custom_fields"][0]["order"], ConfigDoc(250));
    // A column label given as a mapping becomes its compact JSON text.
    QCOMPARE(c["history_labels"]["lessons"]["date"], ConfigDoc(R"({"a":[1]})"));
    // The deeply nested unknown member is dropped.
    QVERIFY(!c.contains("extra"));
}

void TestConfigSanitizer::random_documents_keep_invariants() {
    // A fixed seed makes every run test the same 400 documents.
    QRandomGenerator rng(20260826);
    for (int round = 0; round < 400; ++round) {
        ConfigDoc raw = random_value(rng, 0);
        if (round % 2 == 0) {
            // Half the rounds start from a mapping so that the member rules are exercised.
            ConfigDoc object = ConfigDoc::object();
            for (const char* member : {"config_version", "customer_types", "fields", "custom_fields",
                                       "features", "history_labels", "profile_photo_count"})
                if (rng.bounded(2)) object[member] = random_value(rng, 1);
            raw = object;
        }
        const ConfigDoc c = sanitize_config(raw);
        check_invariants(c);
        // check_invariants stops at its first failure, but this loop would go on. The loop stops
        // here instead and prints the input that failed.
        if (QTest::currentTestFailed()) {
            qWarning("raw: %s", raw.dump().c_str());
            return;
        }
        // Sanitising is idempotent: an active document passes through unchanged.
        QCOMPARE(sanitize_config(c).dump(), c.dump());
    }
}

QTEST_MAIN(TestConfigSanitizer)
#include "tst_config_sanitizer.moc"
