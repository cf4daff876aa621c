/*
 * Turns wheel notches into steps of a tenth of the viewport, and sends every wheel event of one
 * window to one scroll area.
 */
#include "ui/WheelScroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace kelvora {

void scroll_area_units(QAbstractScrollArea* area, Qt::Orientation orientation, int units) {
    QScrollBar* bar = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    const QWidget* view = area->viewport();
    const int extent = orientation == Qt::Vertical ? view->height() : view->width();
    // Each unit is at least one pixel: a 7-pixel view gives 7/10 = 0, which is raised to 1.
    bar->setValue(bar->value() + units * std::max(1, extent / 10));
}

bool scroll_window_by_wheel(const QWidget* window, QAbstractScrollArea* area, QObject* watched, QEvent* event) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Wheel || !widget || widget->window() != window) return false;
    // A y-delta of 240 (two notches up) gives -2, two units up; 60 gives 0, yet the event is still
    // taken.
    const int units = -(static_cast<QWheelEvent*>(event)->angleDelta().y() / 120);
    if (units != 0) scroll_area_units(area, Qt::Vertical, units);
    return true;
}

}  // namespace kelvora
