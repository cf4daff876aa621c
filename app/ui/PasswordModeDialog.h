#pragma once

#include "shell/UserDialogs.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvora {

// The choice between starting with a password and starting without one: two equal buttons, each
// with its note, and a cancel button. Stays on top and holds all input; over its parent when
// that is visible, else alone in the middle of the screen.
class PasswordModeDialog : public QDialog {
    Q_OBJECT

  public:
    PasswordModeDialog(QWidget* parent, const QString& title);

    // Cancelled until a choice is made; also after cancel, Escape or the close request.
    PasswordModeChoice choice() const { return choice_; }

    QPushButton* with_password_button() const { return with_password_; }
    QPushButton* without_password_button() const { return without_password_; }
    QPushButton* cancel_button() const { return cancel_; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QPushButton* add_choice(const QString& text, const QString& note);
    void choose(PasswordModeChoice choice);

    QWidget* owner_;
    QPushButton* with_password_ = nullptr;
    QPushButton* without_password_ = nullptr;
    QPushButton* cancel_ = nullptr;
    PasswordModeChoice choice_ = PasswordModeChoice::Cancelled;
};

// Where a dialog of `size` goes over a visible `parent`: centred on it, but never left of or above
// the parent's top-left corner.
QPoint centred_over(const QWidget& parent, const QSize& size);

}  // namespace kelvora
