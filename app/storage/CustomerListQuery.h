#pragma once

#include "config/ConfigDefaults.h"
#include "storage/SqlValue.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace kelvora {

// A piece of SQL with its parameters in placeholder order.
struct SqlClause {
    std::string sql;
    SqlValues params;
};

// What the search box and the type filter ask of the list. The search text is matched with LIKE
// "%text%" as typed — "%" and "_" act as wildcards — in the visible standard fields (not the work
// folder), in the digits of both phone numbers whatever their visibility, and in the visible
// custom fields plus any member-number custom field.
struct CustomerFilter {
    // "%text%"; empty when nothing is searched for.
    QString pattern;
    // Standard columns searched with the pattern, in display order.
    QStringList standard_keys;
    // "%digits%" for the normalised phone columns; empty when the text has no digits.
    QString digit_pattern;
    // Custom field keys searched with the pattern.
    QStringList custom_keys;
    // The customer type to match exactly; empty for all types.
    QString type;
};
CustomerFilter customer_filter(const ConfigDoc& config, const QString& search, const QString& type_filter);

// The condition as the list's statements carry it: " WHERE …" (or "") with its parameters, one
// LIKE per searched column, the custom values through a correlated EXISTS.
SqlClause customer_where(const CustomerFilter& filter);
SqlClause customer_where(const ConfigDoc& config, const QString& search, const QString& type_filter);

// The same condition for one pass over the table: the columns go to one call of the
// kelvora_like_any function (LIKE over several values, see SearchFunctions.h) and the custom
// values are matched once in a subquery instead of once per customer. Selects exactly the rows
// customer_where selects.
SqlClause customer_where_one_pass(const CustomerFilter& filter);

// What a sort by a list column compares, before the reading, the name and table order: whether
// the value is empty (1) or not (0), ascending, then the value itself in the direction asked for.
struct ListSortKey {
    SqlClause empty;
    // With its collation: NOCASE for the standard columns.
    SqlClause value;
    bool nocase = false;
};
// nullopt for the default order (no sort column, or one that is not a list column).
std::optional<ListSortKey> customer_sort_key(const std::vector<ConfigDoc>& list_field_defs,
                                             const std::optional<QString>& sort_key);

// A list column's order both ways and what they compare first.
struct SortedListColumn {
    SqlClause ascending;
    SqlClause descending;
    ListSortKey key;
};
// One for each list column the list can be sorted by.
std::vector<SortedListColumn> sorted_list_columns(const std::vector<ConfigDoc>& list_field_defs);

// The list order: " ORDER BY kana, name" without a sort column (or one that is not a list
// column); otherwise by that column with empty values last in both directions, ties by reading
// and name.
SqlClause customer_order_by(const std::vector<ConfigDoc>& list_field_defs,
                            const std::optional<QString>& sort_key, bool sort_desc);

// The list column's definition, or nullopt when the key is not a list column.
std::optional<ConfigDoc> list_field_def(const std::vector<ConfigDoc>& list_field_defs, const QString& key);

// True when a custom field's label or key says it holds a member or customer number; such a field
// is searched even when hidden.
bool marks_member_number(const ConfigDoc& custom_field);

}  // namespace kelvora
