#include "ui/WheelScroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace kelvora {

void scroll_area_units(QAbstractScrollArea* area, Qt::Orientation orientation, int units) {
    QScrollBar* bar = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    const QWidget* view = area->viewport();
    const int extent = orientation == Qt::Vertical ? view->height() : view->width();
    bar->setValue(bar->value() + units * std::max(1, extent / 10));
}

}  // namespace kelvora
