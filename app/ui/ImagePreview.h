#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace kelvora {

// Whether images can be shown at all: the JPEG and PNG decoders are present.
bool image_support_available();

// The largest decode a preview may cost: a full 16-megapixel image at four bytes a pixel.
inline constexpr qint64 kImageDecodeLimitBytes = qint64(64) << 20;

// An image decoded to fit a box, or why it could not be.
struct DecodedImage {
    QImage image;
    QString error;
};

// Decodes the image file at `path` straight into the size that fits `box`, keeping its
// proportions and never enlarging it; the orientation a photo records is applied. A camera's JPEG
// shows its embedded thumbnail when that is large enough; other JPEGs and WebP decode at (close
// to) that size; other formats decode in full and are scaled down smoothly, so they are refused
// when the full image would cost more than kImageDecodeLimitBytes. An unreadable, cut-off or
// oversized file gives a null image and a Japanese reason; nothing here hangs or exhausts memory
// on a hostile file. Safe to call from any thread.
DecodedImage decode_image_into(const QString& path, QSize box);

// decode_image_into as a pixmap, remembered by path, size, times and box, so that showing the same
// photos again costs no decoding. A null pixmap when there is no image support, the file does not
// exist or cannot be decoded.
QPixmap cached_preview(const QString& path, QSize box);
// cached_preview for several files at once, the ones not remembered decoded side by side; one
// pixmap per path, in order.
QList<QPixmap> cached_previews(const QStringList& paths, QSize box);
// Forgets every remembered preview (a benchmark's cold start).
void clear_preview_cache();

// The size an image of `size` is shown at in `box`: scaled down to fit, never up (at least 1×1).
QSize fit_into(QSize size, QSize box);

}  // namespace kelvora
