/*
 * Tests the business templates: each id from business_template_ids has a name, a description and a
 * full config document. That document is the defaults with some field entries changed and some
 * custom fields added. The data-driven templates test rebuilds each expected document by merging
 * the row's field changes over STANDARD_FIELD_META and expanding compact custom-field rows. It
 * then checks the history labels and list columns, and that sanitize_config leaves the template
 * unchanged. Other tests pin how ids are looked up and that each call returns a separate copy.
 */
#include "config/BusinessTemplates.h"
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"

#include "ConfigText.h"

#include <QtTest>

using namespace kelvora;

namespace {

using test::J;

// Reads each definition's key as text, in the order given, so a set of columns can be compared as
// a plain string list.
QStringList keys_of(const std::vector<ConfigDoc>& fields) {
    QStringList keys;
    for (const ConfigDoc& f : fields)
        keys << QString::fromStdString(f["key"].get<std::string>());
    return keys;
}

}  // namespace

// Each private slot runs as one QtTest case, and a *_data slot supplies the rows for the slot of
// the same name without the suffix.
class TestBusinessTemplates : public QObject {
    Q_OBJECT

  private slots:
    void ids_names_and_descriptions();
    void templates_data();
    void templates();
    void salon_hides_company_and_home_phone();
    void id_lookup_data();
    void id_lookup();
    void callers_get_copies();
};

// The names are collected in id order, so a name out of place shows up as a list mismatch rather
// than a missing entry.
void TestBusinessTemplates::ids_names_and_descriptions() {
    QCOMPARE(business_template_ids(),
             QStringList({"general", "school", "salon", "construction", "corporate_sales"}));
    QStringList names;
    for (const QString& id : business_template_ids())
        names << business_template_name(id);
    QCOMPARE(names,
             QStringList({"標準・一般企業", "教室・スクール", "美容室・サロン", "施工・修理", "法人営業"}));
    QCOMPARE(business_template_description("salon"),
             QStringLiteral("来店履歴、施術・サービス、担当者、次回来店予定などを確認しやすい構成です。"));
    QCOMPARE(business_template_description("corporate_sales"),
             QStringLiteral("会社・担当者、商談内容、対応履歴、次回連絡日などを中心にした構成です。"));
    // An empty or unknown id gets the general template's name and description, not empty text.
    QCOMPARE(business_template_name(""), QStringLiteral("標準・一般企業"));
    QCOMPARE(business_template_name("shop"), QStringLiteral("標準・一般企業"));
    QCOMPARE(
        business_template_description("shop"),
        QStringLiteral("一般的な顧客・取引先管理。会社・連絡先・対応履歴・入出金を中心に確認できます。"));
}

