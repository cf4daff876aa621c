#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomValues.h"
#include "storage/EnteredCustomer.h"
#include "storage/SqlRow.h"

#include <QScrollArea>

#include <vector>

class QPushButton;

namespace kelvora {

class CustomerFieldRows;
class Settings;
class UserDialogs;

// The in-place editor of the "基本情報" tab: the customer's rows by the same rules as the form, in a
// body at least 560 px wide that scrolls both ways, with "変更を保存" and "キャンセル" under the
// rows. It is not modal and checks nothing itself: the main window saves or cancels.
class InlineCustomerEditor : public QScrollArea {
    Q_OBJECT

  public:
    static constexpr int kMinimumBodyWidth = 560;

    // Edits `row` (the copy taken when editing began, whose id names the customer written on save)
    // with its custom values at that moment.
    InlineCustomerEditor(QWidget* parent, const ConfigDoc& app_config, const CustomerRow& row,
                         const CustomValues& custom_values, const Settings& settings, UserDialogs& dialogs);

    const CustomerRow row;
    // Every value the customer had, hidden and unconfigured keys included; saving writes them back.
    const CustomValues custom_at_start;
    CustomerFieldRows* rows = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;

    // Whether any row now reads otherwise than when the editor opened.
    bool has_unsaved_changes() const;

  signals:
    void save_requested();
    void cancel_requested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The rows as they read at opening.
    StandardValues standard_at_opening_;
    CustomValues custom_at_opening_;
};

}  // namespace kelvora
