#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

class QImage;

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
// The picture write_photo_jpeg stores.
QImage photo_like_image(QSize size, int seed);
// The image as JPEG bytes; empty when it could not be encoded.
QByteArray jpeg_of(const QImage& image, int quality = 90);

// An EXIF block as cameras write it. Each part is left out when unset: the orientation in IFD0,
// the pixel size in the Exif IFD, the thumbnail in IFD1.
struct ExifBlock {
    QByteArray thumbnail;
    quint16 orientation = 0;
    QSize pixel_size;
    bool little_endian = true;
    quint32 thumbnail_compression = 6;  // JPEG
    // Added to the thumbnail's recorded offset (a broken file points past its data).
    quint32 thumbnail_offset_shift = 0;
};
// The JPEG with that EXIF block right after its start marker.
QByteArray with_exif(const QByteArray& jpeg, const ExifBlock& exif);
// The JPEG with only an EXIF orientation (6: turned 90° clockwise).
QByteArray with_exif_orientation(const QByteArray& jpeg, quint16 orientation);
// The image as a camera stores it: JPEG with its pixel size and a thumbnail fitting
// `thumbnail_box` in EXIF.
QByteArray camera_jpeg(const QImage& image, QSize thumbnail_box = QSize(160, 120));
// write_photo_jpeg's picture as a camera stores it (camera_jpeg).
bool write_camera_jpeg(const QString& path, QSize size, int seed);
// A 1 × 1 GIF (Qt decodes GIF but does not write it).
QByteArray tiny_gif();

}  // namespace kelvora::test
