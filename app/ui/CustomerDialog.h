#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomValues.h"
#include "storage/EnteredCustomer.h"
#include "storage/SqlRow.h"

#include <QDialog>

#include <optional>

class QPushButton;
class QScrollArea;

namespace kelvora {

class CustomerFieldRows;
class Settings;
class UserDialogs;

// The modal form in which a new customer is entered. Its rows follow the configuration's visible
// fields; "保存" runs the checks (messages owned by the form, which stays open with its input after
// an error or a "No") and closes with `result` set. "キャンセル", Escape and the close box close it
// without a result. The form writes nothing.
class CustomerDialog : public QDialog {
    Q_OBJECT

  public:
    // `initial` and `custom_values` pre-fill the form (the application opens it without).
    CustomerDialog(QWidget* parent, const QString& title, const Settings& settings,
                   const ConfigDoc& app_config, UserDialogs& dialogs,
                   const std::optional<CustomerRow>& initial = std::nullopt,
                   const std::optional<CustomValues>& custom_values = std::nullopt);

    // Set only by a successful "保存".
    std::optional<EnteredCustomer> result;

    void on_save();

    CustomerFieldRows* rows = nullptr;
    QScrollArea* canvas = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    const Settings& settings_;
    UserDialogs& dialogs_;
    ConfigDoc config_;
    CustomValues prefilled_custom_;
};

}  // namespace kelvora
