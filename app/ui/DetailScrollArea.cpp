#include "ui/DetailScrollArea.h"

#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace kelvora {

DetailScrollArea::DetailScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view narrows when a scroll bar appears; the content follows it.
    viewport()->installEventFilter(this);
}

void DetailScrollArea::set_content(QWidget* content) {
    setWidget(content);
    content->installEventFilter(this);
    fit_content();
}

void DetailScrollArea::fit_content() {
    QWidget* content = widget();
    if (!content) return;
    const QSize wish =
        content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(content->minimumSize());
    const QSize view = viewport()->size();
    const int width = std::max(view.width(), std::max(kMinimumContentWidth, wish.width()));
    const int height = std::max(view.height(), wish.height());
    if (content->size() != QSize(width, height)) content->resize(width, height);
}

void DetailScrollArea::scroll_units(Qt::Orientation orientation, int units) {
    QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    const int extent = orientation == Qt::Vertical ? viewport()->height() : viewport()->width();
    bar->setValue(bar->value() + units * std::max(1, extent / 10));
}

void DetailScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit_content();
}

void DetailScrollArea::wheelEvent(QWheelEvent* event) {
    // Wheel turns that reach the host after a list or text declined them must not scroll the pane.
    event->ignore();
}

bool DetailScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == widget() && event->type() == QEvent::LayoutRequest) ||
        (watched == viewport() && event->type() == QEvent::Resize))
        fit_content();
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace kelvora
