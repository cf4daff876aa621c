/*
 * Builds the toolbar row from the configuration in a fixed left-to-right order: search box,
 * optional type filter, new customer, optional import pair, optional export, backup, then
 * settings. Optional widgets are created only when their field or feature is on, so their pointers
 * stay null otherwise and callers must check them. The toolbar watches its own search box through
 * an event filter and turns each key release there into a signal.
 */
#include "ui/MainToolbar.h"

#include "ui/LabelledInput.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvora {

// Example: with a "0" 7 pixels wide, 28 characters give 7 × 28 + 12 = 208 pixels.
int text_width_chars(const QWidget* widget, int chars) {
    // Tk measures a character as the width of "0"; frames and padding come on top.
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12;
}

MainToolbar::MainToolbar(const ConfigDoc& config, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);

    auto* search_label = new QLabel(QStringLiteral("検索"), this);
    row->addWidget(search_label);
    search_entry = new QLineEdit(this);
    label_input(search_label, search_entry);
    // Far beyond any real search, and well inside SQLite's limit on LIKE patterns.
    search_entry->setMaxLength(kSearchMaxLength);
    search_entry->setFixedWidth(text_width_chars(search_entry, 28));
    search_entry->installEventFilter(this);
    row->addWidget(search_entry);

    if (field_map(config).contains("customer_type")) {
        type_filter = new QComboBox(this);
        type_filter->setEditable(false);
        type_filter->setAccessibleName(QStringLiteral("区分で絞り込み"));
        // "すべて" is added before the configured types, so it sits at index 0 and the configured
        // types start at index 1.
        type_filter->addItem(QStringLiteral("すべて"));
        type_filter->addItems(to_text_list(config.value("customer_types", ConfigDoc::array())));
        type_filter->setFixedWidth(text_width_chars(type_filter, 17));
        row->addWidget(type_filter);
    }

    new_customer_button = new QPushButton(QStringLiteral("新規顧客"), this);
    row->addWidget(new_customer_button);
    if (feature_enabled(config, QStringLiteral("excel_import"))) {
        import_button = new QPushButton(QStringLiteral("Excel取込"), this);
        row->addWidget(import_button);
        import_history_button = new QPushButton(QStringLiteral("取込履歴"), this);
        row->addWidget(import_history_button);
    }
    if (feature_enabled(config, QStringLiteral("csv_export"))) {
        export_button = new QPushButton(QStringLiteral("CSV出力"), this);
        row->addWidget(export_button);
    }
    backup_button = new QPushButton(QStringLiteral("バックアップ"), this);
    row->addWidget(backup_button);
    // The stretch takes all spare width, keeping the settings button at the right edge however
    // many optional buttons were added.
    row->addStretch(1);
    settings_button = new QPushButton(QStringLiteral("設定"), this);
    row->addWidget(settings_button);
}

bool MainToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_entry && event->type() == QEvent::KeyRelease) emit search_key_released();
    // Returning the base result lets the release still reach the search box as usual.
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvora
