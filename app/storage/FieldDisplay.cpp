/*
 * Turns a stored customer value into display text: the field definition says whether to read it
 * from the custom values or the row, and its type picks the formatting. The ConfigDoc overload
 * reads the definition into a DisplayField and then uses the same path.
 */
#include "storage/FieldDisplay.h"

#include "config/ConfigSanitizer.h"
#include "shell/DateText.h"
#include "shell/PathUtils.h"
#include "storage/EnteredCustomer.h"
#include "storage/SqlRow.h"

#include <QDir>

namespace kelvora {

namespace {

QString member_text(const ConfigDoc& object, const char* name) {
    const auto it = object.find(name);
    // A missing member gives a null QString.
    return it == object.end() ? QString() : config_text(*it);
}

}  // namespace

DisplayField DisplayField::of(const ConfigDoc& field) {
    // A non-object definition yields an empty key and type with custom false.
    if (!field.is_object()) return {};
    return {member_text(field, "key"), member_text(field, "type"), field.value("custom", false)};
}

QString field_display_value(const CustomerRow& row, const ConfigDoc& field, const CustomValues& custom_values,
                            const Settings& settings) {
    if (!field.is_object()) return QString();
    return field_display_value(row, DisplayField::of(field), custom_values, settings);
}

QString field_display_value(const CustomerRow& row, const DisplayField& field, const CustomValues& custom_values,
                            const Settings& settings) {
    QString value;
    if (field.custom) {
        // A custom key missing from the map shows as "".
        value = custom_values.value(field.key);
    } else if (field.key == QLatin1String("work_folder")) {
        const std::optional<QString> folder = decode_portable_path(row.text(field.key), settings);
        // A stored path that cannot be resolved shows as ""; a resolved one uses this system's
        // separators.
        value = folder ? QDir::toNativeSeparators(*folder) : QString();
    } else {
        value = row.text(field.key);
    }
    // Applied after the value is read, so custom and standard check boxes show alike.
    if (field.type == QLatin1String("checkbox"))
        return checkbox_text_checked(value) ? QStringLiteral("はい") : QStringLiteral("いいえ");
    if (field.type == QLatin1String("date")) return normalize_date_text(value);
    return value;
}

}  // namespace kelvora
