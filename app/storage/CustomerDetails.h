#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomValues.h"
#include "storage/SqlRow.h"

namespace kelvora {

class Settings;

// The read-only details text of a customer: one line "label: value" per visible field in display
// order; a multi-line field as its label with ":", the value below it and an empty line; after the
// birth date the line "現在の年齢: N歳" (nothing after the colon when no age results). Trailing
// white space is removed.
QString customer_details_text(const CustomerRow& row, const ConfigDoc& config,
                              const CustomValues& custom_values, const Settings& settings);

}  // namespace kelvora
