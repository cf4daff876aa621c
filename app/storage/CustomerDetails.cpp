/*
 * Renders a customer's visible fields as lines of text with values from field_display_value,
 * adding the current age after the built-in birth date and trimming trailing white space.
 */
#include "storage/CustomerDetails.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/DateText.h"
#include "storage/FieldDisplay.h"

#include <QStringList>

namespace kelvora {

QString customer_details_text(const CustomerRow& row, const ConfigDoc& config,
                              const CustomValues& custom_values, const Settings& settings) {
    QStringList lines;
    for (const ConfigDoc& field : visible_fields(config)) {
        const QString key = config_text(field.value("key", ConfigDoc()));
        const QString label = config_text(field.value("label", ConfigDoc()));
        const QString value = field_display_value(row, field, custom_values, settings);
        if (config_text(field.value("type", ConfigDoc())) == QLatin1String("multiline")) {
            // Three entries: "label:", the value, and an empty string that leaves a blank line
            // after the value once the lines are joined.
            lines << label + u':' << value << QString();
        } else {
            lines << label + QStringLiteral(": ") + value;
        }
        // Only the standard birth date gets the age line, not a custom field that uses the key
        // "birthdate".
        if (key == QLatin1String("birthdate") && !field.value("custom", false)) {
            const QString age = calculate_age(row.text(QStringLiteral("birthdate")));
            lines << QStringLiteral("現在の年齢: ") +
                         (age.isEmpty() ? QString() : age + QStringLiteral("歳"));
        }
    }
    QString text = lines.join(u'\n');
    // Removes only trailing white space, such as the blank line after a multi-line field that
    // comes last; leading and inner spaces stay.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

}  // namespace kelvora
