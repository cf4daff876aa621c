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
    return it == object.end() ? QString() : config_text(*it);
}

}  // namespace

QString field_display_value(const CustomerRow& row, const ConfigDoc& field, const CustomValues& custom_values,
                            const Settings& settings) {
    if (!field.is_object()) return QString();
    const QString key = member_text(field, "key");
    const QString type = member_text(field, "type");
    QString value;
    if (field.value("custom", false)) {
        value = custom_values.value(key);
    } else if (key == QLatin1String("work_folder")) {
        const std::optional<QString> folder = decode_portable_path(row.text(key), settings);
        value = folder ? QDir::toNativeSeparators(*folder) : QString();
    } else {
        value = row.text(key);
    }
    if (type == QLatin1String("checkbox"))
        return checkbox_text_checked(value) ? QStringLiteral("はい") : QStringLiteral("いいえ");
    if (type == QLatin1String("date")) return normalize_date_text(value);
    return value;
}

}  // namespace kelvora
