#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace kelvora::installer {

// The window the user sees while the uninstallation works on the same thread: one line of text
// above a busy bar. Each new text lets pending window events through, so the window stays drawn.
class UninstallProgress : public QDialog {
    Q_OBJECT

  public:
    explicit UninstallProgress(QWidget* root);

    QString text() const;
    void set_text(const QString& text);

  private:
    QLabel* line_;
    QProgressBar* bar_;
};

}  // namespace kelvora::installer
