/*
 * Creates a top-level photo window that deletes itself when closed and shows the image through a
 * fitted label above a close button, and supplies static helpers that size such a window and
 * centre it on a given screen.
 */
#include "ui/PhotoViewer.h"

#include "shell/Constants.h"
#include "ui/FittedImageLabel.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

QSize bounded_screen(QSize screen_size) {
    return QSize(std::max(640, screen_size.width()), std::max(480, screen_size.height()));
}

}  // namespace

QSize PhotoViewer::image_box(QSize screen_size) {
    const QSize screen = bounded_screen(screen_size);
    // Example: a 1366×768 screen gives min(1000, 1246) × min(760, 588) = 1000×588.
    return QSize(std::min(1000, screen.width() - 120), std::min(760, screen.height() - 180));
}

QRect PhotoViewer::placement(QSize screen_size, QSize image_size) {
    const QSize screen = bounded_screen(screen_size);
    const QSize box = image_box(screen_size);
    // Example on that screen: a 200×100 image gets max(360, 230) × max(280, 170) = 360×280, while
    // a 3000×2000 image is capped at 1030×658.
    const int width = std::min(box.width() + 30, std::max(360, image_size.width() + 30));
    const int height = std::min(box.height() + 70, std::max(280, image_size.height() + 70));
    // The centring uses the screen size taken as at least 640×480, not the raw size.
    return QRect(std::max(0, (screen.width() - width) / 2), std::max(0, (screen.height() - height) / 2), width,
                 height);
}

PhotoViewer::PhotoViewer(QWidget* main_window, int slot, const QImage& image)
    : QWidget(main_window, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("写真%1 - ").arg(slot) + APP_NAME);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(10, 10, 10, 10);
    frame->setSpacing(8);
    image_label = new FittedImageLabel(this);
    image_label->setAlignment(Qt::AlignCenter);
    image_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    image_label->set_image(QPixmap::fromImage(image));
    image_label->setAccessibleName(QStringLiteral("写真%1").arg(slot));
    frame->addWidget(image_label, 1);
    close_button = new QPushButton(QStringLiteral("閉じる"), this);
    frame->addWidget(close_button, 0, Qt::AlignHCenter);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
}

void PhotoViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kelvora
