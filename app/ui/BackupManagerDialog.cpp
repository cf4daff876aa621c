/*
 * Lists the backup files the storage reports, makes a backup on request and puts the data back to
 * a chosen one, all from one application-modal dialog. reload rebuilds the tree and the files_ map
 * from item ids to paths together, so an id read from a selected row resolves only against the
 * latest list. backup_now and restore_selected each hold a Busy for the length of the storage
 * call: it disables the three buttons, shows the label and bar and sets the wait cursor, and its
 * destructor undoes all of it on return or exception. After either call the list is reloaded, and
 * failures go to the application's error dialog.
 */
#include "ui/BackupManagerDialog.h"

#include "shell/AppError.h"
#include "shell/UserDialogs.h"
#include "storage/BackupFiles.h"
#include "storage/Storage.h"
#include "ui/App.h"
#include "ui/BusyCursor.h"
#include "ui/DeletionQuestion.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvora {

// While a backup or restore blocks the event loop: the wait cursor, the buttons off and a line
// saying what is being done, painted at once since no event is processed until the work ends
// (processing events would let the auto-lock or a close start in the middle of it).
class BackupManagerDialog::Busy {
  public:
    // steps is the progress range; the bar is shown only for more than one step, so a one-step
    // backup shows the label alone.
    Busy(BackupManagerDialog& dialog, int steps) : dialog_(dialog) {
        for (QPushButton* b : buttons())
            b->setEnabled(false);
        dialog_.busy_bar->setRange(0, steps);
        dialog_.busy_bar->setValue(0);
        dialog_.busy_bar->setVisible(steps > 1);
        dialog_.busy_label->setVisible(true);
    }
    // The callers create Busy inside their try block, so this runs during unwinding before their
    // catch block and the buttons are enabled again before any error dialog opens.
    ~Busy() {
        dialog_.busy_label->setVisible(false);
        dialog_.busy_bar->setVisible(false);
        for (QPushButton* b : buttons())
            b->setEnabled(true);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    // The first call only sets the text and each later call advances the bar by one, so with two
    // steps announced the first call leaves the bar at 0 and the second moves it to 1; repaint()
    // paints at once because the blocked event loop would not.
    void step(const QString& text) {
        if (started_) dialog_.busy_bar->setValue(dialog_.busy_bar->value() + 1);
        started_ = true;
        dialog_.busy_label->setText(text);
        dialog_.repaint();
    }

  private:
    QList<QPushButton*> buttons() const {
        return {dialog_.backup_now_button, dialog_.restore_button, dialog_.close_button};
    }

    BackupManagerDialog& dialog_;
    // As a member it is constructed before the constructor body runs and destroyed after the
    // destructor body, so the wait cursor covers the whole busy span.
    BusyCursor cursor_;
    bool started_ = false;
};

BackupManagerDialog::BackupManagerDialog(App& app) : QDialog(&app), app_(app) {
    setWindowTitle(QStringLiteral("バックアップ・復元"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Application modal: no other window of the program takes input while the dialog is open.
    setWindowModality(Qt::ApplicationModal);
    resize(620, 380);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    auto* intro = new QLabel(QStringLiteral("バックアップは暗号化してOneDrive内に保存されます。"), this);
    layout->addWidget(intro);
    layout->addSpacing(8);

    backup_tree = new QTreeWidget(this);
    backup_tree->setAccessibleName(QStringLiteral("バックアップ一覧"));
    backup_tree->setColumnCount(3);
    backup_tree->setHeaderLabels({QStringLiteral("日時"), QStringLiteral("サイズ"), QStringLiteral("ファイル")});
    backup_tree->setRootIsDecorated(false);
    backup_tree->setItemsExpandable(false);
    backup_tree->setUniformRowHeights(true);
    backup_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    backup_tree->header()->setStretchLastSection(false);
    backup_tree->header()->setSectionsMovable(false);
    backup_tree->setColumnWidth(0, 150);
    backup_tree->setColumnWidth(1, 90);
    backup_tree->setColumnWidth(2, 300);
    // Right-aligned like the size cells set in reload.
    backup_tree->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(backup_tree, 1);

    busy_label = new QLabel(this);
    busy_label->setVisible(false);
    busy_bar = new QProgressBar(this);
    busy_bar->setTextVisible(false);
    busy_bar->setAccessibleName(QStringLiteral("進行状況"));
    busy_bar->setVisible(false);
    layout->addSpacing(6);
    layout->addWidget(busy_label);
    layout->addWidget(busy_bar);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    backup_now_button = new QPushButton(QStringLiteral("今すぐバックアップ"), this);
    restore_button = new QPushButton(QStringLiteral("選択した状態に戻す"), this);
    close_button = new QPushButton(QStringLiteral("閉じる"), this);
    buttons->addWidget(backup_now_button);
    buttons->addWidget(restore_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(backup_now_button, &QPushButton::clicked, this, &BackupManagerDialog::backup_now);
    connect(restore_button, &QPushButton::clicked, this, &BackupManagerDialog::restore_selected);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
}

// Both the tree and files_ are cleared first, so after a listing error the dialog shows an empty
// list rather than rows whose ids could point at old paths.
void BackupManagerDialog::reload() {
    backup_tree->clear();
    files_.clear();
    QList<QFileInfo> backups;
    try {
        backups = app_.storage->list_backups();
    } catch (const std::exception& e) {
        app_.dialogs.show_error(QStringLiteral("バックアップエラー"), error_message(e), this);
        return;
    }
    QList<QTreeWidgetItem*> items;
    for (const QFileInfo& file : backups) {
        // Gone before its time could be read (the synchronisation moved it): not listed.
        const QDateTime modified = file.lastModified();
        if (!modified.isValid()) continue;
        // Ids are numbered by rows already added, not by loop position, so skipped files leave no
        // gap: of three files where the second has no valid time, the rows get b0 and b1.
        const QString id = QStringLiteral("b%1").arg(items.size());
        auto* item = new QTreeWidgetItem(
            {modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), backup_size_text(file.size()), file.fileName()});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, id);
        files_.insert(id, file.filePath());
        items << item;
    }
    // Added in one call after the loop.
    backup_tree->addTopLevelItems(items);
}

// backup is assigned inside the try and read only after it succeeds; the Busy is gone before
// either reload or the error dialog.
void BackupManagerDialog::backup_now() {
    QString backup;
    try {
        Busy busy(*this, 1);
        busy.step(QStringLiteral("バックアップを作成しています…"));
        // Returns the new backup's path; only its file name is shown to the user.
        backup = app_.storage->create_backup_now(app_.session_password, app_.auth_data);
    } catch (const std::exception& e) {
        app_.dialogs.show_error(QStringLiteral("バックアップエラー"), error_message(e), this);
        return;
    }
    // Reloaded so the new backup appears in the list.
    reload();
    app_.dialogs.show_info(QStringLiteral("バックアップ完了"),
                           QStringLiteral("暗号化バックアップを作成しました。\n\n") + QFileInfo(backup).fileName(),
                           this);
}

void BackupManagerDialog::restore_selected() {
    const QList<QTreeWidgetItem*> selected = backup_tree->selectedItems();
    // No selection and an id missing from files_ both give an empty path and end in the same
    // prompt.
    const QString path = selected.isEmpty() ? QString() : file_of(selected.first()->data(0, Qt::UserRole).toString());
    if (path.isEmpty()) {
        app_.dialogs.show_info(QStringLiteral("確認"), QStringLiteral("戻したいバックアップを選択してください。"), this);
        return;
    }
    // Declining the confirmation returns with nothing changed.
    if (!ask_deletion(app_.dialogs, QStringLiteral("復元確認"),
                      QStringLiteral("現在の顧客データを、選択したバックアップの状態へ戻します。\n\n%1\n\n"
                                     "実行しますか？")
                          .arg(QFileInfo(path).fileName()),
                      this))
        return;
    try {
        {
            // The storage callback drives busy.step with each step's text, which updates label,
            // bar and paint while the restore blocks.
            Busy busy(*this, 2);
            app_.storage->restore_after_safety_backup(path, app_.session_password, app_.auth_data,
                                                      [&busy](const QString& step) { busy.step(step); });
            // No customer of the old state may stay on screen.
            app_.clear_detail();
            // Still inside the Busy scope, so the wait cursor and disabled buttons cover the
            // refresh as well.
            app_.reset_and_refresh();
        }
        // Reloaded after the Busy scope has closed, so the buttons are already enabled.
        reload();
    } catch (const std::exception& e) {
        // The list shows what the folder holds now (a safety backup, a vanished file gone).
        reload();
        app_.dialogs.show_error(QStringLiteral("復元エラー"), error_message(e), this);
        return;
    }
    app_.dialogs.show_info(QStringLiteral("復元完了"), QStringLiteral("バックアップから復元しました。"), this);
}

}  // namespace kelvora
