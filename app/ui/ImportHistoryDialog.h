#pragma once

#include "io/ImportHistory.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QTreeWidget;

namespace kelvora {

class Database;
class UserDialogs;

// "取込履歴": the imports of this database, newest first, with their counts and whether they can
// still be undone; "この取込を元に戻す" after a question whose default is "いいえ"; the rows an
// import did not take. Every box it shows belongs to it.
class ImportHistoryDialog : public QDialog {
    Q_OBJECT

  public:
    ImportHistoryDialog(QWidget* parent, Database& db, UserDialogs& dialogs);

    // Fills the list anew, keeping the selection on the same import when it is still there.
    void reload();
    // The import of the selected line; nullopt without a selection.
    std::optional<ImportRecord> selected() const;
    void revert_selected();
    void show_skipped_rows();

    QTreeWidget* import_tree = nullptr;
    QPushButton* revert_button = nullptr;
    QPushButton* skipped_button = nullptr;
    QPushButton* close_button = nullptr;

  signals:
    // Customers were deleted or changed: the list and the detail panel must be read again.
    void customers_changed();

  private:
    void update_buttons();

    Database& db_;
    UserDialogs& dialogs_;
    std::vector<ImportRecord> imports_;
};

}  // namespace kelvora
