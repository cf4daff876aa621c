#pragma once

#include <QDialog>

namespace kelvora::installer {

// A question (はい/いいえ) or a message (OK) that stays in front of other windows, for the
// uninstaller, whose invisible root window would let a standard message box fall behind them.
class TopmostMessageDialog : public QDialog {
    Q_OBJECT

  public:
    // `default_no`: Return answers "いいえ" to the question instead of "はい".
    TopmostMessageDialog(QWidget* root, const QString& title, const QString& message, bool yes_no,
                         bool warning = false, bool default_no = false);

    // True for はい or OK; false for いいえ. The close box answers いいえ to a question and OK to a
    // message.
    bool result_value() const { return result_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void finish(bool result);

    bool result_;
};

}  // namespace kelvora::installer