// clang-format off
void TestBusinessTemplates::templates_data() {
    // Each row describes one template; the JSON columns are stored as raw bytes and parsed with J
    // inside the test, so rows can be written as literals.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("choices");        // [customer_types, status_options]
    QTest::addColumn<QByteArray>("field_changes");  // merged over STANDARD_FIELD_META
    QTest::addColumn<QByteArray>("custom_fields");  // [[key, label, type, list, order], ...]
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QByteArray>("contacts");
    QTest::addColumn<QStringList>("lessons");  // date, subject, progress, next
    QTest::addColumn<QStringList>("columns");

    QTest::newRow("general") << "general"
        << QByteArray(R"([["個人","法人","個人事業","その他"],["見込み","対応中","継続","完了","休止"]])") << QByteArray(
               R"({"join_date":{"label":"初回取引日"},"course":{"label":"依頼内容"},"company":{"list":true},
                         "customer_type":{"list":true},"phone_mobile":{"label":"電話番号","list":true},"status":{"list":true}})")
        << QByteArray("[]") << QStringList{"対応履歴", "利用・作業履歴", "入出金履歴"}
        << QByteArray(R"({"date":"対応日","type":"方法","summary":"対応内容","memo":"メモ"})")
        << QStringList{"利用・作業日", "内容", "進捗", "次回予定"}
        << QStringList{"customer_type", "name", "company", "phone_mobile", "course", "status"};
    QTest::newRow("school") << "school"
        << QByteArray(R"([["受講生","体験","法人","その他"],["受講中","継続","休会","退会","完了"]])")
        << QByteArray(R"({"company":{"label":"学校・勤務先"},"join_date":{"label":"入会日"},
                         "course":{"label":"受講コース","list":true},"next_contact_date":{"label":"次回予定日"}})")
        << QByteArray(R"([["custom_grade","学年・所属","text",false,180]])")
        << QStringList{"連絡履歴", "受講履歴", "入出金履歴"}
        << QByteArray(R"({"date":"連絡日","type":"方法","summary":"内容","memo":"メモ"})")
        << QStringList{"受講日", "学習内容", "進捗", "次回予定"}
        << QStringList{"customer_type", "name", "phone_mobile", "course", "status"};
    // Salon hides and unlists both company and phone_home, and adds custom_staff as a listed
    // custom field, yet its expected columns hold only standard keys.
    QTest::newRow("salon") << "salon" << QByteArray(R"([["新規","一般","会員","その他"],["継続","新規","休止","失客"]])")
        << QByteArray(
               R"({"company":{"visible":false,"list":false},"phone_home":{"visible":false,"list":false},
                         "join_date":{"label":"初回来店日"},"course":{"label":"主な施術・サービス","list":true},
                         "next_contact_date":{"label":"次回来店予定日","list":true},"next_contact_note":{"label":"次回予定内容"},
                         "work_folder":{"label":"お客様資料フォルダー"}})")
        << QByteArray(
               R"([["custom_staff","担当者","text",true,180],["custom_preference","ご要望・注意事項","multiline",false,190]])")
        << QStringList{"連絡履歴", "来店・施術履歴", "入出金履歴"}
        << QByteArray(R"({"date":"連絡日","type":"方法","summary":"内容","memo":"メモ"})")
        << QStringList{"来店日", "施術・サービス", "担当・内容", "次回予定"}
        << QStringList{"customer_type", "name", "phone_mobile", "course", "status", "next_contact_date"};
    QTest::newRow("construction") << "construction"
        << QByteArray(R"([["個人","法人","管理会社","その他"],["見積中","受注","作業中","完了","保留"]])")
        << QByteArray(R"({"join_date":{"label":"初回依頼日"},"course":{"label":"依頼内容","list":true},
                         "next_contact_date":{"label":"次回作業・連絡日"},"work_folder":{"label":"案件・現場フォルダー"},
                         "company":{"list":true}})")
        << QByteArray(
               R"([["custom_site_address","現場住所","text",false,180],["custom_case_no","案件番号","text",true,190]])")
        << QStringList{"対応履歴", "作業履歴", "入出金履歴"}
        << QByteArray(R"({"date":"連絡日","type":"方法","summary":"内容","memo":"メモ"})")
        << QStringList{"作業日", "作業内容", "進捗", "次回作業"}
        << QStringList{"customer_type", "name", "company", "phone_mobile", "course", "status"};
    // Corporate sales is the only row that makes a standard field required (company) and relabels
    // name.
    QTest::newRow("corporate_sales") << "corporate_sales"
        << QByteArray(R"([["法人","個人事業","その他"],["見込み","商談中","提案中","受注","失注","継続"]])") << QByteArray(
               R"({"name":{"label":"担当者名","list":true},"company":{"label":"会社名","list":true,"required":true},
                         "join_date":{"label":"初回接触日"},"course":{"label":"商談・案件内容","list":true},
                         "next_contact_date":{"label":"次回連絡日","list":true},"next_contact_note":{"label":"次回連絡内容"}})")
        << QByteArray(R"([["custom_department","部署・役職","text",false,180]])")
        << QStringList{"商談・対応履歴", "案件履歴", "入出金履歴"}
        << QByteArray(R"({"date":"対応日","type":"方法","summary":"商談・対応内容","memo":"メモ"})")
        << QStringList{"案件日", "案件内容", "進捗", "次回予定"}
        << QStringList{"customer_type", "name", "company", "phone_mobile", "course", "status"};
}
// clang-format on

