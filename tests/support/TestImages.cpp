/*
 * Builds test images in memory and on disk. photo_like_image draws a repeatable picture, and
 * jpeg_of encodes it. with_exif lays out a TIFF block with TiffWriter, computing every offset
 * before writing, and splices it into a JPEG as an APP1 segment right after the JPEG's first two
 * bytes. huge_png assembles a PNG chunk by chunk around a zlib stream of zeros, so its pixels are
 * never drawn. The write_ functions put results on disk through write_file or QImageWriter and
 * report success as a bool.
 */
#include "TestImages.h"

#include "TestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <array>
#include <cmath>
#include <vector>

namespace kelvora::test {

namespace {

// Bitwise CRC-32 over the bytes, as each PNG chunk ends with. The mask 0u - (crc & 1u) is all ones
// when the low bit is set and zero otherwise, so the polynomial is XORed in without a branch.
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

// Lays out length, type, data, CRC. The length counts the data only, while the CRC covers the type
// and the data. An empty IEND chunk is therefore 12 bytes: four zero bytes, "IEND", then the CRC
// of "IEND".
QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    return big_endian32(quint32(data.size())) + typed + big_endian32(crc32(typed));
}

// A TIFF block written in either byte order.
class TiffWriter {
  public:
    explicit TiffWriter(bool little_endian) : little_(little_endian) {}
    QByteArray bytes;
    // b holds the value most significant byte first; little-endian output appends the two bytes
    // swapped. For example, 42 is written as 00 2A in "MM" order and 2A 00 in "II" order.
    void u16(quint16 v) {
        const char b[2] = {char(v >> 8), char(v)};
        little_ ? bytes.append(b[1]).append(b[0]) : bytes.append(b, 2);
    }
    // The halves follow the same order as the bytes: 0x00010002 becomes 02 00 01 00 little-endian
    // and 00 01 00 02 big-endian.
    void u32(quint32 v) {
        u16(little_ ? quint16(v) : quint16(v >> 16));
        u16(little_ ? quint16(v >> 16) : quint16(v));
    }
    // One directory of (tag, type, value) entries; values fit in the entry.
    void directory(const std::vector<std::array<quint32, 3>>& entries, quint32 next) {
        u16(quint16(entries.size()));
        // Each entry takes 12 bytes: tag, type, a count of 1, and a 4-byte value field. This
        // matches directory_size.
        for (const auto& [tag, type, value] : entries) {
            u16(quint16(tag));
            u16(quint16(type));
            u32(1);
            // A type-3 (short) value fills the first two bytes of the value field, and two zero
            // bytes pad it to four.
            if (type == 3) {
                u16(quint16(value));
                u16(0);
            } else {
                u32(value);
            }
        }
        // The offset of the next directory in the chain; 0 ends the chain.
        u32(next);
    }

  private:
    bool little_;
};

// Count field, 12 bytes per entry, then the next-directory offset. One entry gives 18 bytes and
// three give 42.
quint32 directory_size(size_t entries) {
    return quint32(2 + entries * 12 + 4);
}

}  // namespace

QImage photo_like_image(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed makes the grain, and so the whole picture, the same on every call with equal
    // arguments.
    QRandomGenerator grain{quint32(seed)};
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Grain in -12..11, added equally to all three channels before clamping to 0..255.
            const int n = int(grain.bounded(24)) - 12;
            const int r = 128 + int(90 * std::sin(x / 180.0 + seed) * std::cos(y / 230.0)) + n;
            const int g = 128 + int(80 * std::sin((x + y) / 310.0)) + n;
            const int b = 128 + int(70 * std::cos((x - y) / 150.0 + seed)) + n;
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return image;
}

QByteArray jpeg_of(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // An empty result means the encode failed; the write_ functions test for it.
    return writer.write(image) ? out : QByteArray();
}

