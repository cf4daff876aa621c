#pragma once

#include <QDialog>
#include <QMap>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kelvora {

// Asks which business template the installation uses: one radio button per template with its
// description. In first-run mode (the main window is still hidden) there is only the start
// button, and closing the window counts as choosing "general"; otherwise there is a change and a
// cancel button, and closing counts as cancel. Stays on top and takes the focus, so that it is
// never left behind other windows at start-up.
class BusinessTemplateDialog : public QDialog {
    Q_OBJECT

  public:
    // `parent` is the owning window, or nullptr to stand alone.
    BusinessTemplateDialog(const QString& current_id, bool first_run, QWidget* parent = nullptr);

    // The answer once the dialog has closed; nothing after cancel (and before it closed).
    std::optional<QString> chosen_id() const { return chosen_; }
    // The id whose radio button is checked; "" when none is.
    QString selected_id() const;

    QRadioButton* choice(const QString& id) const { return choices_.value(id); }
    QPushButton* confirm_button() const { return confirm_; }
    // nullptr in first-run mode.
    QPushButton* cancel_button() const { return cancel_; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void confirm();
    void bring_to_front();

    bool first_run_;
    QButtonGroup* group_;
    QMap<QString, QRadioButton*> choices_;
    QMap<QObject*, QRadioButton*> descriptions_;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::optional<QString> chosen_;
};

}  // namespace kelvora
