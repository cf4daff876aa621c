#pragma once

#include <QDialog>
#include <QHash>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace kelvora {

class App;

// "バックアップ・復元": the encrypted backups in the synced folder, newest first; a backup made
// now; the database put back to a chosen backup after a backup of the current state. Every box
// it shows belongs to it.
class BackupManagerDialog : public QDialog {
    Q_OBJECT

  public:
    explicit BackupManagerDialog(App& app);

    // Fills the list anew; item ids "b0", "b1", … in list order.
    void reload();
    void backup_now();
    void restore_selected();
    // The file behind an item id of the current list; "" when unknown.
    QString file_of(const QString& item_id) const { return files_.value(item_id); }

    QTreeWidget* backup_tree = nullptr;
    QPushButton* backup_now_button = nullptr;
    QPushButton* restore_button = nullptr;
    QPushButton* close_button = nullptr;
    // Shown while a backup or restore runs.
    QLabel* busy_label = nullptr;
    QProgressBar* busy_bar = nullptr;

  private:
    class Busy;

    App& app_;
    QHash<QString, QString> files_;
};

}  // namespace kelvora
