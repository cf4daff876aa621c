/*
 * Builds the right-hand detail pane once from the configuration: a header row with the customer
 * name, type and delete button, a two-column grid of action buttons beside an optional photo card,
 * and the history tabs below taking the remaining height. Optional buttons and the photo card are
 * created only when their feature is enabled, so their pointers otherwise stay nullptr.
 * action_buttons holds only the buttons actually created, in the order they are placed in the
 * grid.
 */
#include "ui/DetailPane.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "ui/HistoryTabs.h"
#include "ui/MainToolbar.h"
#include "ui/PhotoCard.h"
#include "ui/UiFonts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

// Minimum width of each grid column, and also the floor for each button's own minimum width.
constexpr int kActionColumnWidth = 132;

// Reads "profile_photo_count" as a whole number; a missing or non-whole value falls back to 4, and
// the result is clamped to 1..4, so 0 becomes 1 and 9 becomes 4.
int photo_slot_count(const ConfigDoc& config) {
    const auto it = config.find("profile_photo_count");
    const std::optional<qint64> count = it == config.end() ? std::nullopt : json_whole_number(*it);
    return int(std::clamp<qint64>(count.value_or(4), 1, 4));
}

}  // namespace

DetailPane::DetailPane(const ConfigDoc& config, bool image_library, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header_name = new QLabel(QStringLiteral("顧客を選択してください"), this);
    header_name->setFont(ui_font(16, true));
    header_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header_type = new QLabel(this);
    delete_customer_button = new QPushButton(QStringLiteral("顧客を削除"), this);
    header->addWidget(header_name);
    header->addWidget(header_type);
    header->addStretch(1);
    header->addWidget(delete_customer_button);
    column->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    action_grid = new QGridLayout;
    action_grid->setHorizontalSpacing(6);
    action_grid->setVerticalSpacing(6);
    action_grid->setColumnMinimumWidth(0, kActionColumnWidth);
    action_grid->setColumnMinimumWidth(1, kActionColumnWidth);
    edit_info_button = new QPushButton(QStringLiteral("基本情報を編集"), this);
    action_buttons << edit_info_button;
    // Captures the member pointer by reference so it can be assigned; a disabled section leaves it
    // nullptr and adds nothing to action_buttons.
    const auto add_button = [&](const char* section, QPushButton*& button) {
        if (!feature_enabled(config, QString::fromLatin1(section))) return;
        button = new QPushButton(
            history_section_label(config, QString::fromLatin1(section)) + QStringLiteral("を追加"), this);
        action_buttons << button;
    };
    add_button("contacts", add_contact_button);
    add_button("lessons", add_lesson_button);
    add_button("payments", add_payment_button);
    const ConfigDoc fields = field_map(config);
    // The work folder button needs both a "work_folder" field definition and the feature enabled;
    // its text starts with that field's label.
    if (fields.contains("work_folder") && feature_enabled(config, QStringLiteral("work_folder"))) {
        work_folder_button = new QPushButton(
            config_text(fields["work_folder"].value("label", ConfigDoc())) + QStringLiteral("を開く"), this);
        action_buttons << work_folder_button;
    }
    // One width of 17 characters, measured on the edit button, is applied to every gridded button
    // so they line up evenly.
    const int button_width = text_width_chars(edit_info_button, 17);
    // Five buttons is the most possible (edit, three add buttons and the work folder), so the
    // fifth is always the work folder button.
    const bool spanning_fifth = action_buttons.size() == 5;
    for (int i = 0; i < action_buttons.size(); ++i) {
        QPushButton* button = action_buttons[i];
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (spanning_fifth && i == 4) {
            // The work folder button has no set width; it runs across both columns on a row of its own.
            action_grid->addWidget(button, 2, 0, 1, 2);
            continue;
        }
        button->setMinimumWidth(std::max(kActionColumnWidth, button_width));
        // i / 2 gives the row and i % 2 the column, e.g. index 3 lands at row 1, column 1.
        action_grid->addWidget(button, i / 2, i % 2);
    }
    actions->addLayout(action_grid);
    if (feature_enabled(config, QStringLiteral("profile_photo"))) {
        photo_card = new PhotoCard(photo_slot_count(config), image_library, this);
        actions->addWidget(photo_card, 0, Qt::AlignTop);
    }
    actions->addStretch(1);
    column->addLayout(actions);

    // Stretch factor 1 lets the tabs absorb all extra height.
    tabs = new HistoryTabs(config, image_library, this);
    column->addWidget(tabs, 1);
}

}  // namespace kelvora
