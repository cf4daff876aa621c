#pragma once

#include "config/ConfigDefaults.h"
#include "io/ImportRun.h"

#include <QDialog>
#include <QMap>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QScrollArea;

namespace kelvora {

class UserDialogs;

// The modal dialog in which the columns of a spreadsheet are matched to the customer fields: one
// read-only choice per field, preset by auto_match, the customer type for rows without one, and
// whether to look for duplicates. "取込" checks that the name (and every required field) has a
// column and closes with `result`; "キャンセル", Escape and the close box leave it empty.
class ExcelImportDialog : public QDialog {
    Q_OBJECT

  public:
    ExcelImportDialog(QWidget* parent, const QStringList& headers, int row_count, const ConfigDoc& app_config,
                      UserDialogs& dialogs);

    std::optional<ImportOptions> result;

    void on_import();

    // Target key → its column choice.
    QMap<QString, QComboBox*> combos;
    // nullptr when the customer type field is not a target.
    QComboBox* default_type_combo = nullptr;
    QCheckBox* check_duplicates = nullptr;
    QScrollArea* canvas = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* cancel_button = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    UserDialogs& dialogs_;
    ConfigDoc config_;
    std::vector<ConfigDoc> targets_;
    QString first_type_;
};

}  // namespace kelvora
