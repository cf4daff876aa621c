#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

namespace kelvora::test {

// Image files for the preview tests and benchmarks, made on the spot.

// A black PNG of one-bit grey made without ever holding the image: a 20 000 × 20 000 one is
// about 50 kB, yet decoding it in full would take gigabytes.
QByteArray huge_png(int width, int height);
// A plain image of one colour in a format Qt writes ("png", "jpeg", "bmp", "webp"); false when
// it could not be written.
bool write_image(const QString& path, QSize size, const char* format, const QColor& color = QColor(0, 128, 160));
// A photo-like JPEG (smooth gradients with grain, quality 90): about as large and as slow to
// decode per pixel as a camera's. `seed` varies the grain.
bool write_photo_jpeg(const QString& path, QSize size, int seed);
// The JPEG with an EXIF orientation (6: turned 90° clockwise) right after its start marker.
QByteArray with_exif_orientation(const QByteArray& jpeg, quint16 orientation);
// A 1 × 1 GIF (Qt decodes GIF but does not write it).
QByteArray tiny_gif();

}  // namespace kelvora::test
