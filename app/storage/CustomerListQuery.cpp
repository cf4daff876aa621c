/*
 * Builds the SQL pieces of the customer list: the WHERE clause of a search and type filter, and
 * the ORDER BY clause of a sortable list column. customer_filter turns the config, search text and
 * type into a CustomerFilter. customer_where or customer_where_one_pass then turns that filter
 * into SQL text, with its parameters in placeholder order. customer_sort_key and customer_order_by
 * do the same for a column, and sorted_list_columns gathers both directions of each sortable
 * column. Column names reach the SQL text only as standard keys, while search text, type and
 * custom keys are bound as parameters.
 */
#include "storage/CustomerListQuery.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "storage/SearchFunctions.h"
#include "storage/TextNormalizers.h"

#include <QStringList>

namespace kelvora {

namespace {

// This is the type filter's value for no filter, and customer_filter drops it like an empty one.
const QString kAllTypes = QStringLiteral("すべて");

// Returns the member through config_text, or "" when the doc is not an object or lacks the member.
QString member_text(const ConfigDoc& object, const char* name) {
    if (!object.is_object()) return QString();
    const auto it = object.find(name);
    return it == object.end() ? QString() : config_text(*it);
}

bool is_standard_key(const QString& key) {
    // Built on the first call and kept afterwards. A key counts as standard when it is a member of
    // this meta object.
    static const ConfigDoc meta = STANDARD_FIELD_META();
    return meta.contains(key.toStdString());
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// "(a OR b OR c)".
std::string any_of(const std::vector<std::string>& alternatives) {
    std::string out(1, '(');
    out += join(alternatives, " OR ");
    out += ')';
    return out;
}

// Gives count "?" marks joined by commas: 3 gives "?,?,?" and 0 gives "".
std::string placeholders(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += i ? ",?" : "?";
    return out;
}

}  // namespace

// True when a custom field's label or key looks like a member or customer number. Such a field is
// then searched even when it is hidden.
bool marks_member_number(const ConfigDoc& custom_field) {
    static const QStringList label_marks = {QStringLiteral("会員番号"), QStringLiteral("顧客番号"),
                                            QStringLiteral("会員no"),   QStringLiteral("顧客no"),
                                            QStringLiteral("会員ｎｏ"), QStringLiteral("顧客ｎｏ"),
                                            QStringLiteral("会員id"),   QStringLiteral("顧客id"),
                                            QStringLiteral("会員ｉｄ"), QStringLiteral("顧客ｉｄ")};
    static const QStringList key_marks = {QStringLiteral("memberno"),   QStringLiteral("membernumber"),
                                          QStringLiteral("customerno"), QStringLiteral("customernumber"),
                                          QStringLiteral("memberid"),   QStringLiteral("customerid")};
    QString label = member_text(custom_field, "label");
    // The ASCII space and the ideographic space are removed before lowercasing, so "会員 No" becomes
    // "会員no" and matches.
    label.remove(u' ').remove(QChar(0x3000));
    label = label.toLower();
    for (const QString& mark : label_marks) {
        if (label.contains(mark)) return true;
    }
    // Underscores are dropped and case is folded, so the key "Member_No" becomes "memberno". A
    // mark found anywhere in the key counts.
    const QString key = member_text(custom_field, "key").remove(u'_').toLower();
    for (const QString& mark : key_marks) {
        if (key.contains(mark)) return true;
    }
    return false;
}

// When both the search and the type are empty after trimming, the filter is empty and
// customer_where turns it into no clause.
CustomerFilter customer_filter(const ConfigDoc& config, const QString& search, const QString& type_filter) {
    CustomerFilter out;
    const QString q = search.trimmed();
    const QString f = type_filter.trimmed();
    if (!q.isEmpty()) {
        // The LIKE pattern matches the text anywhere in a value: "山田" becomes "%山田%".
        out.pattern = u'%' + q + u'%';
        for (const ConfigDoc& field : visible_fields(config)) {
            const QString key = member_text(field, "key");
            // Custom keys are collected once each, in field order, and are matched through
            // customer_custom_values rather than as columns.
            if (field.value("custom", false)) {
                if (!out.custom_keys.contains(key)) out.custom_keys << key;
                continue;
            }
            // Keys name columns; only the fixed standard keys ever reach the SQL text.
            if (key == QLatin1String("work_folder") || !is_standard_key(key)) continue;
            out.standard_keys << key;
        }
        // When normalize_phone gives any text for the search, that text is also looked for in the
        // normalized phone columns.
        const QString digits = normalize_phone(q);
        if (!digits.isEmpty()) out.digit_pattern = u'%' + digits + u'%';
        // Member-number custom fields are added from the whole custom_fields list, visible or not.
        // They come after the visible fields and are not added twice.
        if (const auto it = config.find("custom_fields"); it != config.end() && it->is_array()) {
            for (const ConfigDoc& field : *it) {
                if (!field.is_object() || !marks_member_number(field)) continue;
                const QString key = member_text(field, "key");
                if (!out.custom_keys.contains(key)) out.custom_keys << key;
            }
        }
    }
    // The type condition is set only when the config has a customer_type field.
    if (!f.isEmpty() && f != kAllTypes && field_map(config).contains("customer_type")) out.type = f;
    return out;
}

// The search alternatives are joined by OR and then ANDed with the type. Each parameter is pushed
// in the same order as its "?" mark.
SqlClause customer_where(const CustomerFilter& filter) {
    SqlClause out;
    std::vector<std::string> conditions;
    if (!filter.pattern.isEmpty()) {
        std::vector<std::string> alternatives;
        for (const QString& key : filter.standard_keys) {
            alternatives.push_back(key.toStdString() + " LIKE ?");
            out.params.emplace_back(filter.pattern);
        }
        if (!filter.digit_pattern.isEmpty()) {
            alternatives.push_back("phone_home_norm LIKE ?");
            alternatives.push_back("phone_mobile_norm LIKE ?");
            out.params.emplace_back(filter.digit_pattern);
            out.params.emplace_back(filter.digit_pattern);
        }
        if (!filter.custom_keys.isEmpty()) {
            alternatives.push_back(
                "EXISTS (SELECT 1 FROM customer_custom_values cv WHERE cv.student_id=students.id AND "
                "cv.field_key IN (" +
                placeholders(size_t(filter.custom_keys.size())) + ") AND cv.value_text LIKE ?)");
            for (const QString& key : filter.custom_keys)
                out.params.emplace_back(key);
            out.params.emplace_back(filter.pattern);
        }
        // If there is a search but no column to search, no search condition is added, so every
        // customer passes it.
        if (!alternatives.empty()) conditions.push_back(any_of(alternatives));
    }
    if (!filter.type.isEmpty()) {
        conditions.push_back("customer_type=?");
        out.params.emplace_back(filter.type);
    }
    // With name, kana, digits, custom key k and a type, the result is " WHERE (name LIKE ? OR kana
    // LIKE ? OR phone_home_norm LIKE ? OR phone_mobile_norm LIKE ? OR EXISTS (…)) AND
    // customer_type=?". Its params are pattern, pattern, digits, digits, "k", pattern, type.
    if (!conditions.empty()) out.sql = " WHERE " + join(conditions, " AND ");
    return out;
}

SqlClause customer_where(const ConfigDoc& config, const QString& search, const QString& type_filter) {
    return customer_where(customer_filter(config, search, type_filter));
}

// The conditions and parameter order match customer_where. Here each group of columns goes through
// one kLikeAnyFunction call that takes the pattern first and then the columns, so the pattern is
// bound once per group.
SqlClause customer_where_one_pass(const CustomerFilter& filter) {
    SqlClause out;
    std::vector<std::string> conditions;
    if (!filter.pattern.isEmpty()) {
        std::vector<std::string> alternatives;
        if (!filter.standard_keys.isEmpty()) {
            std::string call = std::string(kLikeAnyFunction) + "(?";
            for (const QString& key : filter.standard_keys)
                call += ", " + key.toStdString();
            alternatives.push_back(call + ")");
            out.params.emplace_back(filter.pattern);
        }
        if (!filter.digit_pattern.isEmpty()) {
            alternatives.push_back(std::string(kLikeAnyFunction) + "(?, phone_home_norm, phone_mobile_norm)");
            out.params.emplace_back(filter.digit_pattern);
        }
        if (!filter.custom_keys.isEmpty()) {
            // Not correlated: the matching customers are collected once, not looked up per row.
            alternatives.push_back(
                "students.id IN (SELECT cv.student_id FROM customer_custom_values cv WHERE cv.field_key IN "
                "(" +
                placeholders(size_t(filter.custom_keys.size())) + ") AND " + kLikeAnyFunction +
                "(?, cv.value_text))");
            for (const QString& key : filter.custom_keys)
                out.params.emplace_back(key);
            out.params.emplace_back(filter.pattern);
        }
        if (!alternatives.empty()) conditions.push_back(any_of(alternatives));
    }
    if (!filter.type.isEmpty()) {
        conditions.push_back("customer_type=?");
        out.params.emplace_back(filter.type);
    }
    if (!conditions.empty()) out.sql = " WHERE " + join(conditions, " AND ");
    return out;
}

// Returns the first definition whose key matches, or nullopt when none does.
std::optional<ConfigDoc> list_field_def(const std::vector<ConfigDoc>& list_field_defs, const QString& key) {
    for (const ConfigDoc& field : list_field_defs) {
        if (member_text(field, "key") == key) return field;
    }
    return std::nullopt;
}

std::optional<ListSortKey> customer_sort_key(const std::vector<ConfigDoc>& list_field_defs,
                                             const std::optional<QString>& sort_key) {
    const std::optional<ConfigDoc> field =
        sort_key ? list_field_def(list_field_defs, *sort_key) : std::optional<ConfigDoc>();
    const QString key = sort_key.value_or(QString());
    // No sort key, a key missing from the list definitions, or a non-custom key that is not
    // standard all give nullopt, which leads to the default order.
    if (!field || (!field->value("custom", false) && !is_standard_key(key))) return std::nullopt;
    ListSortKey out;
    if (field->value("custom", false)) {
        const std::string raw =
            "(SELECT cv.value_text FROM customer_custom_values cv WHERE cv.student_id=students.id AND "
            "cv.field_key=?)";
        // The empty flag is 1 when a customer has no value row or an empty text, so empty values
        // can be placed after the rest in either direction.
        out.empty = {"CASE WHEN COALESCE(" + raw + ", '')='' THEN 1 ELSE 0 END", {key}};
        // A number field compares as REAL after "" is turned into NULL; any other custom field
        // compares as stored text. Both clauses carry the key as their own parameter because each
        // repeats the subquery.
        out.value = {member_text(*field, "type") == QLatin1String("number") ? "CAST(NULLIF(" + raw + ", '') AS REAL)"
                                                                            : raw,
                     {key}};
        return out;
    }
    // The key is one of the fixed standard keys (checked above), quoted as a column name.
    std::string raw = "COALESCE(NULLIF(kana,''), name)";
    // The name column sorts by reading, and uses name where kana is empty.
    if (key != QLatin1String("name")) {
        raw = '"';
        raw += key.toStdString();
        raw += '"';
    }
    out.empty = {"CASE WHEN COALESCE(" + raw + ", '')='' THEN 1 ELSE 0 END", {}};
    // NOCASE here, with nocase set to true, lets the list orders decide ties the same way SQLite's
    // collation does.
    out.value = {raw + " COLLATE NOCASE", {}};
    out.nocase = true;
    return out;
}

SqlClause customer_order_by(const std::vector<ConfigDoc>& list_field_defs,
                            const std::optional<QString>& sort_key, bool sort_desc) {
    const std::optional<ListSortKey> sorted = customer_sort_key(list_field_defs, sort_key);
    // Without a sortable key the list is ordered by kana, then name.
    if (!sorted) return {" ORDER BY kana, name", {}};
    SqlClause out;
    // Empty values always come last whatever the direction, and kana then name break ties in
    // ascending order. For a custom key the params come out as key, key.
    out.sql = " ORDER BY " + sorted->empty.sql + " ASC, " + sorted->value.sql + (sort_desc ? " DESC" : " ASC") +
              ", kana ASC, name ASC";
    out.params = sorted->empty.params;
    out.params.insert(out.params.end(), sorted->value.params.begin(), sorted->value.params.end());
    return out;
}

std::vector<SortedListColumn> sorted_list_columns(const std::vector<ConfigDoc>& list_field_defs) {
    std::vector<SortedListColumn> out;
    QStringList seen;
    for (const ConfigDoc& field : list_field_defs) {
        const QString key = config_text(field.value("key", ConfigDoc()));
        // A key listed twice yields one column, and a key that customer_sort_key rejects yields
        // none.
        if (seen.contains(key)) continue;
        seen << key;
        std::optional<ListSortKey> sort_key = customer_sort_key(list_field_defs, key);
        if (!sort_key) continue;
        // Each entry holds the ascending clause, the descending clause and the sort key used to
        // build them.
        out.push_back({customer_order_by(list_field_defs, key, false), customer_order_by(list_field_defs, key, true),
                       std::move(*sort_key)});
    }
    return out;
}

}  // namespace kelvora
