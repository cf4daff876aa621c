#include "ui/DetailScrollArea.h"

#include "ui/WheelScroll.h"

#include <QWheelEvent>

namespace kelvora {

DetailScrollArea::DetailScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void DetailScrollArea::set_content(QWidget* content) {
    content->setMinimumWidth(std::max(content->minimumWidth(), kMinimumContentWidth));
    setWidget(content);
}

void DetailScrollArea::scroll_units(Qt::Orientation orientation, int units) {
    scroll_area_units(this, orientation, units);
}

void DetailScrollArea::wheelEvent(QWheelEvent* event) {
    // Wheel turns that reach the host after a list or text declined them must not scroll the pane.
    event->ignore();
}

}  // namespace kelvora
