#pragma once

#include "storage/EnteredCustomer.h"

#include <QMap>
#include <QStringList>

#include <optional>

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

// Writes the mapped fields of an import row that pass the options and differ from what is stored
// into the customer: one UPDATE of the changed columns with their normalised companions and
// updated_at (also when only custom values changed), then the changed custom values. The three
// dates pass through normalize_date_text once more. False, writing nothing, when the customer is
// gone or nothing differs. Does not commit; database errors propagate.
bool update_customer_from_import(CustomerWriter& writer, qint64 customer_id, const StandardValues& standard_values,
                                 const CustomValues& custom_values, const QStringList& mapped_keys,
                                 const ImportUpdateOptions& options = {});

}  // namespace kelvora
