#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomValues.h"
#include "storage/SqlRow.h"

#include <QString>

namespace kelvora {

class Settings;

// The text a stored value is shown as, in the list, the details and the export: checkboxes as
// "はい"/"いいえ", dates in the standard form, the work folder as the full folder path (its stored
// "{ONEDRIVE}/" form resolved on this PC), anything else as stored.
QString field_display_value(const CustomerRow& row, const ConfigDoc& field, const CustomValues& custom_values,
                            const Settings& settings);

// What the display needs of a field definition, read once by callers that show many rows of the
// same fields (the export).
struct DisplayField {
    QString key;
    QString type;
    bool custom = false;

    static DisplayField of(const ConfigDoc& field);
};
QString field_display_value(const CustomerRow& row, const DisplayField& field, const CustomValues& custom_values,
                            const Settings& settings);

}  // namespace kelvora
