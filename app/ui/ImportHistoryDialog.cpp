/*
 * Lists the database's imports in a single-selection list and runs two actions on the chosen one:
 * undoing it and showing the rows it skipped. reload reads the records into imports_ and rebuilds
 * the tree, storing each record's id in column 0's user data. selected maps the current line back
 * to a record through that id, and update_buttons enables the actions from it. revert_selected
 * runs the revert once as a trial to word its question, then for real, and afterwards reloads and
 * emits customers_changed. Failures are reported through the shared UserDialogs with this dialog
 * as parent.
 */
#include "ui/ImportHistoryDialog.h"

#include "io/ImportRevert.h"
#include "shell/AppError.h"
#include "shell/UserDialogs.h"
#include "ui/BusyCursor.h"
#include "ui/SkippedImportRowsDialog.h"

#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString kRevertTitle = QStringLiteral("取込を元に戻す");

// An import that can still be undone says so; otherwise the text carries the time it was undone,
// formatted by import_time_text.
QString state_text(const ImportRecord& record) {
    return record.revertable() ? QStringLiteral("元に戻せます")
                               : QStringLiteral("元に戻し済み（%1）").arg(import_time_text(record.reverted_at));
}

}  // namespace

ImportHistoryDialog::ImportHistoryDialog(QWidget* parent, Database& db, UserDialogs& dialogs)
    : QDialog(parent), db_(db), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("取込履歴"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    resize(1080, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* intro = new QLabel(
        QStringLiteral("このデータベースへの取込の一覧です（新しい順）。取込を選んで元に戻すと、その取込で登録された顧客を"
                       "削除し、更新された項目を取込前の内容に戻します。取込後に変更・追加のあった顧客はそのまま残します。"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    import_tree = new QTreeWidget(this);
    import_tree->setAccessibleName(QStringLiteral("取込の一覧"));
    // Column indexes used below: 0 is the time and holds the record id, 1 the file name, 2 to 6
    // the counts, and 7 the state.
    import_tree->setHeaderLabels({QStringLiteral("日時"), QStringLiteral("ファイル名"), QStringLiteral("新規登録"),
                                  QStringLiteral("うち重複候補を別顧客"), QStringLiteral("Excel値で更新"),
                                  QStringLiteral("項目別に更新"), QStringLiteral("スキップ"), QStringLiteral("状態")});
    import_tree->setRootIsDecorated(false);
    import_tree->setUniformRowHeights(true);
    import_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    import_tree->header()->setSectionsMovable(false);
    import_tree->setColumnWidth(0, 140);
    import_tree->setColumnWidth(1, 200);
    // The count columns 2 to 6 are right-aligned; column 3 has the longest header, so it gets 130
    // px where the others get 80.
    for (int column = 2; column <= 6; ++column) {
        import_tree->setColumnWidth(column, column == 3 ? 130 : 80);
        import_tree->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    layout->addWidget(import_tree, 1);

    auto* buttons = new QHBoxLayout;
    revert_button = new QPushButton(QStringLiteral("この取込を元に戻す"), this);
    skipped_button = new QPushButton(QStringLiteral("取込されなかった行"), this);
    close_button = new QPushButton(QStringLiteral("閉じる"), this);
    buttons->addWidget(revert_button);
    buttons->addWidget(skipped_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    connect(revert_button, &QPushButton::clicked, this, &ImportHistoryDialog::revert_selected);
    connect(skipped_button, &QPushButton::clicked, this, &ImportHistoryDialog::show_skipped_rows);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_tree, &QTreeWidget::itemSelectionChanged, this, &ImportHistoryDialog::update_buttons);
    // Filling the list here also selects its first line, so the buttons start enabled when any
    // import exists.
    reload();
}

void ImportHistoryDialog::reload() {
    // Taken before clear(), which removes the current item and with it the selection to restore.
    const std::optional<ImportRecord> was = selected();
    import_tree->clear();
    try {
        // On failure imports_ is emptied, so the list shows no lines and both action buttons end
        // up disabled.
        imports_ = list_imports(db_);
    } catch (const std::exception& e) {
        imports_.clear();
        dialogs_.show_error(QStringLiteral("取込履歴エラー"), error_message(e), this);
    }
    QList<QTreeWidgetItem*> items;
    for (const ImportRecord& record : imports_) {
        auto* item = new QTreeWidgetItem(
            {import_time_text(record.imported_at), record.file_name, QString::number(record.counts.imported),
             QString::number(record.counts.duplicate_as_new), QString::number(record.counts.updated),
             QString::number(record.counts.merged), QString::number(record.counts.skipped), state_text(record)});
        for (int column = 2; column <= 6; ++column)
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        // Only the state column of an undone import is greyed.
        if (!record.revertable()) item->setForeground(7, QColor(0x66, 0x66, 0x66));
        // Long file names and the revert time do not fit their columns.
        item->setToolTip(1, record.file_name);
        item->setToolTip(7, item->text(7));
        // This id is the only link from a line back to its record; selected() and the reselection
        // loop below both read it.
        item->setData(0, Qt::UserRole, record.id);
        items << item;
    }
    import_tree->addTopLevelItems(items);
    QTreeWidgetItem* keep = nullptr;
    for (QTreeWidgetItem* item : items) {
        // Matched by id rather than by position, so the same import stays selected even if lines
        // were added or removed.
        if (was && item->data(0, Qt::UserRole).toLongLong() == was->id) keep = item;
    }
    // With no earlier selection, or when it is gone, the first line is chosen.
    if (!keep && !items.isEmpty()) keep = items.first();
    if (keep) import_tree->setCurrentItem(keep);
    // Called directly so the buttons also match when no selection change is signalled, as with an
    // empty list.
    update_buttons();
}

std::optional<ImportRecord> ImportHistoryDialog::selected() const {
    // Guards against a call made before the tree exists.
    const QTreeWidgetItem* item = import_tree ? import_tree->currentItem() : nullptr;
    if (!item) return std::nullopt;
    const qint64 id = item->data(0, Qt::UserRole).toLongLong();
    // Returns a copy of the record; an id no longer in imports_ gives nullopt.
    for (const ImportRecord& record : imports_) {
        if (record.id == id) return record;
    }
    return std::nullopt;
}

void ImportHistoryDialog::update_buttons() {
    const std::optional<ImportRecord> record = selected();
    // Undo needs a revertable import; the skipped rows can be viewed for any import.
    revert_button->setEnabled(record && record->revertable());
    skipped_button->setEnabled(record.has_value());
}

void ImportHistoryDialog::revert_selected() {
    const std::optional<ImportRecord> record = selected();
    if (!record) return;
    // What the revert would do, found by running it and rolling it back, so the question names
    // exactly the customers that will be deleted, restored and kept.
    RevertOutcome plan;
    try {
        BusyCursor busy;
        plan = ImportRevert(db_, record->id).run(false);
    } catch (const std::exception& e) {
        dialogs_.show_error(kRevertTitle, error_message(e), this);
        // A failed trial reloads the list so its state column and buttons show the database as it
        // now is.
        reload();
        return;
    }
    // An empty answer counts as "no"; declining changes nothing.
    if (!dialogs_.ask_yes_no_guarded(QStringLiteral("確認"), revert_question_text(plan), false, false, this)
             .value_or(false)) {
        return;
    }
    RevertOutcome outcome;
    try {
        BusyCursor busy;
        // The real run, with the default argument; if it throws, the message tells the user the
        // data is unchanged, and the list is not reloaded.
        outcome = ImportRevert(db_, record->id).run();
    } catch (const std::exception& e) {
        dialogs_.show_error(kRevertTitle,
                            QStringLiteral("取込を元に戻せませんでした。データは変更していません。\n\n") + error_message(e),
                            this);
        return;
    }
    // Reloaded before the signal and the result box, so the list already shows the import as
    // undone.
    reload();
    emit customers_changed();
    dialogs_.show_info(kRevertTitle, revert_result_text(outcome), this);
}

void ImportHistoryDialog::show_skipped_rows() {
    const std::optional<ImportRecord> record = selected();
    if (!record) return;
    std::vector<SkippedImportRow> rows;
    try {
        // On failure only the error is shown and no rows dialog opens.
        rows = skipped_import_rows(db_, record->id);
    } catch (const std::exception& e) {
        dialogs_.show_error(QStringLiteral("取込履歴エラー"), error_message(e), this);
        return;
    }
    // The rows are moved into the modal dialog together with a copy of the record.
    SkippedImportRowsDialog dialog(this, *record, std::move(rows), dialogs_);
    dialog.exec();
}

}  // namespace kelvora
