/*
 * Builds the customer list pane: a tree widget set up as a flat, single-selection table with one
 * column per list field, and under it a pager row of previous and next buttons around a page
 * label. The field keys are kept in column order in keys_, so a column index, a clicked heading
 * and a field key can be turned into one another. Built-in sorting is off, so clicking a heading
 * only emits heading_clicked with that column's key.
 */
#include "ui/CustomerListPane.h"

#include "config/ConfigSanitizer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvora {

// Type is checked before key, so a "date" field keyed "status" still gets 105, not 110. Anything
// unmatched, including a missing type, gets 150.
int list_column_width(const ConfigDoc& field) {
    const QString type = config_text(field.value("type", ConfigDoc()));
    const QString key = config_text(field.value("key", ConfigDoc()));
    if (type == QLatin1String("date") || type == QLatin1String("number") || type == QLatin1String("checkbox"))
        return 105;
    if (type == QLatin1String("phone") || type == QLatin1String("email")) return 135;
    if (key == QLatin1String("status") || key == QLatin1String("customer_type")) return 110;
    return 150;
}

CustomerListPane::CustomerListPane(const std::vector<ConfigDoc>& list_field_defs, int page_size,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // The tree keeps the row order its caller fills in, because sorting is disabled below and
    // header clicks only report the key.
    tree = new QTreeWidget(this);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setItemsExpandable(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSortingEnabled(false);
    tree->setAllColumnsShowFocus(true);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Labels and keys_ are appended in the same loop, so column i and keys_[i] always describe the
    // same field.
    tree->setColumnCount(int(list_field_defs.size()));
    QStringList labels;
    for (const ConfigDoc& field : list_field_defs) {
        keys_ << config_text(field.value("key", ConfigDoc()));
        labels << config_text(field.value("label", ConfigDoc()));
    }
    tree->setHeaderLabels(labels);
    QHeaderView* header = tree->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < int(list_field_defs.size()); ++i)
        tree->setColumnWidth(i, list_column_width(list_field_defs[size_t(i)]));
    // Sections outside keys_ are ignored, so with no list fields no heading signal is ever
    // emitted.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < keys_.size()) emit heading_clicked(keys_[section]);
    });
    column->addWidget(tree, 1);

    auto* pager = new QHBoxLayout;
    pager->setContentsMargins(0, 0, 0, 0);
    // The page size only shapes the button text, e.g. 50 gives "← 前の50件"; paging itself happens
    // wherever the buttons are connected.
    prev_button = new QPushButton(QStringLiteral("← 前の%1件").arg(page_size), this);
    page_label = new QLabel(this);
    page_label->setAlignment(Qt::AlignCenter);
    // The text gives way before the buttons when the splitter is dragged far to the left.
    page_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    next_button = new QPushButton(QStringLiteral("次の%1件 →").arg(page_size), this);
    pager->addWidget(prev_button);
    pager->addWidget(page_label, 1);
    pager->addWidget(next_button);
    column->addLayout(pager);
}

// A negative or too-large column yields an empty key instead of indexing out of range.
QString CustomerListPane::column_key(int column) const {
    return column >= 0 && column < keys_.size() ? keys_[column] : QString();
}

// indexOf returns -1 for an unknown key; with a duplicated key the first column wins.
int CustomerListPane::column_of(const QString& key) const {
    return int(keys_.indexOf(key));
}

}  // namespace kelvora
