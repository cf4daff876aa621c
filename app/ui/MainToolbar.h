#pragma once

#include "config/ConfigDefaults.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kelvora {

// The row above the list: search, type filter and the commands that act on the whole database.
// What it holds follows the configuration: the type filter only while the customer type field is
// visible, the import and export buttons only with their features.
class MainToolbar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSearchMaxLength = 1000;

    MainToolbar(const ConfigDoc& config, QWidget* parent = nullptr);

    QLineEdit* search_entry = nullptr;
    // nullptr when the customer type field is hidden.
    QComboBox* type_filter = nullptr;
    QPushButton* new_customer_button = nullptr;
    // nullptr when the feature is off.
    QPushButton* import_button = nullptr;
    // "取込履歴", beside the import and with it.
    QPushButton* import_history_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* backup_button = nullptr;
    QPushButton* settings_button = nullptr;

  signals:
    // Any key released in the search box, cursor keys included.
    void search_key_released();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Width of `chars` average characters of the widget's font, the way Tk sizes entries.
int text_width_chars(const QWidget* widget, int chars);

}  // namespace kelvora
