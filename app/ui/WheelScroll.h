#pragma once

#include <Qt>

class QAbstractScrollArea;
class QEvent;
class QObject;
class QWidget;

namespace kelvora {

// Scrolls by whole units, a tenth of the visible height or width each (Tk's canvas unit); negative
// is up or left.
void scroll_area_units(QAbstractScrollArea* area, Qt::Orientation orientation, int units);

// For a window whose body scrolls as one: a wheel event on any of its widgets scrolls `area`
// vertically, one unit per full notch (a smaller turn does nothing), and never turns a closed
// choice on the way. An open choice list is a window of its own and scrolls itself. True when the
// event was taken.
bool scroll_window_by_wheel(const QWidget* window, QAbstractScrollArea* area, QObject* watched, QEvent* event);

}  // namespace kelvora
