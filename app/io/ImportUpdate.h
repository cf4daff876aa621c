#pragma once

#include "storage/EnteredCustomer.h"

#include <QMap>
#include <QStringList>

#include <QVariant>

#include <optional>
#include <vector>

namespace kelvora {

class CustomerWriter;

// How an import row is applied to an existing customer.
struct ImportUpdateOptions {
    // "Excelの値で更新": a blank cell never overwrites.
    bool nonblank_only = false;
    // "項目ごとに選んで更新": only the fields chosen "Excel" are written, blanks included; a field
    // without an entry counts as "既存".
    std::optional<QMap<QString, QString>> choices;
};

// One field an import update changed: what was stored before (null for NULL; for a custom value
// without a row, null too, with a null `before_stamp`) and what the import wrote.
struct ImportFieldChange {
    QString key;
    QVariant before;
    QString after;
    // Custom values only: the row's updated_at before the import.
    QVariant before_stamp;
};

// Everything update_customer_from_import wrote over, for the import history.
struct ImportChanges {
    std::vector<ImportFieldChange> standard;
    std::vector<ImportFieldChange> custom;
    // The legacy phone column before, when a phone changed and it was rewritten with them.
    std::optional<QVariant> phone_before;
    QVariant updated_at_before;
    QString updated_at_after;
};

// Writes the mapped fields of an import row that pass the options and differ from what is stored
// into the customer: one UPDATE of the changed columns with their normalised companions and
// updated_at (also when only custom values changed), then the changed custom values. The three
// dates pass through normalize_date_text once more. False, writing nothing, when the customer is
// gone or nothing differs. Does not commit; database errors propagate. With `changes`, what it wrote
// over is put there when it returns true.
bool update_customer_from_import(CustomerWriter& writer, qint64 customer_id, const StandardValues& standard_values,
                                 const CustomValues& custom_values, const QStringList& mapped_keys,
                                 const ImportUpdateOptions& options = {}, ImportChanges* changes = nullptr);

}  // namespace kelvora
