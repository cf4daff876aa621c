/*
 * Keeps the given image in image_ and shows a copy scaled by fit_into to the contents rectangle.
 * set_image and each resize redo the fit. image() treats an empty shown pixmap as no image, so the
 * size hints then fall back to the plain label's.
 */
#include "ui/FittedImageLabel.h"

#include "ui/ImagePreview.h"

#include <QResizeEvent>

namespace kelvora {

void FittedImageLabel::set_image(const QPixmap& image) {
    image_ = image;
    if (image_.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    fit();
    updateGeometry();
}

QPixmap FittedImageLabel::image() const {
    // setText() clears the shown pixmap without telling: then the image is gone too.
    return pixmap().isNull() ? QPixmap() : image_;
}

QSize FittedImageLabel::sizeHint() const {
    return image().isNull() ? QLabel::sizeHint() : image_.size() + QSize(2 * frameWidth(), 2 * frameWidth());
}

QSize FittedImageLabel::minimumSizeHint() const {
    return image().isNull() ? QLabel::minimumSizeHint() : QSize(16, 16);
}

void FittedImageLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (!image().isNull()) fit();
}

void FittedImageLabel::fit() {
    // expandedTo keeps the box at least 1×1 before the label has been laid out.
    const QSize target = fit_into(image_.size(), contentsRect().size().expandedTo(QSize(1, 1)));
    // An image that already fits is set as given, with no smooth rescale.
    setPixmap(target == image_.size() ? image_
                                      : image_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace kelvora
