#pragma once

#include "config/ConfigDefaults.h"
#include "storage/EnteredCustomer.h"
#include "storage/SqlRow.h"

#include <optional>

class QWidget;

namespace kelvora {

class Settings;
class UserDialogs;

// The rules of the customer form and the inline editor that need no widget: where their values
// start, and the checks of saving with their exact messages.

// A new customer: customer_type and status start at the first entry of their lists ("その他" and
// "継続" when a list is empty), every other standard key at "".
StandardValues new_customer_values(const ConfigDoc& config);
// A form pre-filled from a row: the row's columns over the new-customer values, the three dates
// through normalize_date_text, the work folder decoded to a path.
StandardValues prefilled_customer_values(const ConfigDoc& config, const CustomerRow& initial,
                                         const Settings& settings);
// The inline editor's start from the stored row. A NULL column takes its fallback (the first
// customer type, the first status, the legacy `phone` for the home phone, else ""); an empty text
// stays empty. Dates as stored; the work folder decoded to a path ("" when none).
StandardValues stored_customer_values(const ConfigDoc& config, const CustomerRow& row,
                                      const Settings& settings);

// Trimmed of surrounding white space, line breaks and the ideographic space included.
QString form_text(const QString& value);

// What a form holds when "保存" is pressed.
struct CustomerFormInput {
    // Every standard key: the widget's text for a visible field, the starting value for a hidden
    // one; trimmed.
    StandardValues standard;
    // Every visible custom field as read (a check box as "1" or "0"); trimmed.
    CustomValues custom;
    // Copied into the result first: the pre-filled custom values, or in the inline editor every
    // value the customer had, hidden and unconfigured keys included.
    CustomValues custom_base;
};

// The checks of saving, in their order; the first problem ends them. Errors ("入力エラー") and the
// e-mail questions ("メールアドレス確認") go through `dialogs`, owned by `parent`. Returns the
// entered record (dates and postal code normalised, the work folder in portable form), or nullopt
// after an error or a "No". Writes nothing.
std::optional<EnteredCustomer> check_customer_form(const CustomerFormInput& input, const ConfigDoc& config,
                                                   const Settings& settings, UserDialogs& dialogs,
                                                   QWidget* parent);

// A custom number as the form accepts it: after normalize_digits and without ASCII commas, an
// optional sign, digits with an optional decimal point, an optional exponent.
bool is_form_number(const QString& value);

}  // namespace kelvora
