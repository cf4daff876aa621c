#include "TestImages.h"

#include "TestEnvironment.h"

#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>

namespace kelvora::test {

namespace {

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray big_endian32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    return big_endian32(quint32(data.size())) + typed + big_endian32(crc32(typed));
}

}  // namespace

QByteArray huge_png(int width, int height) {
    QByteArray header = big_endian32(quint32(width)) + big_endian32(quint32(height));
    header += QByteArray("\x01\x00\x00\x00\x00", 5);  // bit depth 1, grey, deflate, no filter, no interlace
    // Every row is its filter byte 0 and zero pixels: one run of zeros, which deflate squeezes ~1000:1.
    const qsizetype raw = qsizetype(height) * (1 + (width + 7) / 8);
    const QByteArray zlib = qCompress(QByteArray(raw, '\0'), 9).mid(4);  // without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", zlib) +
           png_chunk("IEND", QByteArray());
}

bool write_image(const QString& path, QSize size, const char* format, const QColor& color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    if (!write_file(path, QByteArray())) return false;
    QImageWriter writer(path, format);
    return writer.write(image);
}

bool write_photo_jpeg(const QString& path, QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator grain{quint32(seed)};
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(grain.bounded(24)) - 12;
            const int r = 128 + int(90 * std::sin(x / 180.0 + seed) * std::cos(y / 230.0)) + n;
            const int g = 128 + int(80 * std::sin((x + y) / 310.0)) + n;
            const int b = 128 + int(70 * std::cos((x - y) / 150.0 + seed)) + n;
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    if (!write_file(path, QByteArray())) return false;
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    return writer.write(image);
}

QByteArray with_exif_orientation(const QByteArray& jpeg, quint16 orientation) {
    // TIFF header (big-endian), one IFD with one SHORT entry: the orientation.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01", 18);
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray(2 + 4, '\0');  // value padding, no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xff);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

QByteArray tiny_gif() {
    return QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
}

}  // namespace kelvora::test
