// App: the customer list — search, type filter, sort, paging and selection.
#include "ui/App.h"

#include "config/ConfigSanitizer.h"
#include "storage/CustomerPage.h"
#include "storage/FieldDisplay.h"
#include "ui/CustomerListPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace kelvora {

// With no debounce timer yet, nothing is scheduled and no search runs.
void App::schedule_search() {
    if (!search_timer_) return;
    // Restarting the one timer cancels the pending search: a burst of keys costs one refresh.
    search_timer_->start();
    search_after_id = search_timer_;
}

// A new search or filter starts again from the first page, since page 3 of the old result may not
// exist in the new one.
void App::reset_and_refresh() {
    page = 0;
    refresh_customers();
}

// The customer id travels in column 0's UserRole, stored as text by refresh_customers and read
// back as a number here. With nothing selected, the previous id and the detail pane stay as they
// are.
void App::on_customer_select() {
    if (!customer_tree) return;
    const QList<QTreeWidgetItem*> selected = customer_tree->selectedItems();
    if (selected.isEmpty()) return;
    selected_customer_id = selected.first()->data(0, Qt::UserRole).toLongLong();
    refresh_detail();
}

// Re-reads the whole row on each call instead of keeping a copy, so callers see the stored state.
// No id, no database or no matching row all give nullopt.
std::optional<CustomerRow> App::get_selected_customer() {
    Database* d = db();
    if (!selected_customer_id || !d) return std::nullopt;
    Statement st = d->prepare("SELECT * FROM students WHERE id=?");
    st.bind(1, *selected_customer_id);
    if (!st.step()) return std::nullopt;
    return CustomerRow::from_statement(st);
}

// Builds a request from the current search text, type filter, sort and page. load_customer_page
// fetches one page plus the total, and the tree and paging controls are then rebuilt from that
// result.
void App::refresh_customers() {
    Database* d = db();
    if (!d || !customer_tree) return;
    CustomerListRequest request;
    request.search = search_var ? search_var->text() : QString();
    request.type_filter = filter_var;
    request.sort_key = sort_field_key;
    request.sort_desc = sort_desc;
    request.page = page;
    request.page_size = page_size;
    const CustomerPage result = load_customer_page(*d, app_config, list_field_defs, request);
    total_count = result.total;
    // The page the loader reports replaces the requested one, so later prev/next steps and the
    // button states follow the rows actually shown.
    page = result.page;

    customer_tree->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(result.rows.size()));
    QTreeWidgetItem* reselect = nullptr;
    // Rows without an entry in custom_values read from this shared empty set; being static, the
    // reference stays valid for the loop.
    static const CustomValues no_values;
    for (const CustomerRow& row : result.rows) {
        const qint64 id = row.id();
        const auto custom = result.custom_values.constFind(id);
        const CustomValues& values = custom == result.custom_values.cend() ? no_values : *custom;
        QStringList cells;
        cells.reserve(qsizetype(list_field_defs.size()));
        // One cell per list field, in list_field_defs order; _update_customer_sort_headings labels
        // the header columns in that same order.
        for (const ConfigDoc& field : list_field_defs)
            cells << _field_display_value(row, field, values);
        auto* item = new QTreeWidgetItem(cells);
        item->setData(0, Qt::UserRole, QString::number(id));
        items << item;
        // The selected customer is marked again only when it is on this page. Otherwise no item is
        // selected, while selected_customer_id keeps its value.
        if (selected_customer_id && *selected_customer_id == id) reselect = item;
    }
    customer_tree->addTopLevelItems(items);
    if (reselect) {
        customer_tree->setCurrentItem(reselect);
        reselect->setSelected(true);
        customer_tree->scrollToItem(reselect);
    }

    const qint64 shown = qint64(result.rows.size());
    page_var->setText(customer_page_text(result.offset, shown, total_count));
    prev_btn->setEnabled(page > 0);
    // Next stays enabled while rows remain after this page. With offset 50, 50 shown and a total
    // of 120, 100 < 120 enables it; with offset 100 and 20 shown, 120 is not < 120, so it is
    // disabled.
    next_btn->setEnabled(std::min(result.offset + shown, total_count) < total_count);
}

void App::prev_page() {
    if (page <= 0) return;
    --page;
    refresh_customers();
}

void App::next_page() {
    // Stops when the next page would start at or past the end. With page 1, page_size 50 and a
    // total of 100, 2×50 = 100 ≥ 100, so there is no page 2. The qint64 cast keeps the product
    // from overflowing int.
    if (qint64(page + 1) * page_size >= total_count) return;
    ++page;
    refresh_customers();
}

// Clicking the sorted column again flips its direction; another column becomes the sort key in
// ascending order, and unknown keys are ignored. The page returns to 0 because the new order puts
// different rows on each page.
void App::sort_customers_by(const QString& field_key) {
    if (!_list_field_def(field_key)) return;
    if (sort_field_key == field_key) {
        sort_desc = !sort_desc;
    } else {
        sort_field_key = field_key;
        sort_desc = false;
    }
    page = 0;
    _update_customer_sort_headings();
    refresh_customers();
}

// Header column N is list field N. Only the column whose key equals sort_field_key gets an arrow:
// ▼ when descending, ▲ when ascending.
void App::_update_customer_sort_headings() {
    if (!customer_tree) return;
    QTreeWidgetItem* header = customer_tree->headerItem();
    for (int column = 0; column < int(list_field_defs.size()); ++column) {
        const ConfigDoc& field = list_field_defs[size_t(column)];
        QString label = config_text(field.value("label", ConfigDoc()));
        if (sort_field_key && config_text(field.value("key", ConfigDoc())) == *sort_field_key)
            label += sort_desc ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
        header->setText(column, label);
    }
}

std::optional<ConfigDoc> App::_list_field_def(const QString& field_key) const {
    return list_field_def(list_field_defs, field_key);
}

SqlClause App::_customer_where() const {
    return customer_where(app_config, search_var ? search_var->text() : QString(), filter_var);
}

SqlClause App::_customer_order_by() const {
    return customer_order_by(list_field_defs, sort_field_key, sort_desc);
}

QHash<qint64, CustomValues> App::_batch_custom_values(const QList<qint64>& ids, const QStringList& keys) {
    Database* d = db();
    return d ? batch_custom_values(*d, ids, keys) : QHash<qint64, CustomValues>();
}

QString App::_field_display_value(const CustomerRow& row, const ConfigDoc& field,
                                  const CustomValues& custom_values) const {
    return field_display_value(row, field, custom_values, settings);
}

}  // namespace kelvora
