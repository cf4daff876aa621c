#pragma once

#include "shell/UserDialogs.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelvora {

// The masked password prompt of start-up, the lock and the password commands. It stands in
// front of every other window: always on top, centred on the screen, application-modal, and
// raised and focused again shortly after it opens, because at start-up and during the lock the
// main window is hidden and other programs may be in front. It belongs to its parent only while
// that parent is visible.
class ForegroundPasswordDialog : public QDialog {
    Q_OBJECT

  public:
    ForegroundPasswordDialog(QWidget* parent, const QString& title, const QString& prompt,
                             bool allow_forgot = false);

    // Typed text on OK or Return; cancelled on the cancel button, Escape or the close request;
    // Forgot on the forgot button.
    PasswordAnswer answer() const { return answer_; }

    QLineEdit* entry() const { return entry_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }
    // nullptr unless the forgot button was asked for.
    QPushButton* forgot_button() const { return forgot_; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void finish(PasswordAnswer::Kind kind);
    void bring_to_front();
    void focus_entry();

    QLineEdit* entry_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* forgot_ = nullptr;
    PasswordAnswer answer_;
};

// Shows the prompt and waits until it is answered.
PasswordAnswer ask_password_foreground(QWidget* parent, const QString& title, const QString& prompt,
                                       bool allow_forgot = false);

// The top-left corner that centres a window of `size` on the primary screen, never left of or
// above the screen's corner.
QPoint centred_on_screen(const QSize& size);

}  // namespace kelvora
