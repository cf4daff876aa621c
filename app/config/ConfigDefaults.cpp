/*
 * Holds the built-in default configuration and hands out copies of it. Each part (standard fields,
 * features, section and column labels, choice lists) lives in a function-local static that is
 * built once. default_config assembles the whole document from those parts, and the upper-case
 * functions return by value so that callers edit copies. sanitize_config starts from
 * DEFAULT_CONFIG and keeps only keys found here, so this table decides which fields, features and
 * history columns any configuration can carry.
 */
#include "config/ConfigDefaults.h"

namespace kelvora {

namespace {

// Builds one standard field entry, and every standard field starts visible. Because ConfigDoc
// keeps insertion order, this key order is the order seen when the document is written out.
ConfigDoc field(const char* label, const char* type, int order, bool list = false, bool required = false) {
    return ConfigDoc{{"label", label},  {"type", type},         {"order", order},
                     {"visible", true}, {"required", required}, {"list", list}};
}

// Orders step by 10 from 10 to 170, leaving gaps for edited orders. Custom fields default to 200
// and above in the sanitiser, so they sort after these. Only name is required by default, and five
// fields are listed.
const ConfigDoc& standard_field_meta() {
    static const ConfigDoc meta = {
        {"customer_type", field("顧客区分", "select", 10, true)},
        {"name", field("氏名・顧客名", "text", 20, true, true)},
        {"kana", field("ふりがな", "text", 30)},
        {"company", field("会社・屋号", "text", 40)},
        {"postal_code", field("郵便番号", "postal", 50)},
        {"address", field("住所", "text", 60)},
        {"phone_home", field("電話番号（自宅）", "phone", 70)},
        {"phone_mobile", field("電話番号（携帯）", "phone", 80, true)},
        {"email", field("メール", "email", 90)},
        {"birthdate", field("生年月日", "date", 100)},
        {"join_date", field("入会日／初回取引日", "date", 110)},
        {"course", field("受講コース・依頼内容", "text", 120, true)},
        {"status", field("状態", "select", 130, true)},
        {"next_contact_date", field("次回連絡日", "date", 140)},
        {"next_contact_note", field("次回連絡内容", "text", 150)},
        {"work_folder", field("作成物フォルダー", "folder", 160)},
        {"memo", field("備考", "multiline", 170)},
    };
    return meta;
}

// Switches read by feature_enabled. sanitize_config turns work_folder off whenever the work_folder
// field is hidden.
const ConfigDoc& default_features() {
    static const ConfigDoc features = {
        {"profile_photo", true}, {"contacts", true},     {"lessons", true},    {"payments", true},
        {"images", true},        {"excel_import", true}, {"csv_export", true}, {"work_folder", true},
    };
    return features;
}

const ConfigDoc& default_section_labels() {
    static const ConfigDoc labels = {
        {"contacts", "連絡履歴"}, {"lessons", "受講履歴"}, {"payments", "入出金履歴"}};
    return labels;
}

// Column keys per history section, in display order. history_labels and the sanitiser accept
// labels only for the keys listed here, so adding a column needs an entry in this table.
const ConfigDoc& default_history_labels() {
    static const ConfigDoc labels = {
        {"contacts", {{"date", "連絡日"}, {"type", "方法"}, {"summary", "内容"}, {"memo", "メモ"}}},
        {"lessons",
         {{"date", "受講日"},
          {"subject", "学習内容"},
          {"progress", "進捗"},
          {"next", "次回予定"},
          {"memo", "メモ"}}},
        {"payments",
         {{"date", "入出金日"},
          {"direction", "種別"},
          {"amount", "金額"},
          {"category", "区分"},
          {"method", "支払方法"},
          {"memo", "メモ"}}},
    };
    return labels;
}

const ConfigDoc& default_customer_types() {
    static const ConfigDoc types =
        ConfigDoc::array({"受講生", "ホームページ制作", "チラシ・印刷物", "PCサポート", "その他"});
    return types;
}

const ConfigDoc& default_status_options() {
    static const ConfigDoc options =
        ConfigDoc::array({"継続", "受講中", "制作中", "完了", "休会", "休止", "退会"});
    return options;
}

// A profile_photo_count of 4 is also the upper bound the sanitiser clamps to and its value when
// the count is missing. custom_fields starts empty.
const ConfigDoc& default_config() {
    static const ConfigDoc config = {
        {"config_version", 1},
        {"profile_photo_count", 4},
        {"customer_types", default_customer_types()},
        {"status_options", default_status_options()},
        {"fields", standard_field_meta()},
        {"custom_fields", ConfigDoc::array()},
        {"features", default_features()},
        {"history_section_labels", default_section_labels()},
        {"history_labels", default_history_labels()},
    };
    return config;
}

}  // namespace

// nlohmann json copies are deep, so changes to the returned document never reach the static.
ConfigDoc DEFAULT_CONFIG() {
    return default_config();
}
ConfigDoc STANDARD_FIELD_META() {
    return standard_field_meta();
}
ConfigDoc DEFAULT_FEATURES() {
    return default_features();
}
ConfigDoc DEFAULT_HISTORY_SECTION_LABELS() {
    return default_section_labels();
}
ConfigDoc DEFAULT_HISTORY_LABELS() {
    return default_history_labels();
}
ConfigDoc DEFAULT_CUSTOMER_TYPES() {
    return default_customer_types();
}
ConfigDoc DEFAULT_STATUS_OPTIONS() {
    return default_status_options();
}

// Built on each call. sanitize_custom_fields turns any type outside this list into text.
QStringList ALLOWED_CUSTOM_TYPES() {
    return {QStringLiteral("url"),    QStringLiteral("date"),     QStringLiteral("text"),
            QStringLiteral("email"),  QStringLiteral("phone"),    QStringLiteral("number"),
            QStringLiteral("select"), QStringLiteral("checkbox"), QStringLiteral("multiline")};
}

}  // namespace kelvora
