/*
 * Presets which spreadsheet heading feeds each import target, and checks a mapping before an
 * import starts. The targets are the visible fields without work_folder. preset_mapping runs
 * auto_match on each target. auto_match compares the field's label and its synonyms with the
 * headings, all passed through _clean_heading: it looks first for an equal heading and then for
 * one that contains, or is contained in, a candidate. mapped_keys and mapping_problem read a
 * mapping back against the same target list, whether the mapping is the preset or one the user
 * edited.
 */
#include "io/ImportMapping.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"

#include <QHash>

namespace kelvora {

namespace {

// A field without a "key" member gives whatever config_text makes of an empty ConfigDoc.
QString key_of(const ConfigDoc& field) {
    return config_text(field.value("key", ConfigDoc()));
}

bool is_required(const ConfigDoc& field) {
    // A field counts as required only when "required" is present and config_truth holds for it.
    const auto it = field.find("required");
    return it != field.end() && config_truth(*it);
}

}  // namespace

const QStringList& import_synonyms(const QString& key) {
    static const QHash<QString, QStringList> synonyms = {
        {QStringLiteral("customer_type"), {"顧客区分", "区分", "種別", "顧客種別"}},
        {QStringLiteral("name"), {"氏名", "名前", "顧客名", "受講生名", "生徒名", "会員名", "氏名・顧客名"}},
        {QStringLiteral("kana"), {"ふりがな", "フリガナ", "かな", "カナ"}},
        {QStringLiteral("company"), {"会社", "会社名", "屋号", "会社・屋号"}},
        {QStringLiteral("postal_code"), {"郵便番号", "〒", "zip", "ZIP"}},
        {QStringLiteral("address"), {"住所", "所在地"}},
        {QStringLiteral("phone_home"), {"自宅電話", "電話", "電話番号", "TEL", "tel", "固定電話"}},
        {QStringLiteral("phone_mobile"),
         {"携帯", "携帯電話", "携帯番号", "携帯電話番号", "mobile", "スマホ"}},
        {QStringLiteral("email"), {"メール", "メールアドレス", "E-mail", "Email", "email"}},
        {QStringLiteral("birthdate"), {"生年月日", "誕生日", "生年月"}},
        {QStringLiteral("join_date"), {"入会日", "入会年月日", "登録日", "初回取引日", "取引開始日"}},
        {QStringLiteral("course"),
         {"コース", "受講コース", "講座", "依頼内容", "受講内容", "受講コース・依頼内容"}},
        {QStringLiteral("status"), {"状態", "ステータス", "在籍", "受講状況"}},
        {QStringLiteral("next_contact_date"), {"次回連絡日", "次回予定日"}},
        {QStringLiteral("next_contact_note"), {"次回連絡内容", "次回予定", "次回メモ"}},
        {QStringLiteral("memo"), {"備考", "メモ", "注記"}},
    };
    // The empty list is static so that the returned reference stays valid for keys that have no
    // synonyms.
    static const QStringList none;
    const auto it = synonyms.constFind(key);
    return it == synonyms.cend() ? none : *it;
}

QString _clean_heading(const QString& text) {
    static const QString removed = QStringLiteral("()（）・_/\\-");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || removed.contains(c)) continue;
        out.append(c);
    }
    // Lower-casing comes after the removal, so "E-mail" loses its "-", becomes "Email" and then
    // "email", and so equals the synonym "email".
    return out.toLower();
}

QString auto_match(const ConfigDoc& field, const QStringList& headers) {
    // The label goes first, so a heading equal to the label wins over any synonym.
    QStringList candidates{field_label(field)};
    candidates << import_synonyms(key_of(field));

    // Distinct cleaned headings in order of first appearance, each standing for its last heading.
    QStringList cleaned;
    QHash<QString, QString> heading_of;
    for (const QString& heading : headers) {
        const QString c = _clean_heading(heading);
        // A cleaned form is listed only on its first appearance, but the assignment below
        // overwrites it each time. For headings "電話", "電 話", the list keeps "電話" once, and it maps
        // to "電 話".
        if (!heading_of.contains(c)) cleaned << c;
        heading_of[c] = heading;
    }

    // This exact pass covers every candidate before any containment test. A synonym that matches
    // exactly therefore wins over the label that only partly matches.
    for (const QString& candidate : candidates) {
        const auto it = heading_of.constFind(_clean_heading(candidate));
        if (it != heading_of.cend()) return *it;
    }
    for (const QString& candidate : candidates) {
        const QString c = _clean_heading(candidate);
        // Empty strings are skipped on both sides, because every string contains the empty string,
        // and an empty candidate would match the first heading.
        if (c.isEmpty()) continue;
        for (const QString& h : cleaned) {
            // Containment works in both directions, and headings are tried in order of first
            // appearance. A cleaned heading "メールアドレス自宅" contains the candidate "メールアドレス".
            if (!h.isEmpty() && (h.contains(c) || c.contains(h))) return heading_of.value(h);
        }
    }
    return NO_COLUMN;
}

std::vector<ConfigDoc> import_targets(const ConfigDoc& config) {
    std::vector<ConfigDoc> targets;
    for (ConfigDoc& field : visible_fields(config)) {
        // The fields are moved out of the list that visible_fields returns, so there is no copy.
        // Only the work_folder key is dropped.
        if (key_of(field) != QLatin1String("work_folder")) targets.push_back(std::move(field));
    }
    return targets;
}

ImportMapping preset_mapping(const std::vector<ConfigDoc>& targets, const QStringList& headers) {
    ImportMapping mapping;
    for (const ConfigDoc& field : targets)
        mapping.insert(key_of(field), auto_match(field, headers));
    return mapping;
}

QStringList mapped_keys(const std::vector<ConfigDoc>& targets, const ImportMapping& mapping) {
    QStringList keys;
    for (const ConfigDoc& field : targets) {
        const QString key = key_of(field);
        const QString heading = mapping.value(key);
        // A key missing from the mapping reads as an empty heading, so it counts as unmapped here
        // just as NO_COLUMN does.
        if (!heading.isEmpty() && heading != NO_COLUMN) keys << key;
    }
    return keys;
}

std::optional<QString> mapping_problem(const std::vector<ConfigDoc>& targets, const ImportMapping& mapping) {
    const auto unmapped = [&](const QString& key) {
        const auto it = mapping.constFind(key);
        // Only a missing key or NO_COLUMN counts as unmapped in this check.
        return it == mapping.cend() || *it == NO_COLUMN;
    };
    // The name is checked first, whether or not it is among the targets or marked required.
    if (unmapped(QStringLiteral("name"))) return QStringLiteral("氏名・顧客名に対応する列を選択してください。");
    for (const ConfigDoc& field : targets) {
        // Targets are walked in display order, and only the first required field without a column
        // is reported.
        if (is_required(field) && unmapped(key_of(field)))
            return QStringLiteral("必須項目『%1』に対応する列を選択してください。").arg(field_label(field));
    }
    return std::nullopt;
}

}  // namespace kelvora
