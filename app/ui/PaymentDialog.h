#pragma once

#include "ui/HistoryEntryDialog.h"

namespace kelvora {

// Money in or out: date, direction ("入金"/"出金"), amount (a whole number of at least 0),
// category, method and memo. With `initial`, a stored row, the dialog edits that entry; an empty
// stored direction, category or method starts as its default and is saved so.
class PaymentDialog : public HistoryEntryDialog {
    Q_OBJECT

  public:
    PaymentDialog(QWidget* parent, const std::optional<SqlRow>& initial, const ConfigDoc& labels,
                  const QString& section_title, UserDialogs& dialogs);
};

}  // namespace kelvora
