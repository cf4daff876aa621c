#pragma once

#include "ui/HistoryEntryDialog.h"

namespace kelvora {

// A lesson (visit, work, case) entry: date, subject, progress, next plan and memo. With `initial`,
// a stored row, the dialog edits that entry and starts from its values.
class LessonDialog : public HistoryEntryDialog {
    Q_OBJECT

  public:
    LessonDialog(QWidget* parent, const std::optional<SqlRow>& initial, const ConfigDoc& labels,
                 const QString& section_title, UserDialogs& dialogs);
};

}  // namespace kelvora
