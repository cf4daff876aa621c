#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvora {

class App;
class WholeNumberSpinBox;

// "設定": where the data lives, the OneDrive root for work-folder links, the auto-lock minutes
// and the number of backups kept; the password commands and the template change. The password
// state shown is the one at opening: the dialog is not rebuilt after a password button was used.
// The data folder is shown but "保存" refuses to move it.
class SettingsDialog : public QDialog {
    Q_OBJECT

  public:
    explicit SettingsDialog(App& app);

    // "保存": the saving rules; closes the dialog when the values were taken.
    void save();

    QLineEdit* folder_entry = nullptr;
    QLineEdit* root_entry = nullptr;
    WholeNumberSpinBox* auto_lock_spin = nullptr;
    WholeNumberSpinBox* keep_backups_spin = nullptr;
    QPushButton* folder_browse_button = nullptr;
    QPushButton* root_browse_button = nullptr;
    // With a password at opening: change and disable; without one: set. nullptr otherwise.
    QPushButton* change_password_button = nullptr;
    QPushButton* disable_password_button = nullptr;
    QPushButton* set_password_button = nullptr;
    // Only while a business template is in force.
    QPushButton* template_button = nullptr;
    QLabel* template_note = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;

  private:
    void browse(QLineEdit* entry, const QString& title);

    App& app_;
};

}  // namespace kelvora
