// App: adding, inline editing and deleting customers, and the duplicate question on save.
#include "ui/App.h"

#include "io/DuplicateFinder.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/UserDialogs.h"
#include "storage/CustomerDeletion.h"
#include "storage/CustomerFormRules.h"
#include "storage/CustomerWriter.h"
#include "storage/Transaction.h"
#include "ui/CustomerDialog.h"
#include "ui/CustomerFieldRows.h"
#include "ui/DeletionQuestion.h"
#include "ui/DetailPane.h"
#include "ui/InlineCustomerEditor.h"
#include "ui/MainToolbar.h"
#include "ui/WindowKeyPriority.h"
#include "ui/WriteErrors.h"

#include <QApplication>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

namespace kelvora {

namespace {

// Inserts (no id) or rewrites one customer with its custom values in one transaction; its id.
// A rewrite happens only while the row is still the customer created at `created_at`: after a
// restore or a delete another customer may carry the same id.
qint64 write_customer(Database& db, const ConfigDoc& config, const EnteredCustomer& record,
                      std::optional<qint64> existing, const QString& created_at = {}) {
    // Every write below shares one transaction, and a throw at any step means commit is never
    // reached.
    Transaction transaction(db);
    CustomerWriter writer(db, config);
    const QString now = now_iso_seconds();
    // One error serves both cases where the row to rewrite is no longer the edited customer.
    const auto gone = [] { return AppError(QStringLiteral("この顧客は登録されていません。")); };
    // COALESCE turns a NULL created_at into '', so it can equal an empty created_at argument. Any
    // other mismatch means the id now carries a different record.
    if (existing &&
        db.query_text("SELECT COALESCE(created_at, '') FROM students WHERE id=?", *existing) != created_at)
        throw gone();
    // A false from update also counts as the customer being gone, and nothing more is written.
    if (existing && !writer.update(*existing, record, now)) throw gone();
    const qint64 id = existing ? *existing : writer.insert(record, now);
    // Custom values are saved under the final id, whether new or existing, with the same timestamp
    // as the standard fields.
    writer.save_custom_values(id, record.custom_values, now);
    transaction.commit();
    return id;
}

}  // namespace

void App::add_customer() {
    if (!db()) return;
    CustomerDialog dialog(this, QStringLiteral("新規顧客"), settings, app_config, dialogs);
    dialog.exec();
    // A dialog that leaves a result stores one customer; closing it without one adds nothing.
    if (dialog.result) _store_new_customer(*dialog.result);
}

// Returns true only when the customer was written. A declined duplicate question or a failed write
// gives false and leaves the selection unchanged.
bool App::_store_new_customer(const EnteredCustomer& record) {
    if (!db()) return false;
    qint64 id = 0;
    try {
        // There is no id to exclude yet, so every stored customer is a duplicate candidate. The
        // check sits inside the try, so its database errors are reported like a failed write.
        if (!confirm_duplicates(record.standard, std::nullopt)) return false;
        id = write_customer(*db(), app_config, record, std::nullopt);
    } catch (const std::exception& e) {
        show_write_error(dialogs, QStringLiteral("顧客を登録できませんでした。"), e);
        return false;
    }
    selected_customer_id = id;
    // Listed, the new customer is selected again by the refresh, which redraws the details.
    refresh_customers();
    return true;
}

void App::edit_customer() {
    // A second editor is never opened over the first.
    if (inline_editing || !db()) return;
    const std::optional<CustomerRow> row = get_selected_customer();
    if (!row) {
        dialogs.show_info(QStringLiteral("確認"), QStringLiteral("顧客を選択してください。"));
        return;
    }
    inline_editing = true;
    inline_editor = new InlineCustomerEditor(info_left_container, app_config, *row,
                                             get_custom_values(row->id()), settings, dialogs);
    // While editing, the edit button and the list are disabled so neither the editor nor the
    // selection can be replaced; _finish_inline_edit undoes each of these steps.
    edit_info_button->setEnabled(false);
    customer_tree->setEnabled(false);
    info_view_frame->hide();
    info_left_container->layout()->addWidget(inline_editor);
    inline_editor->show();
    connect(inline_editor, &InlineCustomerEditor::save_requested, this, &App::save_inline_edit);
    connect(inline_editor, &InlineCustomerEditor::cancel_requested, this, &App::cancel_inline_edit);
    // Focus goes to the first configured field's input; the list is checked for emptiness before
    // front() is read.
    if (!inline_editor->rows->fields().empty()) {
        const QString first = QString::fromStdString(inline_editor->rows->fields().front().value("key", ""));
        if (QWidget* input = inline_editor->rows->input_widget(first)) input->setFocus(Qt::OtherFocusReason);
    }
}

void App::save_inline_edit() {
    if (!inline_editor || !db()) return;
    const CustomerFormInput input = inline_editor->rows->input(inline_editor->custom_at_start);
    const std::optional<EnteredCustomer> record =
        check_customer_form(input, app_config, settings, dialogs, nullptr);
    // A nullopt from check_customer_form leaves the editor open with what was typed.
    if (!record) return;
    // The customer the editor was opened for, even when another became current meanwhile.
    const qint64 edited = inline_editor->row.id();
    try {
        // The edited customer is excluded so it is not reported as a duplicate of itself.
        // Answering no keeps the editor open.
        if (!confirm_duplicates(record->standard, edited)) return;
        // The created_at read when the editor opened lets write_customer refuse when the id now
        // holds another customer.
        write_customer(*db(), app_config, *record, edited, inline_editor->row.text(QStringLiteral("created_at")));
    } catch (const std::exception& e) {
        show_write_error(dialogs, QStringLiteral("変更を保存できませんでした。"), e);
        return;
    }
    // Runs only after a successful write: the editor closes, then the list and detail are redrawn
    // from the stored row.
    _finish_inline_edit();
    refresh_customers();
    refresh_detail();
}

// Discards the editor's input; refresh_detail redraws the read-only view.
void App::cancel_inline_edit() {
    _finish_inline_edit();
    refresh_detail();
}

void App::_finish_inline_edit() {
    if (inline_editor) {
        // Deleted later: this may run inside the editor's own button handler.
        inline_editor->hide();
        inline_editor->deleteLater();
    }
    // The pointer is cleared at once, so callers such as _close_inline_edit_for_exit can tell that
    // the editor is closed.
    inline_editor = nullptr;
    inline_editing = false;
    if (info_view_frame) info_view_frame->show();
    if (edit_info_button) edit_info_button->setEnabled(true);
    if (customer_tree) customer_tree->setEnabled(true);
}

bool App::_close_inline_edit_for_exit() {
    // Returns whether the window may close: true when there is no editor or it has no unsaved
    // changes.
    if (!inline_editor || !inline_editor->has_unsaved_changes()) return true;
    const std::optional<bool> save =
        dialogs.ask_yes_no_cancel(QStringLiteral("確認"), QStringLiteral("編集中の内容を保存しますか？"));
    // nullopt means the user cancelled, so closing stops.
    if (!save) return false;
    if (*save) {
        save_inline_edit();
        // A refused or failed save keeps the editor open, and the window with it.
        return !inline_editor;
    }
    // Answering no discards the edits and lets the window close.
    _finish_inline_edit();
    return true;
}

void App::delete_customer() {
    // Deletion is refused while editing, so the editor is never left over a removed customer.
    if (inline_editing) {
        dialogs.show_info(QStringLiteral("確認"),
                          QStringLiteral("基本情報の編集を保存またはキャンセルしてから削除してください。"));
        return;
    }
    const std::optional<CustomerRow> row = get_selected_customer();
    if (!row) return;
    if (!ask_deletion(dialogs, QStringLiteral("削除確認"),
                      delete_question_text(app_config, row->text(QStringLiteral("name")))))
        return;
    try {
        // Removes the customer together with its files under the storage folder.
        delete_customer_with_files(*db(), storage->remote_dir(), *row);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("削除エラー"),
                           QStringLiteral("顧客を削除できませんでした。\n\n") + error_message(e));
        return;
    }
    // clear_detail resets selected_customer_id before the refresh, so the list comes back with
    // nothing reselected.
    clear_detail();
    refresh_customers();
}

