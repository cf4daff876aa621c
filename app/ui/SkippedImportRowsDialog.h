#pragma once

#include "io/ImportHistory.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QTreeWidget;

namespace kelvora {

class UserDialogs;

// "取込されなかった行" of one import: row number, name and reason, and "CSV保存" to keep them as a
// CSV file in the dialect of the export.
class SkippedImportRowsDialog : public QDialog {
    Q_OBJECT

  public:
    SkippedImportRowsDialog(QWidget* parent, const ImportRecord& import, std::vector<SkippedImportRow> rows,
                            UserDialogs& dialogs);

    // Asks for a file name and writes the rows; failures are shown.
    void save_csv();

    QTreeWidget* row_tree = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* close_button = nullptr;

  private:
    ImportRecord import_;
    std::vector<SkippedImportRow> rows_;
    UserDialogs& dialogs_;
};

}  // namespace kelvora
