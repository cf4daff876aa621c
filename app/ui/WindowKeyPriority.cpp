/*
 * Filters a text field's ShortcutOverride events so that the listed key sequences reach the
 * window's shortcuts instead of the field.
 */
#include "ui/WindowKeyPriority.h"

#include <QKeyEvent>
#include <QWidget>

namespace kelvora {

WindowKeyPriority::WindowKeyPriority(QWidget* field, QList<QKeySequence> keys)
    : QObject(field), keys_(std::move(keys)) {
    // The field is both the parent and the watched object, so the filter lives and dies with it.
    field->installEventFilter(this);
}

bool WindowKeyPriority::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QKeySequence& wanted : keys_) {
            if (pressed.matches(wanted) == QKeySequence::ExactMatch) {
                // Not accepted: the shortcut map goes on to the window's shortcut.
                event->ignore();
                return true;
            }
        }
    }
    // Every other event, and keys not in the list, pass on unchanged.
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvora
