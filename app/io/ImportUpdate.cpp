/*
 * Applies one import row to an existing customer. The stored row is read once through the writer.
 * Each incoming standard and custom value is then filtered by the mapping and the update options,
 * and only values that differ from what is stored are kept. The changed columns, their normalised
 * companions and updated_at go out in one column update, followed by the changed custom values.
 * When a change record is asked for, it is filled before anything is written, from the row read at
 * the start.
 */
#include "io/ImportUpdate.h"

#include "config/ConfigDefaults.h"
#include "io/DuplicateDecision.h"
#include "shell/Clock.h"
#include "shell/DateText.h"
#include "storage/CustomerWriter.h"
#include "storage/TextNormalizers.h"

namespace kelvora {

namespace {

// The standard keys an import may write, in table order; the work folder is never imported.
const QStringList& importable_standard_keys() {
    // Built once, on first use, and shared by every later call.
    static const QStringList keys = [] {
        QStringList out;
        const ConfigDoc meta = STANDARD_FIELD_META();
        for (auto it = meta.begin(); it != meta.end(); ++it) {
            if (it.key() != "work_folder") out << QString::fromStdString(it.key());
        }
        return out;
    }();
    return keys;
}

bool is_date_key(const QString& key) {
    return key == QLatin1String("birthdate") || key == QLatin1String("join_date") ||
           key == QLatin1String("next_contact_date");
}

}  // namespace

bool update_customer_from_import(CustomerWriter& writer, qint64 customer_id, const StandardValues& standard_values,
                                 const CustomValues& custom_values, const QStringList& mapped_keys,
                                 const ImportUpdateOptions& options, ImportChanges* changes) {
    const std::optional<CustomerRow> row = writer.stored_row(customer_id);
    if (!row) return false;

    // A key passes only when it is mapped. With choices, its entry must equal CHOICE_EXCEL, and a
    // missing entry reads as an empty string. With nonblank_only, a cell holding only spaces also
    // fails.
    const auto should_apply = [&](const QString& key, const QString& incoming) {
        if (!mapped_keys.contains(key)) return false;
        if (options.choices && options.choices->value(key) != CHOICE_EXCEL) return false;
        if (options.nonblank_only && incoming.trimmed().isEmpty()) return false;
        return true;
    };

    QStringList columns;
    SqlValues values;
    StandardValues changed;
    // The walk follows the importable keys rather than standard_values, so work_folder or any
    // other key in standard_values outside this list is never written.
    for (const QString& key : importable_standard_keys()) {
        const auto it = standard_values.constFind(key);
        if (it == standard_values.cend() || !should_apply(key, *it)) continue;
        // Dates are normalised before the comparison, so the stored text is compared with the form
        // that would actually be written.
        const QString incoming = is_date_key(key) ? normalize_date_text(*it) : *it;
        if (row->text(key) == incoming) continue;
        changed.insert(key, incoming);
        columns << key;
        values.emplace_back(incoming);
    }

    CustomValues custom_changes;
    // Stored custom values are queried only when the row brings any to compare.
    const CustomValues stored_custom =
        custom_values.isEmpty() ? CustomValues() : writer.stored_custom_values(customer_id);
    for (auto it = custom_values.cbegin(); it != custom_values.cend(); ++it) {
        // Keys the writer does not know are dropped. value() yields an empty string for a key with
        // no stored value, so an empty incoming value there counts as unchanged.
        if (!writer.custom_keys().contains(it.key()) || !should_apply(it.key(), it.value())) continue;
        if (stored_custom.value(it.key()) != it.value()) custom_changes.insert(it.key(), it.value());
    }

    // Returns before updated_at is added, so a row that changes nothing writes nothing and keeps
    // the customer's stamp.
    if (changed.isEmpty() && custom_changes.isEmpty()) return false;

    // The value the customer will hold after the update: the incoming one when it changed,
    // otherwise the stored one. For example, when only phone_mobile changes, the home number still
    // comes from the row.
    const auto final_value = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return changed.contains(k) ? changed.value(k) : row->text(k);
    };
    const auto derive = [&](const char* column, const QString& value) {
        columns << QString::fromLatin1(column);
        values.emplace_back(value);
    };
    if (changed.contains(QStringLiteral("name"))) derive("name_norm", normalize_name(final_value("name")));
    // phone takes the home number unless it is empty, else the mobile one. For example, home ""
    // and mobile X gives X. Both normalised phone columns are rewritten whenever either phone
    // changes.
    if (changed.contains(QStringLiteral("phone_home")) || changed.contains(QStringLiteral("phone_mobile"))) {
        const QString home = final_value("phone_home");
        const QString mobile = final_value("phone_mobile");
        derive("phone", home.isEmpty() ? mobile : home);
        derive("phone_home_norm", normalize_phone(home));
        derive("phone_mobile_norm", normalize_phone(mobile));
    }
    if (changed.contains(QStringLiteral("email"))) derive("email_norm", normalize_email(final_value("email")));
    // One timestamp serves the column update, the custom values and the change record, so all
    // three agree.
    const QString now = now_iso_seconds();
    derive("updated_at", now);

    // Filled before the writes, because stored_custom_rows must still return the old values and
    // stamps.
    if (changes) {
        *changes = ImportChanges();
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            changes->standard.push_back({it.key(), row->value(it.key()), it.value(), QVariant()});
        if (!custom_changes.isEmpty()) {
            const auto before = writer.stored_custom_rows(customer_id);
            for (auto it = custom_changes.cbegin(); it != custom_changes.cend(); ++it) {
                const auto was = before.constFind(it.key());
                // A custom key with no stored row gets a null before value and a null
                // before_stamp.
                changes->custom.push_back({it.key(), was == before.cend() ? QVariant() : was->value, it.value(),
                                           was == before.cend() ? QVariant() : QVariant(was->updated_at)});
            }
        }
        // Set only when this update rewrote phone; otherwise phone_before stays nullopt.
        if (columns.contains(QStringLiteral("phone"))) changes->phone_before = row->value(QStringLiteral("phone"));
        changes->updated_at_before = row->value(QStringLiteral("updated_at"));
        changes->updated_at_after = now;
    }
    // columns always holds at least updated_at here, so the update runs even when only custom
    // values changed.
    writer.update_columns(customer_id, columns, values);
    if (!custom_changes.isEmpty()) writer.save_custom_values(customer_id, custom_changes, now);
    return true;
}

}  // namespace kelvora
