// App: the detail pane of the selected customer and its history tabs.
#include "ui/App.h"

#include "config/ConfigQueries.h"
#include "storage/CustomValues.h"
#include "storage/CustomerDetails.h"
#include "storage/CustomerHistory.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace kelvora {

namespace {

// Refills a history list; item ids (the entries' ids as text) only where commands read them back.
void fill_history(QTreeWidget* tree, Database* db, HistorySection section,
                  const std::optional<qint64>& customer, bool with_item_ids) {
    // Cleared first, so with no customer or no database the list is left empty rather than showing
    // the previous customer's entries.
    tree->clear();
    if (!customer || !db) return;
    QList<QTreeWidgetItem*> items;
    for (const SqlRow& entry : history_entries(*db, section, *customer)) {
        auto* item = new QTreeWidgetItem(history_cells(section, entry));
        // Ids are stored as text in column 0's UserRole; get_selected_image_row reads them back
        // with toString().toLongLong.
        if (with_item_ids) item->setData(0, Qt::UserRole, QString::number(entry.id()));
        items << item;
    }
    tree->addTopLevelItems(items);
}

}  // namespace

// With no selected row, whether none is chosen or its record is gone, the panes keep what they
// showed.
void App::refresh_detail() {
    const std::optional<CustomerRow> row = get_selected_customer();
    if (!row) return;
    header_name->setText(row->text(QStringLiteral("name")));
    // The bracketed type appears only when the configuration defines a customer_type field.
    header_type->setText(field_map(app_config).contains("customer_type")
                             ? QStringLiteral("［") + row->text(QStringLiteral("customer_type")) +
                                   QStringLiteral("］")
                             : QString());
    const CustomValues custom = get_custom_values(selected_customer_id);
    info_text->setPlainText(customer_details_text(*row, app_config, custom, settings));
    // Only the tabs of enabled features are redrawn; the others keep their content.
    if (feature_enabled(app_config, QStringLiteral("contacts"))) refresh_contacts();
    if (feature_enabled(app_config, QStringLiteral("lessons"))) refresh_lessons();
    if (feature_enabled(app_config, QStringLiteral("payments"))) refresh_payments();
    if (feature_enabled(app_config, QStringLiteral("images"))) refresh_images();
    if (feature_enabled(app_config, QStringLiteral("profile_photo"))) refresh_main_preview();
}

// Resets every part of the detail pane to the no-customer state, for example after a deletion.
void App::clear_detail() {
    // An editor left open would write its values over whichever customer takes the id next.
    _finish_inline_edit();
    header_name->setText(QStringLiteral("顧客を選択してください"));
    header_type->clear();
    info_text->clear();
    // With no current customer the redraws come up empty (and reset the image preview).
    selected_customer_id.reset();
    // These run whatever the features are; each returns early when its list does not exist.
    refresh_contacts();
    refresh_lessons();
    refresh_payments();
    refresh_images();
    // Each photo slot is emptied and shows the no-photo text, and the kept pixmaps are dropped
    // too.
    for (QLabel* slot : main_previews) {
        slot->setPixmap(QPixmap());
        slot->setText(QStringLiteral("写真なし"));
    }
    main_preview_photos.fill(QPixmap());
    main_preview_photo = QPixmap();
}

void App::refresh_contacts() {
    if (contact_tree) fill_history(contact_tree, db(), HistorySection::Contacts, selected_customer_id, false);
}

void App::refresh_lessons() {
    if (lesson_tree) fill_history(lesson_tree, db(), HistorySection::Lessons, selected_customer_id, true);
}

void App::refresh_payments() {
    if (payment_tree) fill_history(payment_tree, db(), HistorySection::Payments, selected_customer_id, true);
}

// The preview is reset because refilling the list drops the selection it showed.
void App::refresh_images() {
    if (!image_tree) return;
    fill_history(image_tree, db(), HistorySection::Images, selected_customer_id, true);
    image_preview_photo = QPixmap();
    image_preview->setPixmap(QPixmap());
    image_preview->setText(QStringLiteral("画像を選択してください"));
}

// Gives empty values when there is no database.
CustomValues App::get_custom_values(std::optional<qint64> customer_id) {
    Database* d = db();
    return d ? kelvora::get_custom_values(*d, customer_id) : CustomValues();
}

}  // namespace kelvora
