/*
 * Answers read-only questions about a configuration document without assuming the document is well
 * formed. Every lookup goes through member, which yields null for a non-object or a missing key,
 * and flag reads any JSON value as a boolean through config_truth. visible_fields merges standard
 * and custom fields into definitions and sorts them, and list_fields and field_map are built on
 * its result. The history label queries fill gaps from the defaults, so for a known section they
 * always return the default key set.
 */
#include "config/ConfigQueries.h"

#include "config/ConfigSanitizer.h"

#include <algorithm>
#include <string>

namespace kelvora {

namespace {

// The sort order used when a definition's order is missing or not a whole number, which puts such
// a field after the defaults' orders.
constexpr qint64 kMissingOrder = 9999;
constexpr int kMaxListColumns = 6;

const ConfigDoc* member(const ConfigDoc& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool flag(const ConfigDoc& entry, const char* name, bool fallback) {
    const ConfigDoc* value = member(entry, name);
    return value ? config_truth(*value) : fallback;
}

// Works on a copy, so the caller's document is never changed.
ConfigDoc standard_definition(const std::string& key, const ConfigDoc& entry) {
    ConfigDoc definition = entry;
    definition.erase("options");
    definition["key"] = key;
    definition["custom"] = false;
    return definition;
}

// Computed once per field before sorting, so the comparator never re-reads JSON.
struct SortKey {
    qint64 order;
    std::string label;  // UTF-8: byte order is code-point order
};

SortKey sort_key(const ConfigDoc& definition) {
    const ConfigDoc* order = member(definition, "order");
    const ConfigDoc* label = member(definition, "label");
    return {order ? config_whole_number(*order).value_or(kMissingOrder) : kMissingOrder,
            label ? config_text(*label).toStdString() : std::string()};
}

}  // namespace

// A standard field needs visible to be true and counts as hidden when the flag is missing. A
// custom field is shown unless visible is set and false. Standard fields are pushed first, in
// document order, then custom ones. For example, a standard field and a custom field both at order
// 30 sort by label bytes, and if the labels are equal the standard one stays first.
std::vector<ConfigDoc> visible_fields(const ConfigDoc& config) {
    std::vector<ConfigDoc> fields;
    if (const ConfigDoc* standard = member(config, "fields"); standard && standard->is_object()) {
        for (auto it = standard->begin(); it != standard->end(); ++it) {
            if (it->is_object() && flag(*it, "visible", false))
                fields.push_back(standard_definition(it.key(), *it));
        }
    }
    if (const ConfigDoc* custom = member(config, "custom_fields"); custom && custom->is_array()) {
        for (const ConfigDoc& entry : *custom) {
            if (!entry.is_object() || !flag(entry, "visible", true)) continue;
            ConfigDoc definition = entry;
            definition["custom"] = true;
            fields.push_back(std::move(definition));
        }
    }
    std::vector<SortKey> keys;
    keys.reserve(fields.size());
    for (const ConfigDoc& field : fields)
        keys.push_back(sort_key(field));
    // Indices are sorted instead of the documents, so keys stays aligned with fields during the
    // sort.
    std::vector<size_t> index(fields.size());
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = i;
    std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) {
        if (keys[a].order != keys[b].order) return keys[a].order < keys[b].order;
        return keys[a].label < keys[b].label;
    });
    std::vector<ConfigDoc> sorted;
    sorted.reserve(fields.size());
    for (size_t i : index)
        sorted.push_back(std::move(fields[i]));
    return sorted;
}

// Takes listed fields in display order until six are found. With none, it falls back to the
// document's name entry, or to the built-in one when name is missing or not an object, whether or
// not name is visible.
std::vector<ConfigDoc> list_fields(const ConfigDoc& config) {
    std::vector<ConfigDoc> columns;
    for (ConfigDoc& field : visible_fields(config)) {
        // Checked before taking the next field, so the loop stops on reaching six.
        if (columns.size() == kMaxListColumns) break;
        if (flag(field, "list", false)) columns.push_back(std::move(field));
    }
    if (!columns.empty()) return columns;
    const ConfigDoc* fields = member(config, "fields");
    const ConfigDoc* name = fields ? member(*fields, "name") : nullptr;
    columns.push_back(
        standard_definition("name", name && name->is_object() ? *name : STANDARD_FIELD_META()["name"]));
    return columns;
}

// When two definitions share a key, the one earlier in display order is kept.
ConfigDoc field_map(const ConfigDoc& config) {
    ConfigDoc map = ConfigDoc::object();
    for (ConfigDoc& field : visible_fields(config)) {
        // A definition without a key is stored under the empty key, because config_text of null is
        // empty.
        const std::string key = config_text(field.value("key", ConfigDoc())).toStdString();
        if (!map.contains(key)) map[key] = std::move(field);
    }
    return map;
}

QString field_label(const ConfigDoc& field) {
    const ConfigDoc* label = member(field, "label");
    const QString text = label ? config_text(*label) : QString();
    if (!text.isEmpty()) return text;
    const ConfigDoc* key = member(field, "key");
    return key ? config_text(*key) : QString();
}

// A missing features object or key reads as disabled.
bool feature_enabled(const ConfigDoc& config, const QString& feature) {
    const ConfigDoc* features = member(config, "features");
    const ConfigDoc* value = features ? member(*features, feature.toStdString()) : nullptr;
    return value && config_truth(*value);
}

// Only the sections in the defaults are known, and any other text comes back as given. A stored
// name is cleaned to 40 characters, and a blank one falls back to the default name.
QString history_section_label(const ConfigDoc& config, const QString& section) {
    const std::string key = section.toStdString();
    const ConfigDoc defaults = DEFAULT_HISTORY_SECTION_LABELS();
    const ConfigDoc* fallback = member(defaults, key);
    if (!fallback) return section;
    const ConfigDoc* labels = member(config, "history_section_labels");
    const ConfigDoc* value = labels ? member(*labels, key) : nullptr;
    const QString text = value ? _clean_text(*value, 40) : QString();
    return text.isEmpty() ? config_text(*fallback) : text;
}

// Output keys always come from the defaults, in their order, and extra columns in the document are
// ignored. For example, contacts with only summary set gives date, type, summary and memo, with
// just summary replaced.
ConfigDoc history_labels(const ConfigDoc& config, const QString& section) {
    const std::string key = section.toStdString();
    const ConfigDoc defaults = DEFAULT_HISTORY_LABELS();
    const ConfigDoc* columns = member(defaults, key);
    ConfigDoc out = ConfigDoc::object();
    if (!columns) return out;
    const ConfigDoc* all = member(config, "history_labels");
    const ConfigDoc* labels = all ? member(*all, key) : nullptr;
    for (auto it = columns->begin(); it != columns->end(); ++it) {
        const ConfigDoc* value = labels ? member(*labels, it.key()) : nullptr;
        const QString text = value ? _clean_text(*value, 40) : QString();
        out[it.key()] = text.isEmpty() ? it.value() : ConfigDoc(text.toStdString());
    }
    return out;
}

}  // namespace kelvora