void App::save_custom_values(qint64 customer_id, const CustomValues& values) {
    if (Database* d = db()) kelvora::save_custom_values(*d, app_config, customer_id, values);
}

// Without a database there are no duplicates, so confirm_duplicates lets the write go ahead.
std::vector<CustomerRow> App::find_duplicates(const StandardValues& data, std::optional<qint64> exclude_id) {
    Database* d = db();
    return d ? kelvora::find_duplicates(*d, data, exclude_id) : std::vector<CustomerRow>();
}

bool App::confirm_duplicates(const StandardValues& data, std::optional<qint64> exclude_id) {
    const std::vector<CustomerRow> rows = find_duplicates(data, exclude_id);
    if (rows.empty()) return true;
    // Proceeds only when the user says yes despite the listed matches.
    return dialogs.ask_yes_no(QStringLiteral("重複の可能性があります"), duplicate_question_text(rows));
}

bool App::_shortcut_allowed() const {
    // Shortcuts do nothing while the window is locked, closing, hidden or behind any modal dialog.
    return !locked && !closing && isVisible() && !QApplication::activeModalWidget();
}

void App::_bind_record_commands() {
    connect(toolbar->new_customer_button, &QPushButton::clicked, this, &App::add_customer);
    connect(edit_info_button, &QPushButton::clicked, this, &App::edit_customer);
    connect(detail_pane->delete_customer_button, &QPushButton::clicked, this, &App::delete_customer);
    if (toolbar->import_button) connect(toolbar->import_button, &QPushButton::clicked, this, &App::import_excel);
    if (toolbar->import_history_button) {
        connect(toolbar->import_history_button, &QPushButton::clicked, this, &App::open_import_history);
    }

    // Each shortcut is owned by its scope widget and checks _shortcut_allowed when pressed, not
    // when bound, so a later lock or dialog blocks it. Delete is scoped to the customer list and
    // its children, so Delete pressed in a text field elsewhere removes no customer.
    const auto bind = [this](const QKeySequence& keys, QWidget* scope, Qt::ShortcutContext context,
                             auto action) {
        auto* shortcut = new QShortcut(keys, scope);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            if (_shortcut_allowed()) action();
        });
    };
    bind(QKeySequence::New, this, Qt::WindowShortcut, [this] { add_customer(); });
    // Focuses the search field and selects its text, so typing replaces it.
    bind(QKeySequence::Find, this, Qt::WindowShortcut, [this] {
        search_var->setFocus(Qt::ShortcutFocusReason);
        search_var->selectAll();
    });
    const QKeySequence edit_keys(Qt::CTRL | Qt::Key_E);
    bind(edit_keys, this, Qt::WindowShortcut, [this] { edit_customer(); });
    new WindowKeyPriority(search_var, {edit_keys});
    // The Save keys are bound for the whole window but act only while the inline editor is open.
    bind(QKeySequence::Save, this, Qt::WindowShortcut, [this] {
        if (inline_editor) save_inline_edit();
    });
    // The Delete key alone: on X11 the standard "delete" keys include Ctrl+D.
    bind(QKeySequence(Qt::Key_Delete), customer_tree, Qt::WidgetWithChildrenShortcut, [this] { delete_customer(); });
}

}  // namespace kelvora