void TestBusinessTemplates::templates() {
    QFETCH(QString, id);
    QFETCH(QByteArray, choices);
    QFETCH(QByteArray, field_changes);
    QFETCH(QByteArray, custom_fields);
    QFETCH(QStringList, sections);
    QFETCH(QByteArray, contacts);
    QFETCH(QStringList, lessons);
    QFETCH(QStringList, columns);
    // All checks below read this one document built for the row's id.
    const ConfigDoc c = business_template_config(id);

    QCOMPARE(c["config_version"], ConfigDoc(1));
    QCOMPARE(c["profile_photo_count"], ConfigDoc(1));
    // The choices column is a two-item array: item 0 holds the customer types and item 1 holds the
    // status options.
    QCOMPARE(c["customer_types"], J(choices)[0]);
    QCOMPARE(c["status_options"], J(choices)[1]);

    // Every standard field not named keeps its default entry exactly.
    ConfigDoc expected_fields = STANDARD_FIELD_META();
    // update merges only the members a row names over the default entry, so a change of {"label":
    // X} replaces the label and keeps type, order and flags.
    const ConfigDoc changes = J(field_changes);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        expected_fields[it.key()].update(*it);
    // Dumps are compared rather than documents, so member order must match as well as content.
    QCOMPARE(c["fields"].dump(), expected_fields.dump());

    ConfigDoc expected_custom = ConfigDoc::array();
    // Each compact row [key, label, type, list, order] becomes a full entry with visible true,
    // required false and no options. For example, school's custom_grade row gives list false and
    // order 180.
    for (const ConfigDoc& f : J(custom_fields)) {
        expected_custom.push_back({{"key", f[0]},
                                   {"label", f[1]},
                                   {"type", f[2]},
                                   {"visible", true},
                                   {"required", false},
                                   {"list", f[3]},
                                   {"options", ConfigDoc::array()},
                                   {"order", f[4]}});
    }
    QCOMPARE(c["custom_fields"].dump(), expected_custom.dump());

    // Every feature in DEFAULT_FEATURES must be on in every template; the feature name is the
    // failure message.
    const ConfigDoc features = DEFAULT_FEATURES();
    for (const auto& [feature, enabled] : features.items()) {
        QVERIFY2(feature_enabled(c, QString::fromStdString(feature)), feature.c_str());
    }
    // The three section labels are compared in contacts, lessons, payments order against the row's
    // list.
    QCOMPARE(QStringList({history_section_label(c, "contacts"), history_section_label(c, "lessons"),
                          history_section_label(c, "payments")}),
             sections);
    QCOMPARE(history_labels(c, "contacts").dump(), J(contacts).dump());
    // Lesson labels are checked through their four named columns; memo is checked on its own
    // because every row expects the same value.
    const ConfigDoc lesson_labels = history_labels(c, "lessons");
    QCOMPARE(QStringList({QString::fromStdString(lesson_labels["date"].get<std::string>()),
                          QString::fromStdString(lesson_labels["subject"].get<std::string>()),
                          QString::fromStdString(lesson_labels["progress"].get<std::string>()),
                          QString::fromStdString(lesson_labels["next"].get<std::string>())}),
             lessons);
    QCOMPARE(lesson_labels["memo"], ConfigDoc("メモ"));
    // No template changes the payment column labels, so they must equal the defaults.
    QCOMPARE(history_labels(c, "payments").dump(), DEFAULT_HISTORY_LABELS()["payments"].dump());

    // list_fields decides the table columns, and the row fixes both which keys appear and their
    // order.
    QCOMPARE(keys_of(list_fields(c)), columns);
    // A template is an active document already: sanitising it changes nothing.
    QCOMPARE(sanitize_config(c).dump(), c.dump());
}

// field_map leaves out hidden fields, so the two fields salon hides must be absent while
// phone_mobile stays.
void TestBusinessTemplates::salon_hides_company_and_home_phone() {
    const ConfigDoc salon = business_template_config("salon");
    const ConfigDoc map = field_map(salon);
    QVERIFY(!map.contains("company"));
    QVERIFY(!map.contains("phone_home"));
    QVERIFY(map.contains("phone_mobile"));
    // The seventh list field exists but is not a column.
    QVERIFY(map["custom_staff"]["list"].get<bool>());
    // Salon lists customer_type (10), name (20), phone_mobile (80), course (120), status (130) and
    // next_contact_date (140). custom_staff at order 180 would be a seventh column, and only six
    // are kept.
    QVERIFY(!keys_of(list_fields(salon)).contains("custom_staff"));
    // General keeps company visible, so its absence above comes from the salon template, not from
    // field_map.
    QVERIFY(field_map(business_template_config("general")).contains("company"));
}

// clang-format off
void TestBusinessTemplates::id_lookup_data() {
    // Each row gives an id whose document must equal, dump for dump, the one built for same_as.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("same_as");
    QTest::newRow("stripped") << "  salon \t" << "salon";
    QTest::newRow("empty") << "" << "general";
    QTest::newRow("unknown") << "shop" << "general";
    // Lookup is case-sensitive: "Salon" is an unknown id and falls back to general.
    QTest::newRow("case matters") << "Salon" << "general";
}
// clang-format on

void TestBusinessTemplates::id_lookup() {
    QFETCH(QString, id);
    QFETCH(QString, same_as);
    QCOMPARE(business_template_config(id).dump(), business_template_config(same_as).dump());
}

// Editing a returned document must not reach later calls: the second call still has the default
// name label and school's single custom field.
void TestBusinessTemplates::callers_get_copies() {
    ConfigDoc first = business_template_config("school");
    first["fields"]["name"]["label"] = "changed";
    first["custom_fields"].clear();
    const ConfigDoc second = business_template_config("school");
    QCOMPARE(second["fields"]["name"]["label"], ConfigDoc("氏名・顧客名"));
    QCOMPARE(second["custom_fields"].size(), size_t(1));
    // Templates set the photo count to 1, while DEFAULT_CONFIG must still report 4, so building a
    // template must not alter the defaults.
    QCOMPARE(DEFAULT_CONFIG()["profile_photo_count"], ConfigDoc(4));
}

QTEST_MAIN(TestBusinessTemplates)
#include "tst_business_templates.moc"
