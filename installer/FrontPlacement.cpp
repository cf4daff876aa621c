/*
 * Places and focuses the installer's top-level windows, and builds plain-text labels that wrap at
 * a given width but shrink to fit their text.
 */
#include "FrontPlacement.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace kelvora::installer {

void center_on_screen(QWidget* window) {
    window->adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // Before the first show the frame may not include decorations yet, so the larger of the frame
    // size and the client size is centred.
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    // On a 1920×1080 screen at (0,0), an 800×600 window goes to (560,240). A window wider than the
    // screen is clamped to the screen's left edge.
    window->move(area.x() + qMax(0, (area.width() - size.width()) / 2),
                 area.y() + qMax(0, (area.height() - size.height()) / 2));
}

void bring_to_front(QWidget* window, std::chrono::milliseconds again) {
    if (!window->isVisible()) window->show();
    window->raise();
    window->activateWindow();
    // The delayed call checks this pointer, and the window is also the timer's context, so a
    // window deleted within the delay is never touched.
    QPointer<QWidget> guarded(window);
    QTimer::singleShot(again, window, [guarded] {
        if (guarded && guarded->isVisible()) {
            guarded->raise();
            guarded->activateWindow();
        }
    });
}

QLabel* wrapped_label(const QString& text, int width, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : text.split(u'\n')) widest = qMax(widest, metrics.horizontalAdvance(line));
    // Fits the longest line plus 2 pixels of slack, capped at width: with lines up to 250 px and
    // width 400, the label is 252 px wide.
    label->setFixedWidth(qMin(width, widest + 2));
    return label;
}

}  // namespace kelvora::installer
