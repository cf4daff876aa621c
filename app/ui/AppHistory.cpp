// App: contact, lesson and payment entries of the current customer.
#include "ui/App.h"

#include "config/ConfigQueries.h"
#include "shell/Clock.h"
#include "shell/UserDialogs.h"
#include "storage/HistoryEntries.h"
#include "ui/ContactDialog.h"
#include "ui/DeletionQuestion.h"
#include "ui/LessonDialog.h"
#include "ui/PaymentDialog.h"
#include "ui/WriteErrors.h"

#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

namespace kelvora {

namespace {

// A section's list, tab and redraw in the window; the list is nullptr while its feature is off.
struct SectionView {
    // Null when the section's feature is off; every entry action then returns before touching the
    // database.
    QTreeWidget* tree;
    QWidget* tab;
    // Member pointer called as (app.*refresh)() after each successful write, so the list shows the
    // stored rows again.
    void (App::*refresh)();
};

// Any section other than Contacts and Lessons, Images included, falls through the switch to the
// payment list, tab and redraw.
SectionView view_of(const App& app, HistorySection section) {
    switch (section) {
        case HistorySection::Contacts:
            return {app.contact_tree, app.contact_tab, &App::refresh_contacts};
        case HistorySection::Lessons:
            return {app.lesson_tree, app.lesson_tab, &App::refresh_lessons};
        case HistorySection::Payments:
        case HistorySection::Images:
            break;
    }
    return {app.payment_tree, app.payment_tab, &App::refresh_payments};
}

// The section's key picks its configured label, which names the section in dialog titles and
// messages.
QString section_title(const App& app, HistorySection section) {
    return history_section_label(app.app_config, history_section_key(section));
}

// Contacts get a dialog without the stored row, so only lessons and payments open prefilled; every
// section other than Contacts and Lessons gets a payment dialog.
std::unique_ptr<HistoryEntryDialog> entry_dialog(App& app, HistorySection section,
                                                 const std::optional<SqlRow>& initial) {
    const QString key = history_section_key(section);
    const ConfigDoc labels = history_labels(app.app_config, key);
    const QString title = section_title(app, section);
    switch (section) {
        case HistorySection::Contacts:
            return std::make_unique<ContactDialog>(&app, labels, title, app.dialogs);
        case HistorySection::Lessons:
            return std::make_unique<LessonDialog>(&app, initial, labels, title, app.dialogs);
        case HistorySection::Payments:
        case HistorySection::Images:
            break;
    }
    return std::make_unique<PaymentDialog>(&app, initial, labels, title, app.dialogs);
}

// Items carry their row id as text in column 0's UserRole, so the id is compared as a string; when
// no item matches, the selection is left as it was.
void select_entry(QTreeWidget* tree, qint64 id) {
    const QString key = QString::number(id);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() == key) {
            tree->setCurrentItem(item);
            tree->scrollToItem(item);
            return;
        }
    }
}

// Shows the empty entry dialog, inserts its result for the selected customer stamped with the
// current time, then redraws the list and brings its tab forward.
void add_entry(App& app, HistorySection section) {
    const SectionView view = view_of(app, section);
    if (!view.tree || !app.db()) return;
    if (!app.get_selected_customer()) {
        app.dialogs.show_info(QStringLiteral("確認"), QStringLiteral("顧客を選択してください。"));
        return;
    }
    // Taken before the modal dialog runs, so the entry goes to the customer selected when the
    // command began.
    const qint64 customer = *app.selected_customer_id;
    const std::unique_ptr<HistoryEntryDialog> dialog = entry_dialog(app, section, std::nullopt);
    dialog->exec();
    // A dialog closed without confirming leaves result empty and nothing is written.
    if (!dialog->result) return;
    try {
        insert_history_entry(*app.db(), section, customer, *dialog->result, now_iso_seconds());
    } catch (const std::exception& e) {
        show_write_error(app.dialogs, section_title(app, section) + QStringLiteral("を保存できませんでした。"), e);
        return;
    }
    (app.*view.refresh)();
    // The tab is switched only after a successful save; a failed insert returns above with the
    // list unchanged.
    if (view.tab) app.notebook->setCurrentWidget(view.tab);
}

void edit_entry(App& app, HistorySection section) {
    const SectionView view = view_of(app, section);
    const QString title = section_title(app, section);
    // Returns nothing, without a message, when the section's list is null; an empty selection is
    // reported with the action and section name in the text.
    const std::optional<qint64> id = app._selected_history_id(view.tree, QStringLiteral("編集する") + title);
    if (!id || !app.selected_customer_id || !app.db()) return;
    const qint64 customer = *app.selected_customer_id;
    // Looked up by entry id and customer; when nothing comes back the edit stops without a
    // message.
    const std::optional<SqlRow> stored = read_history_entry(*app.db(), section, *id, customer);
    if (!stored) return;
    const std::unique_ptr<HistoryEntryDialog> dialog = entry_dialog(app, section, stored);
    dialog->exec();
    if (!dialog->result) return;
    try {
        update_history_entry(*app.db(), section, *id, customer, *dialog->result);
    } catch (const std::exception& e) {
        show_write_error(app.dialogs, title + QStringLiteral("を保存できませんでした。"), e);
        return;
    }
    (app.*view.refresh)();
    // After the redraw the edited entry is selected again by its id and scrolled into view.
    select_entry(view.tree, *id);
}

void delete_entry(App& app, HistorySection section) {
    const SectionView view = view_of(app, section);
    const QString title = section_title(app, section);
    const std::optional<qint64> id = app._selected_history_id(view.tree, QStringLiteral("削除する") + title);
    if (!id || !app.selected_customer_id || !app.db()) return;
    const qint64 customer = *app.selected_customer_id;
    // Nothing is deleted unless the user confirms the question.
    if (!ask_deletion(app.dialogs, QStringLiteral("削除確認"), QStringLiteral("選択した%1を削除しますか？").arg(title)))
        return;
    try {
        delete_history_entry(*app.db(), section, *id, customer);
    } catch (const std::exception& e) {
        // Delete failures use their own dialog title rather than the write-error helper used for
        // saves.
        app.dialogs.show_error(QStringLiteral("削除エラー"),
                               QStringLiteral("%1を削除できませんでした。\n\n").arg(title) + error_message(e));
        return;
    }
    (app.*view.refresh)();
}

}  // namespace

// Each public command only names its section; the shared helpers above do the checks, dialogs and
// writes.
void App::add_contact() {
    add_entry(*this, HistorySection::Contacts);
}

void App::add_lesson() {
    add_entry(*this, HistorySection::Lessons);
}

void App::add_payment() {
    add_entry(*this, HistorySection::Payments);
}

void App::edit_selected_lesson() {
    edit_entry(*this, HistorySection::Lessons);
}

void App::edit_selected_payment() {
    edit_entry(*this, HistorySection::Payments);
}

void App::delete_selected_lesson() {
    delete_entry(*this, HistorySection::Lessons);
}

void App::delete_selected_payment() {
    delete_entry(*this, HistorySection::Payments);
}

std::optional<qint64> App::_selected_history_id(QTreeWidget* tree, const QString& label) {
    if (!tree) return std::nullopt;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty()) {
        dialogs.show_info(QStringLiteral("確認"), label + QStringLiteral("を選択してください。"));
        return std::nullopt;
    }
    bool number = false;
    // Only the first selected item counts; an id that is not a number yields nothing, without a
    // message.
    const qint64 id = selected.first()->data(0, Qt::UserRole).toString().toLongLong(&number);
    return number ? std::optional<qint64>(id) : std::nullopt;
}

}  // namespace kelvora
