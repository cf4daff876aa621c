/*
 * Prepares and checks the values of the customer form. new_customer_values,
 * prefilled_customer_values and stored_customer_values give the standard fields their starting
 * texts, with the work folder decoded for display. check_customer_form validates the entries
 * against the config's visible fields and reports the first problem through UserDialogs, returning
 * nullopt; otherwise it returns the normalised values with the folder encoded again. The checks
 * run in this order: fields in display order, name, standard dates, postal code, email, then the
 * folder.
 */
#include "storage/CustomerFormRules.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/AppError.h"
#include "shell/DateText.h"
#include "shell/PathUtils.h"
#include "shell/UserDialogs.h"
#include "storage/TextNormalizers.h"

#include <QRegularExpression>

namespace kelvora {

namespace {

const QString kInputError = QStringLiteral("入力エラー");
const QString kEmailQuestion = QStringLiteral("メールアドレス確認");

// A missing member reads as empty text.
QString text_of(const ConfigDoc& object, const char* member) {
    const auto it = object.find(member);
    return it == object.end() ? QString() : config_text(*it);
}

// An absent or empty choice list gives the fallback.
QString first_choice(const ConfigDoc& config, const char* list, const QString& fallback) {
    const auto it = config.find(list);
    const QStringList choices = it == config.end() ? QStringList() : to_text_list(*it);
    return choices.isEmpty() ? fallback : choices.first();
}

QString label_of(const ConfigDoc& field) {
    const QString label = text_of(field, "label");
    // An empty label falls back to the field's key.
    return label.isEmpty() ? text_of(field, "key") : label;
}

bool required(const ConfigDoc& field) {
    const auto it = field.find("required");
    return it != field.end() && config_truth(*it);
}

QString decoded_folder(const QString& stored, const Settings& settings) {
    // A stored path that cannot be decoded shows as an empty folder.
    return decode_portable_path(stored, settings).value_or(QString());
}

// "123-4567" from seven digits typed in any form; the text as it was when it has no digit at all;
// nullopt for any other number of digits.
std::optional<QString> normalised_postal_code(const QString& value) {
    // Non-digit characters such as hyphens and spaces are dropped after normalize_digits. Example:
    // "123 4567" gives "123-4567", "12345" gives nullopt, and "なし" comes back unchanged.
    QString digits;
    for (QChar c : normalize_digits(value)) {
        if (c >= u'0' && c <= u'9') digits.append(c);
    }
    if (digits.isEmpty()) return value;
    if (digits.size() != 7) return std::nullopt;
    return digits.left(3) + u'-' + digits.mid(3);
}

}  // namespace

StandardValues new_customer_values(const ConfigDoc& config) {
    StandardValues values;
    // Every standard key is present and empty by default, before the type and status defaults are
    // set.
    for (const QString& key : customer_standard_keys())
        values.insert(key, QString());
    values[QStringLiteral("customer_type")] =
        first_choice(config, "customer_types", QStringLiteral("その他"));
    values[QStringLiteral("status")] = first_choice(config, "status_options", QStringLiteral("継続"));
    return values;
}

StandardValues prefilled_customer_values(const ConfigDoc& config, const CustomerRow& initial,
                                         const Settings& settings) {
    StandardValues values = new_customer_values(config);
    for (const QString& key : customer_standard_keys()) {
        // Only columns the row actually carries are copied; the others keep the new-customer
        // defaults.
        if (initial.has(key)) values[key] = initial.text(key);
    }
    for (const char* key : {"birthdate", "join_date", "next_contact_date"}) {
        const QString k = QString::fromLatin1(key);
        // Dates and the work folder are normalised into the form's shape after copying.
        values[k] = normalize_date_text(values[k]);
    }
    values[QStringLiteral("work_folder")] = decoded_folder(values[QStringLiteral("work_folder")], settings);
    return values;
}

StandardValues stored_customer_values(const ConfigDoc& config, const CustomerRow& row,
                                      const Settings& settings) {
    const StandardValues fresh = new_customer_values(config);
    StandardValues values;
    for (const QString& key : customer_standard_keys()) {
        // For a NULL column, phone_home falls back to the row's phone column; any other key takes
        // the new-customer default, e.g. the first configured status.
        if (!row.value(key).isNull()) {
            values.insert(key, row.text(key));
        } else if (key == QLatin1String("phone_home")) {
            values.insert(key, row.text(QStringLiteral("phone")));
        } else {
            values.insert(key, fresh.value(key));
        }
    }
    values[QStringLiteral("work_folder")] = decoded_folder(values[QStringLiteral("work_folder")], settings);
    return values;
}

QString form_text(const QString& value) {
    // QChar::isSpace covers line breaks and U+3000.
    return value.trimmed();
}

bool is_form_number(const QString& value) {
    static const QRegularExpression number(
        QStringLiteral(R"(^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?$)"));
    // Commas are removed first, so "1,234.5" passes, as do ".5", "5." and "2e-3"; "1.2.3" and ""
    // fail.
    return number.match(normalize_digits(value).remove(u',')).hasMatch();
}

std::optional<EnteredCustomer> check_customer_form(const CustomerFormInput& input, const ConfigDoc& config,
                                                   const Settings& settings, UserDialogs& dialogs,
                                                   QWidget* parent) {
    EnteredCustomer result;
    result.standard = input.standard;
    // Filling in missing standard keys lets every lookup below read text instead of a missing
    // entry.
    for (const QString& key : customer_standard_keys()) {
        if (!result.standard.contains(key)) result.standard.insert(key, QString());
    }
    // custom_base keeps the values of custom fields not shown; visible custom fields are
    // overwritten below.
    result.custom_values = input.custom_base;
    const auto error = [&](const QString& text) {
        dialogs.show_error(kInputError, text, parent);
        // Returns nullopt so that each check can simply return error(...) after the dialog.
        return std::nullopt;
    };

    const std::vector<ConfigDoc> fields = visible_fields(config);
    for (const ConfigDoc& field : fields) {
        const QString key = text_of(field, "key");
        const QString label = label_of(field);
        if (!field.value("custom", false)) {
            // The name is required whatever the config says; standard fields are only checked for
            // presence here, and their formats are checked after the loop.
            if ((required(field) || key == QLatin1String("name")) && result.value(key).isEmpty())
                return error(label + QStringLiteral("を入力してください。"));
            continue;
        }
        QString value = input.custom.value(key);
        // An empty value that is not required is stored as empty text.
        if (value.isEmpty()) {
            if (required(field)) return error(label + QStringLiteral("を入力してください。"));
        } else {
            const QString type = text_of(field, "type");
            if (type == QLatin1String("date")) {
                try {
                    // validate_ymd's normalised result replaces the typed value.
                    value = validate_ymd(value, label);
                } catch (const AppError& e) {
                    return error(e.message());
                }
            } else if (type == QLatin1String("number")) {
                if (!is_form_number(value))
                    return error(label + QStringLiteral("は数字で入力してください。"));
            } else if (type == QLatin1String("email") && !value.contains(u'@')) {
                // Declining cancels the save without an error dialog.
                if (!dialogs.ask_yes_no(kEmailQuestion,
                                        label + QStringLiteral("に @ がありません。\nこのまま保存しますか？"),
                                        parent))
                    return std::nullopt;
            }
        }
        result.custom_values[key] = value;
    }

    // Covers a configuration where the name field is not visible, so the loop above never checked
    // it.
    if (result.value(QStringLiteral("name")).isEmpty())
        return error(QStringLiteral("氏名・顧客名を入力してください。"));

    const ConfigDoc shown = field_map(config);
    // Only fields in field_map get a label; hidden date fields are skipped and keep their values
    // as entered.
    const auto visible_label = [&](const char* key, const QString& fallback) -> std::optional<QString> {
        const auto it = shown.find(key);
        if (it == shown.end()) return std::nullopt;
        const QString label = text_of(*it, "label");
        return label.isEmpty() ? fallback : label;
    };
    for (const auto& [key, fallback] :
         {std::pair{"birthdate", "生年月日"}, std::pair{"join_date", "入会日／初回取引日"},
          std::pair{"next_contact_date", "次回連絡日"}}) {
        const std::optional<QString> label = visible_label(key, QString::fromUtf8(fallback));
        if (!label) continue;
        const QString k = QString::fromLatin1(key);
        try {
            result.standard[k] = validate_ymd(result.value(k), *label);
        } catch (const AppError& e) {
            return error(e.message());
        }
    }

    // Checked only when the field is shown; a hidden postal code is kept as it was.
    if (shown.contains("postal_code")) {
        const std::optional<QString> postal =
            normalised_postal_code(result.value(QStringLiteral("postal_code")));
        if (!postal) return error(QStringLiteral("郵便番号は7桁で入力してください。"));
        result.standard[QStringLiteral("postal_code")] = *postal;
    }

    const QString email = result.value(QStringLiteral("email"));
    if (shown.contains("email") && !email.isEmpty() && !email.contains(u'@')) {
        if (!dialogs.ask_yes_no(kEmailQuestion,
                                QStringLiteral("メールアドレスに @ がありません。\nこのまま保存しますか？"),
                                parent))
            return std::nullopt;
    }

    const QString folder = result.value(QStringLiteral("work_folder"));
    // An empty folder stays empty rather than being encoded.
    if (!folder.isEmpty())
        result.standard[QStringLiteral("work_folder")] = encode_portable_path(folder, settings);
    return result;
}

}  // namespace kelvora