QByteArray with_exif(const QByteArray& jpeg, const ExifBlock& exif) {
    constexpr quint16 kShort = 3, kLong = 4;
    std::vector<std::array<quint32, 3>> ifd0, exif_ifd, ifd1;
    // The orientation is pushed before the 0x8769 entry, so that entry is always ifd0's last when
    // present; the patch below relies on this.
    if (exif.orientation != 0) ifd0.push_back({0x0112, kShort, exif.orientation});
    if (exif.pixel_size.isValid()) {
        exif_ifd.push_back({0xA002, kLong, quint32(exif.pixel_size.width())});
        exif_ifd.push_back({0xA003, kLong, quint32(exif.pixel_size.height())});
        ifd0.push_back({0x8769, kLong, 0});  // filled in below
    }
    // Offsets count from the TIFF header's start, which takes 8 bytes. With an orientation and a
    // pixel size, IFD0 has 2 entries, so exif_at = 8 + 30 = 38. ifd1_at = 38 + 30 = 68, and the
    // thumbnail starts at 68 + 42 = 110.
    const quint32 exif_at = 8 + directory_size(ifd0.size());
    const quint32 ifd1_at = exif_at + (exif_ifd.empty() ? 0 : directory_size(exif_ifd.size()));
    // Sized for three entries; IFD1 is written only when the thumbnail is set, and then it has
    // exactly three.
    const quint32 thumbnail_at = ifd1_at + directory_size(3);
    if (!exif_ifd.empty()) ifd0.back()[2] = exif_at;
    if (!exif.thumbnail.isEmpty()) {
        ifd1.push_back({0x0103, kShort, exif.thumbnail_compression});
        // A non-zero shift records an offset that no longer lands on the thumbnail bytes appended
        // below.
        ifd1.push_back({0x0201, kLong, thumbnail_at + exif.thumbnail_offset_shift});
        ifd1.push_back({0x0202, kLong, quint32(exif.thumbnail.size())});
    }

    TiffWriter tiff(exif.little_endian);
    // "II" or "MM" names the byte order, 42 follows in that order, and IFD0 starts at offset 8,
    // right after this header.
    tiff.bytes = exif.little_endian ? QByteArray("II") : QByteArray("MM");
    tiff.u16(42);
    tiff.u32(8);
    tiff.directory(ifd0, ifd1.empty() ? 0 : ifd1_at);
    if (!exif_ifd.empty()) tiff.directory(exif_ifd, 0);
    if (!ifd1.empty()) {
        tiff.directory(ifd1, 0);
        tiff.bytes += exif.thumbnail;
    }
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff.bytes;
    QByteArray segment("\xff\xe1", 2);
    // The segment length counts its own two bytes and the payload, not the FF E1 marker.
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xff);
    // The first two bytes of the JPEG are its start marker, so the APP1 segment becomes the first
    // segment after it.
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

QByteArray camera_jpeg(const QImage& image, QSize thumbnail_box) {
    // The thumbnail keeps the aspect ratio within the box: a 400 × 300 image in the 160 × 120
    // default becomes 160 × 120, and 400 × 200 becomes 160 × 80.
    const QImage thumbnail = image.scaled(thumbnail_box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return with_exif(jpeg_of(image, 90), {.thumbnail = jpeg_of(thumbnail, 80), .pixel_size = image.size()});
}

bool write_camera_jpeg(const QString& path, QSize size, int seed) {
    const QByteArray bytes = camera_jpeg(photo_like_image(size, seed));
    return !bytes.isEmpty() && write_file(path, bytes);
}

QByteArray huge_png(int width, int height) {
    QByteArray header = big_endian32(quint32(width)) + big_endian32(quint32(height));
    header += QByteArray("\x01\x00\x00\x00\x00", 5);  // bit depth 1, grey, deflate, no filter, no interlace
    // Every row is its filter byte 0 and zero pixels: one run of zeros, which deflate squeezes ~1000:1.
    const qsizetype raw = qsizetype(height) * (1 + (width + 7) / 8);
    // raw is one filter byte plus ceil(width / 8) bytes per row; for 20 000 × 20 000 that is 20
    // 000 × 2501 bytes. qCompress puts a 4-byte length before the zlib stream, and IDAT must hold
    // the zlib stream alone.
    const QByteArray zlib = qCompress(QByteArray(raw, '\0'), 9).mid(4);  // without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", zlib) +
           png_chunk("IEND", QByteArray());
}

bool write_image(const QString& path, QSize size, const char* format, const QColor& color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // Writing an empty file first makes the folder, which QImageWriter alone would not create.
    if (!write_file(path, QByteArray())) return false;
    QImageWriter writer(path, format);
    return writer.write(image);
}

bool write_photo_jpeg(const QString& path, QSize size, int seed) {
    const QByteArray bytes = jpeg_of(photo_like_image(size, seed), 90);
    return !bytes.isEmpty() && write_file(path, bytes);
}

QByteArray with_exif_orientation(const QByteArray& jpeg, quint16 orientation) {
    // Big-endian here, unlike ExifBlock's little-endian default, so the two byte orders both get
    // used.
    return with_exif(jpeg, {.orientation = orientation, .little_endian = false});
}

QByteArray tiny_gif() {
    return QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
}

}  // namespace kelvora::test
