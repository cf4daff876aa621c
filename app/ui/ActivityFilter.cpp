#include "ui/ActivityFilter.h"

#include <QEvent>

namespace kelvora {

ActivityFilter::ActivityFilter(std::function<void()> on_activity, QObject* parent)
    : QObject(parent), on_activity_(std::move(on_activity)) {}

bool ActivityFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // A key bound to a shortcut reaches the application only as ShortcutOverride; the
        // second press of a double click arrives as MouseButtonDblClick.
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            on_activity_();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvora
