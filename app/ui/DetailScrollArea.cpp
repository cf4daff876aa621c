#include "ui/DetailScrollArea.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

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
    QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    const int extent = orientation == Qt::Vertical ? viewport()->height() : viewport()->width();
    bar->setValue(bar->value() + units * std::max(1, extent / 10));
}

void DetailScrollArea::wheelEvent(QWheelEvent* event) {
    // Wheel turns that reach the host after a list or text declined them must not scroll the pane.
    event->ignore();
}

}  // namespace kelvora
