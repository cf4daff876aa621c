/*
 * Turns any JSON value into a complete configuration document and provides the reading rules it
 * uses. sanitize_config starts from the defaults and copies over only recognised keys, reading
 * each one through config_truth, config_whole_number or _clean_text. Unknown keys and unreadable
 * values are dropped, and a missing value keeps its default. Standard and custom fields go through
 * separate helpers. The last step calls list_fields from ConfigQueries on the finished document so
 * that name is among the list columns.
 */
#include "config/ConfigSanitizer.h"

#include "config/ConfigQueries.h"
#include "shell/Settings.h"

#include <QRegularExpression>

#include <set>
#include <string>

namespace kelvora {

namespace {

// The three boolean keys copied from a raw standard field entry.
const char* const kFlags[] = {"visible", "required", "list"};
// The history sections whose labels sanitize_config accepts; other section keys are ignored.
const char* const kSections[] = {"contacts", "lessons", "payments"};

// Counts code points, not UTF-16 units, so a surrogate pair counts as one and is never split. For
// example, max_length 2 on "a", then a pair, then "b" keeps three units: "a" and the pair.
QString cut(const QString& text, int max_length) {
    if (max_length <= 0) return QString();
    qsizetype i = 0;
    for (int count = 0; i < text.size() && count < max_length; ++count) {
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    }
    return text.left(i);
}

// Custom keys are compared in lower case, so Custom_a and custom_a count as the same key.
QString key_text(const ConfigDoc& value) {
    return _clean_text(value, 40).toLower();
}

const ConfigDoc* member(const ConfigDoc& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The choice list of steps 3 and 4: never empty.
ConfigDoc choice_list(const ConfigDoc* value, const ConfigDoc& defaults, const char* when_empty) {
    // A missing value gives the defaults, capped at 30 items. If cleaning leaves nothing, as with
    // [] or a text of only commas, the single when_empty item is used.
    QStringList cleaned = _clean_options(value ? *value : ConfigDoc(), to_text_list(defaults), 30);
    if (cleaned.isEmpty()) cleaned << QString::fromUtf8(when_empty);
    return to_json_list(cleaned);
}

// Edits the default fields in place. Only keys already in the defaults are read, and from each raw
// entry only a non-blank label (60 characters), the three flags and a whole-number order are
// taken. The type always stays the default.
void sanitize_fields(const ConfigDoc* raw_fields, ConfigDoc& fields) {
    for (auto& [key, entry] : fields.items()) {
        const ConfigDoc* raw = raw_fields ? member(*raw_fields, key.c_str()) : nullptr;
        if (!raw || !raw->is_object()) continue;
        if (const ConfigDoc* label = member(*raw, "label")) {
            const QString text = _clean_text(*label, 60);
            if (!text.isEmpty()) entry["label"] = text.toStdString();
        }
        for (const char* flag : kFlags) {
            if (const ConfigDoc* value = member(*raw, flag)) entry[flag] = config_truth(*value);
        }
        if (const ConfigDoc* order = member(*raw, "order")) {
            if (const auto n = config_whole_number(*order)) entry["order"] = *n;
        }
    }
    // name is always visible and required, whatever the raw entry says.
    fields["name"]["visible"] = true;
    fields["name"]["required"] = true;
    // If no visible field is listed, name is listed so that the customer list has a column.
    bool any_list = false;
    for (const auto& [key, entry] : fields.items())
        any_list = any_list || (entry["visible"] && entry["list"]);
    if (!any_list) fields["name"]["list"] = true;
}

// Reads at most the first 20 raw entries. An entry is skipped unless it is an object whose key
// matches custom_ followed by 1 to 32 lowercase letters, digits or underscores, the key is not yet
// taken, and the label is not blank. The first entry with a given key wins. The default order is
// 200 plus 10 times the entry's position, so the third raw entry gets 230 even if the second was
// skipped.
ConfigDoc sanitize_custom_fields(const ConfigDoc* raw_list) {
    ConfigDoc out = ConfigDoc::array();
    if (!raw_list || !raw_list->is_array()) return out;
    static const QRegularExpression key_pattern(QStringLiteral("^custom_[a-z0-9_]{1,32}$"));
    const QStringList allowed = ALLOWED_CUSTOM_TYPES();
    std::set<QString> seen;
    int number = 0;
    for (const ConfigDoc& raw : *raw_list) {
        // Skipped entries keep their number, so the default order of later ones does not shift.
        if (++number > 20) break;
        if (!raw.is_object()) continue;
        const ConfigDoc* raw_key = member(raw, "key");
        const QString key = raw_key ? key_text(*raw_key) : QString();
        if (!key_pattern.match(key).hasMatch() || seen.count(key)) continue;
        const ConfigDoc* raw_label = member(raw, "label");
        const QString label = raw_label ? _clean_text(*raw_label, 60) : QString();
        if (label.isEmpty()) continue;
        const ConfigDoc* raw_type = member(raw, "type");
        QString type = raw_type ? _clean_text(*raw_type, 20).toLower() : QString();
        // An unknown or missing type becomes text and does not drop the field.
        if (!allowed.contains(type)) type = QStringLiteral("text");
        auto flag = [&](const char* name, bool fallback) {
            const ConfigDoc* value = member(raw, name);
            return value ? config_truth(*value) : fallback;
        };
        const ConfigDoc* raw_options = member(raw, "options");
        const ConfigDoc* raw_order = member(raw, "order");
        const std::optional<qint64> order = raw_order ? config_whole_number(*raw_order) : std::nullopt;

        seen.insert(key);
        out.push_back(ConfigDoc{
            {"key", key.toStdString()},
            {"label", label.toStdString()},
            {"type", type.toStdString()},
            {"visible", flag("visible", true)},
            {"required", flag("required", false)},
            {"list", flag("list", false)},
            {"options", to_json_list(_clean_options(raw_options ? *raw_options : ConfigDoc(), {}, 40))},
            {"order", order.value_or(200 + 10 * number)},
        });
    }
    return out;
}

}  // namespace

// Numbers compare as doubles, so 0, 0.0 and -0.0 are false. Texts, lists and mappings are true
// only when non-empty, and any other kind counts as true.
bool config_truth(const ConfigDoc& value) {
    switch (value.type()) {
        case ConfigDoc::value_t::null:
            return false;
        case ConfigDoc::value_t::boolean:
            return value.get<bool>();
        case ConfigDoc::value_t::number_integer:
        case ConfigDoc::value_t::number_unsigned:
        case ConfigDoc::value_t::number_float:
            return value.get<double>() != 0;
        case ConfigDoc::value_t::string:
        case ConfigDoc::value_t::array:
        case ConfigDoc::value_t::object:
            return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
        default:
            return true;
    }
}

std::optional<qint64> config_whole_number(const ConfigDoc& value) {
    return json_whole_number(value);
}

// For values that are not texts, a false value gives an empty text, and anything else gives its
// compact JSON text, with invalid UTF-8 replaced instead of throwing. For example, 12 gives 12 and
// true gives true.
QString config_text(const ConfigDoc& value) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    if (!config_truth(value)) return QString();
    return QString::fromStdString(value.dump(-1, ' ', false, ConfigDoc::error_handler_t::replace));
}

// Trimming comes before cutting, so leading blanks do not use up the length.
QString _clean_text(const ConfigDoc& value, int max_length) {
    return cut(config_text(value).trimmed(), max_length);
}

QString _clean_text(const QString& value, int max_length) {
    return cut(value.trimmed(), max_length);
}

// For example, "a, b、a" splits into "a", " b" and "a", and cleaning gives [a, b]. Fallback items
// are cleaned the same way as given ones.
QStringList _clean_options(const ConfigDoc& values, const QStringList& fallback, int max_items) {
    ConfigDoc items = values;
    if (values.is_string()) {
        static const QRegularExpression separators(QStringLiteral("[\\r\\n,、]+"));
        items = to_json_list(QString::fromStdString(values.get_ref<const std::string&>()).split(separators));
    } else if (!values.is_array()) {
        items = to_json_list(fallback);
    }
    QStringList out;
    for (const ConfigDoc& item : items) {
        if (out.size() >= max_items) break;
        const QString text = _clean_text(item, 80);
        if (!text.isEmpty() && !out.contains(text)) out << text;
    }
    return out;
}

ConfigDoc sanitize_config(const ConfigDoc& raw) {
    ConfigDoc config = DEFAULT_CONFIG();
    if (!raw.is_object()) return config;

    const ConfigDoc* version = member(raw, "config_version");
    // A version that is missing, unreadable or below 1 becomes 1. For example, 0 gives 1 and 7
    // stays 7.
    config["config_version"] = std::max<qint64>(1, version ? config_whole_number(*version).value_or(1) : 1);

    config["customer_types"] = choice_list(member(raw, "customer_types"), DEFAULT_CUSTOMER_TYPES(), "その他");
    config["status_options"] = choice_list(member(raw, "status_options"), DEFAULT_STATUS_OPTIONS(), "継続");

    const ConfigDoc* raw_fields = member(raw, "fields");
    // A fields value that is not a mapping counts as absent, so every standard field keeps its
    // default while name's rules still apply.
    sanitize_fields(raw_fields && raw_fields->is_object() ? raw_fields : nullptr, config["fields"]);

    // Only the default feature keys are read, so extra keys in the raw features are dropped.
    if (const ConfigDoc* raw_features = member(raw, "features"); raw_features && raw_features->is_object()) {
        for (auto& [key, enabled] : config["features"].items()) {
            if (const ConfigDoc* value = member(*raw_features, key.c_str())) enabled = config_truth(*value);
        }
    }
    // Runs after the features are copied, so a hidden work_folder field overrides an explicit true
    // feature.
    if (!config["fields"]["work_folder"]["visible"].get<bool>()) config["features"]["work_folder"] = false;

    const ConfigDoc* photos = member(raw, "profile_photo_count");
    const qint64 photo_count = photos ? config_whole_number(*photos).value_or(4) : 4;
    // For example, 0 gives 1, 9 gives 4, and a missing or unreadable count gives 4.
    config["profile_photo_count"] = std::clamp<qint64>(photo_count, 1, 4);

    if (const ConfigDoc* raw_sections = member(raw, "history_section_labels");
        raw_sections && raw_sections->is_object()) {
        for (const char* section : kSections) {
            const ConfigDoc* value = member(*raw_sections, section);
            const QString text = value ? _clean_text(*value, 40) : QString();
            if (!text.isEmpty()) config["history_section_labels"][section] = text.toStdString();
        }
    }
    if (const ConfigDoc* raw_labels = member(raw, "history_labels"); raw_labels && raw_labels->is_object()) {
        for (const char* section : kSections) {
            const ConfigDoc* raw_section = member(*raw_labels, section);
            if (!raw_section || !raw_section->is_object()) continue;
            // Only the default columns are read, so an unknown column in the raw labels is
            // dropped.
            for (auto& [column, label] : config["history_labels"][section].items()) {
                const ConfigDoc* value = member(*raw_section, column.c_str());
                const QString text = value ? _clean_text(*value, 40) : QString();
                if (!text.isEmpty()) label = text.toStdString();
            }
        }
    }

    // Must be set before the check below, because listed custom fields can take list column slots.
    config["custom_fields"] = sanitize_custom_fields(member(raw, "custom_fields"));

    // Checks the columns of the finished document. For example, if name's list flag was cleared
    // while another field stayed listed, sanitize_fields leaves name unlisted, and this step lists
    // it again.
    bool name_listed = false;
    for (const ConfigDoc& column : list_fields(config))
        name_listed = name_listed || column.value("key", "") == "name";
    if (!name_listed) config["fields"]["name"]["list"] = true;
    return config;
}

ConfigDoc to_json_list(const QStringList& texts) {
    ConfigDoc list = ConfigDoc::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

// A value that is not a list gives an empty list. Items are read through config_text, so a null
// item becomes an empty text and is kept.
QStringList to_text_list(const ConfigDoc& list) {
    QStringList out;
    if (!list.is_array()) return out;
    for (const ConfigDoc& item : list)
        out << config_text(item);
    return out;
}

}  // namespace kelvora
