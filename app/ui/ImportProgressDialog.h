#pragma once

#include "io/ImportProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>

#include <chrono>

class QWidget;

namespace kelvora {

// Shows how far an import is, window-modal over `parent`, with a cancel button. The import runs
// on the GUI thread; between rows this dialog redraws and lets events through, at most once per
// `interval`, so the window stays alive without slowing the rows down. A short import finishes
// before the dialog appears.
class ImportProgressDialog : public ImportProgress {
  public:
    explicit ImportProgressDialog(QWidget* parent, std::chrono::milliseconds interval = std::chrono::milliseconds(50),
                                  std::chrono::milliseconds show_after = std::chrono::milliseconds(300));
    ~ImportProgressDialog() override;
    ImportProgressDialog(const ImportProgressDialog&) = delete;
    ImportProgressDialog& operator=(const ImportProgressDialog&) = delete;

    bool row_reached(int done, int total, const QString& name) override;

    // "取込中… {done} / {total}件" and the name below it.
    static QString progress_text(int done, int total, const QString& name);

    QProgressDialog* dialog() const { return dialog_; }

  private:
    QPointer<QProgressDialog> dialog_;
    std::chrono::milliseconds interval_;
    std::chrono::milliseconds show_after_;
    QElapsedTimer since_start_;
    QElapsedTimer since_update_;
    bool cancelled_ = false;
};

}  // namespace kelvora
