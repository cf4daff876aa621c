#pragma once

#include "InstallerDialogs.h"

#include <QDialog>

#include <optional>

class QCheckBox;

namespace kelvora::installer {

// Asks what the uninstallation removes besides the program: this PC's settings and password
// state (set at first), and the customer data (clear at first).
class UninstallOptionsDialog : public QDialog {
    Q_OBJECT

  public:
    UninstallOptionsDialog(QWidget* root, const QString& data_dir);

    // The two choices after アンインストール; nullopt after キャンセル or the close box.
    std::optional<UninstallOptions> options() const { return options_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QCheckBox* remove_state_;
    QCheckBox* delete_data_;
    std::optional<UninstallOptions> options_;
};

}  // namespace kelvora::installer
