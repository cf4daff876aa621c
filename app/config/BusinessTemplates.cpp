/*
 * Builds the configuration documents for the business templates and answers lookups of their
 * names, descriptions and documents. Each template is written as a set of changes to the default
 * document. build applies those changes and then passes the result through sanitize_config, so a
 * template document obeys the same rules as any loaded configuration. built_templates runs build
 * once per entry, keyed by id, and business_template_config hands out copies from that map. Name
 * and description lookups go through BUSINESS_TEMPLATE_INFO instead, and both kinds of lookup fall
 * back to the general template for an unknown id.
 */
#include "config/BusinessTemplates.h"

#include "config/ConfigSanitizer.h"

#include <map>
#include <string>

namespace kelvora {

namespace {

// Id of the fallback template. business_template_config looks it up with at(), so it must match
// the id of an entry in template_changes.
const QString kGeneral = QStringLiteral("general");

using Strings = std::vector<std::string>;

// One edit to a standard field's entry, applied by build in list order. The brace lists in
// template_changes fill key, label, list, hidden and required by position, so {"company", nullptr,
// false, true} hides company, and {"company", label, true, false, true} lists it and requires it.
struct FieldChange {
    std::string key;
    const char* label = nullptr;  // nullptr keeps the default
    bool list = false;            // sets the list flag
    bool hidden = false;          // clears visible and list
    bool required = false;        // sets the required flag
};

// A custom field appended by build, which also sets visible to true, required to false and options
// to an empty list. The orders 180 and 190 place these after every standard field, whose orders
// run up to 170.
struct CustomField {
    const char* key;
    const char* label;
    const char* type;
    bool list;
    int order;
};

// Everything one template changes. The two choice lists replace the defaults wholesale, while
// fields and contacts edit entries key by key. section_names and lessons are positional and are
// matched by index to fixed key lists in build, so they hold at most three and four names
// respectively.
struct TemplateChanges {
    const char* id;
    Strings customer_types;
    Strings status_options;
    std::vector<FieldChange> fields;
    std::vector<CustomField> custom_fields;
    Strings section_names;                        // contacts, lessons, payments
    std::map<std::string, const char*> contacts;  // column → label
    Strings lessons;                              // date, subject, progress, next
};

// A function-local static, so the table is built once and shared by every call.
const std::vector<TemplateChanges>& template_changes() {
    static const std::vector<TemplateChanges> changes = {
        {"general",
         {"個人", "法人", "個人事業", "その他"},
         {"見込み", "対応中", "継続", "完了", "休止"},
         {{"join_date", "初回取引日"},
          {"course", "依頼内容"},
          {"company", nullptr, true},
          {"customer_type", nullptr, true},
          {"phone_mobile", "電話番号", true},
          {"status", nullptr, true}},
         {},
         {"対応履歴", "利用・作業履歴", "入出金履歴"},
         {{"date", "対応日"}, {"summary", "対応内容"}},
         {"利用・作業日", "内容", "進捗", "次回予定"}},
        {"school",
         {"受講生", "体験", "法人", "その他"},
         {"受講中", "継続", "休会", "退会", "完了"},
         {{"company", "学校・勤務先"},
          {"join_date", "入会日"},
          {"course", "受講コース", true},
          {"next_contact_date", "次回予定日"}},
         {{"custom_grade", "学年・所属", "text", false, 180}},
         {"連絡履歴", "受講履歴", "入出金履歴"},
         {},
         {"受講日", "学習内容", "進捗", "次回予定"}},
        {"salon",
         {"新規", "一般", "会員", "その他"},
         {"継続", "新規", "休止", "失客"},
         {{"company", nullptr, false, true},
          {"phone_home", nullptr, false, true},
          {"join_date", "初回来店日"},
          {"course", "主な施術・サービス", true},
          {"next_contact_date", "次回来店予定日", true},
          {"next_contact_note", "次回予定内容"},
          {"work_folder", "お客様資料フォルダー"}},
         {{"custom_staff", "担当者", "text", true, 180},
          {"custom_preference", "ご要望・注意事項", "multiline", false, 190}},
         {"連絡履歴", "来店・施術履歴", "入出金履歴"},
         {},
         {"来店日", "施術・サービス", "担当・内容", "次回予定"}},
        {"construction",
         {"個人", "法人", "管理会社", "その他"},
         {"見積中", "受注", "作業中", "完了", "保留"},
         {{"join_date", "初回依頼日"},
          {"course", "依頼内容", true},
          {"next_contact_date", "次回作業・連絡日"},
          {"work_folder", "案件・現場フォルダー"},
          {"company", nullptr, true}},
         {{"custom_site_address", "現場住所", "text", false, 180},
          {"custom_case_no", "案件番号", "text", true, 190}},
         {"対応履歴", "作業履歴", "入出金履歴"},
         {},
         {"作業日", "作業内容", "進捗", "次回作業"}},
        {"corporate_sales",
         {"法人", "個人事業", "その他"},
         {"見込み", "商談中", "提案中", "受注", "失注", "継続"},
         {{"name", "担当者名", true},
          {"company", "会社名", true, false, true},
          {"join_date", "初回接触日"},
          {"course", "商談・案件内容", true},
          {"next_contact_date", "次回連絡日", true},
          {"next_contact_note", "次回連絡内容"}},
         {{"custom_department", "部署・役職", "text", false, 180}},
         {"商談・対応履歴", "案件履歴", "入出金履歴"},
         {{"date", "対応日"}, {"summary", "商談・対応内容"}},
         {"案件日", "案件内容", "進捗", "次回予定"}},
    };
    return changes;
}

// Starts from a fresh copy of the defaults. profile_photo_count is set to 1, so every template
// starts with one profile photo instead of the default four.
ConfigDoc build(const TemplateChanges& changes) {
    ConfigDoc config = DEFAULT_CONFIG();
    config["config_version"] = 1;
    config["profile_photo_count"] = 1;
    config["customer_types"] = changes.customer_types;
    config["status_options"] = changes.status_options;
    for (const FieldChange& change : changes.fields) {
        // operator[] would create an entry for an unknown key, but sanitize_config only reads keys
        // already in the default field table, so such an entry would be dropped. Every key used
        // here exists there.
        ConfigDoc& field = config["fields"][change.key];
        if (change.label) field["label"] = change.label;
        if (change.list) field["list"] = true;
        if (change.required) field["required"] = true;
        // This is applied after the list flag, so hiding always wins. For example, salon's company
        // entry ends with both visible and list set to false.
        if (change.hidden) {
            field["visible"] = false;
            field["list"] = false;
        }
    }
    // sanitize_config re-checks each entry later, so keys must start with custom_ and the type
    // must be an allowed one, or the entry is dropped or retyped.
    for (const CustomField& custom : changes.custom_fields) {
        config["custom_fields"].push_back(ConfigDoc{{"key", custom.key},
                                                    {"label", custom.label},
                                                    {"type", custom.type},
                                                    {"visible", true},
                                                    {"required", false},
                                                    {"list", custom.list},
                                                    {"options", ConfigDoc::array()},
                                                    {"order", custom.order}});
    }
    const char* sections[] = {"contacts", "lessons", "payments"};
    // section_names[i] goes to sections[i], so general's three names land on contacts, lessons and
    // payments in that order.
    for (size_t i = 0; i < changes.section_names.size(); ++i)
        config["history_section_labels"][sections[i]] = changes.section_names[i];
    // Only the named columns change. The type and memo columns keep their default labels, and so
    // does every column when contacts is empty.
    for (const auto& [column, label] : changes.contacts)
        config["history_labels"]["contacts"][column] = label;
    const char* lesson_columns[] = {"date", "subject", "progress", "next"};
    // The memo column of lessons is not covered and keeps its default label.
    for (size_t i = 0; i < changes.lessons.size(); ++i)
        config["history_labels"]["lessons"][lesson_columns[i]] = changes.lessons[i];
    // Sanitising turns the result into an ordinary configuration. Among other things, name is
    // forced to be visible and required, and custom fields are validated.
    return sanitize_config(config);
}

const std::map<QString, ConfigDoc>& built_templates() {
    // Built once, on first use; thread-safe initialisation of a function-local static.
    static const std::map<QString, ConfigDoc> templates = [] {
        std::map<QString, ConfigDoc> out;
        for (const TemplateChanges& changes : template_changes())
            out[QString::fromUtf8(changes.id)] = build(changes);
        return out;
    }();
    return templates;
}

// A linear search by exact id, with no trimming, unlike business_template_config. An empty or
// unknown id returns the first entry.
const BusinessTemplateInfo& info(const QString& id) {
    const auto& all = BUSINESS_TEMPLATE_INFO();
    for (const BusinessTemplateInfo& entry : all) {
        if (entry.id == id) return entry;
    }
    return all.front();
}

}  // namespace

// Chooser order. The first entry must stay general, because info falls back to front().
const std::vector<BusinessTemplateInfo>& BUSINESS_TEMPLATE_INFO() {
    static const std::vector<BusinessTemplateInfo> templates = {
        {kGeneral, QStringLiteral("標準・一般企業"),
         QStringLiteral("一般的な顧客・取引先管理。会社・連絡先・対応履歴・入出金を中心に確認できます。")},
        {QStringLiteral("school"), QStringLiteral("教室・スクール"),
         QStringLiteral("受講生、コース、入会日、受講履歴、入金などを管理する構成です。")},
        {QStringLiteral("salon"), QStringLiteral("美容室・サロン"),
         QStringLiteral("来店履歴、施術・サービス、担当者、次回来店予定などを確認しやすい構成です。")},
        {QStringLiteral("construction"), QStringLiteral("施工・修理"),
         QStringLiteral("依頼内容、現場住所、作業履歴、写真・資料、入出金を管理する構成です。")},
        {QStringLiteral("corporate_sales"), QStringLiteral("法人営業"),
         QStringLiteral("会社・担当者、商談内容、対応履歴、次回連絡日などを中心にした構成です。")},
    };
    return templates;
}

// Ids in the same order as BUSINESS_TEMPLATE_INFO.
QStringList business_template_ids() {
    QStringList ids;
    for (const BusinessTemplateInfo& entry : BUSINESS_TEMPLATE_INFO())
        ids << entry.id;
    return ids;
}

QString business_template_name(const QString& id) {
    return info(id).name;
}

QString business_template_description(const QString& id) {
    return info(id).description;
}

ConfigDoc business_template_config(const QString& id) {
    const auto& templates = built_templates();
    // Trimming means " salon " finds salon here, although business_template_name with the same
    // text would fall back to general.
    const auto it = templates.find(id.trimmed());
    // Returns by value, so the caller edits its own copy and the stored document stays unchanged
    // for later calls.
    return it == templates.end() ? templates.at(kGeneral) : it->second;
}

}  // namespace kelvora
