#pragma once

#include "ui/HistoryEntryDialog.h"

namespace kelvora {

// A new contact: date, method, content and memo. Contacts are only ever added.
class ContactDialog : public HistoryEntryDialog {
    Q_OBJECT

  public:
    ContactDialog(QWidget* parent, const ConfigDoc& labels, const QString& section_title, UserDialogs& dialogs);
};

}  // namespace kelvora
