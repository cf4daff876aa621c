#pragma once

#include "config/ConfigDefaults.h"

#include <QList>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace kelvora {

class HistoryTabs;
class PhotoCard;

// The content of the right pane: header row, action buttons with the photo card, and the tabs.
// Built once from the configuration; parts whose feature is off stay nullptr.
class DetailPane : public QWidget {
    Q_OBJECT

  public:
    DetailPane(const ConfigDoc& config, bool image_library, QWidget* parent = nullptr);

    QLabel* header_name = nullptr;
    QLabel* header_type = nullptr;
    QPushButton* delete_customer_button = nullptr;

    QGridLayout* action_grid = nullptr;
    QPushButton* edit_info_button = nullptr;
    QPushButton* add_contact_button = nullptr;
    QPushButton* add_lesson_button = nullptr;
    QPushButton* add_payment_button = nullptr;
    QPushButton* work_folder_button = nullptr;
    // In grid order.
    QList<QPushButton*> action_buttons;

    PhotoCard* photo_card = nullptr;
    HistoryTabs* tabs = nullptr;
};

}  // namespace kelvora
