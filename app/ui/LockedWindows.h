#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace kelvora {

// Every window of the program out of sight while the automatic lock holds: the main window,
// enlarged photos, and the dialogs and message boxes open at that moment, whose own event loops
// keep running underneath the lock prompt. Hiding goes around QDialog's own hide, which would
// end a running dialog as if cancelled: a dialog comes back as it was, typed text and all.
class LockedWindows {
  public:
    LockedWindows() = default;
    LockedWindows(const LockedWindows&) = delete;
    LockedWindows& operator=(const LockedWindows&) = delete;

    // Hides every visible window of the program; `always` (the main window) is brought back by
    // restore() even when it was hidden already. Open menus and lists are closed.
    void hide_all(QWidget* always);
    // Shows the windows again in their former order, the innermost dialog on top and active.
    void restore();
    // For the exit chosen at the lock prompt: cancels the hidden dialogs, innermost first, each
    // through its own close, so that a dialog with a question asks it first. Nothing is shown.
    // False when a dialog stayed open (its question was answered so); the rest stay hidden.
    bool cancel_dialogs();

  private:
    // Innermost modal dialog first, then the other windows.
    QList<QPointer<QWidget>> hidden_;
};

}  // namespace kelvora
