#include "ui/LockedWindows.h"

#include <QApplication>
#include <QDialog>

namespace kelvora {

namespace {

// QWidget's own setVisible: QDialog's would also leave the dialog's exec() loop.
void set_window_visible(QWidget* window, bool visible) {
    window->QWidget::setVisible(visible);
}

}  // namespace

void LockedWindows::hide_all(QWidget* always) {
    for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) break;
    }
    // Nested dialogs: the active modal one is the innermost; hiding it uncovers the next.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (hidden_.contains(modal)) break;
        hidden_.append(modal);
        set_window_visible(modal, false);
    }
    if (always && !hidden_.contains(always)) hidden_.append(always);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || hidden_.contains(window)) continue;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::ToolTip || type == Qt::Popup) continue;
        hidden_.append(window);
    }
    for (const QPointer<QWidget>& window : hidden_) {
        if (window) set_window_visible(window, false);
    }
}

void LockedWindows::restore() {
    QWidget* top = nullptr;
    for (auto it = hidden_.crbegin(); it != hidden_.crend(); ++it) {
        if (QWidget* window = *it) {
            set_window_visible(window, true);
            top = window;
        }
    }
    hidden_.clear();
    if (top) {
        top->raise();
        top->activateWindow();
    }
}

bool LockedWindows::cancel_dialogs() {
    for (const QPointer<QWidget>& window : hidden_) {
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(window.data());
        if (!dialog) continue;
        // Shown to Qt but not on the screen, so that its close runs as from the close button
        // and its exec() returns once the lock prompt has gone.
        dialog->setAttribute(Qt::WA_DontShowOnScreen, true);
        set_window_visible(dialog, true);
        dialog->close();
        if (!dialog) continue;
        const bool kept = dialog->isVisible();
        if (kept) set_window_visible(dialog, false);
        dialog->setAttribute(Qt::WA_DontShowOnScreen, false);
        if (kept) return false;
    }
    return true;
}

}  // namespace kelvora
