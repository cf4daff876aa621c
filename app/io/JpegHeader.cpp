/*
 * Reads a JPEG's marker segments up to the first scan without decoding any image data.
 * read_jpeg_header walks the markers from the device's current position and takes the frame size
 * from a start-of-frame segment. It hands the first APP1 "Exif" segment to read_exif, which parses
 * the TIFF structure through TiffBlock to collect the EXIF pixel dimensions and a JPEG thumbnail
 * from IFD1. The scan offset it returns is what jpeg_ends_complete uses, so that the end marker is
 * searched for only past the embedded thumbnail.
 */
#include "io/JpegHeader.h"

#include <QIODevice>

#include <algorithm>

namespace kelvora {

namespace {

// Tag and field-type numbers of the TIFF directories; they are read in the byte order the block
// declares.
constexpr quint16 kTagExifIfd = 0x8769;
constexpr quint16 kTagCompression = 0x0103;
constexpr quint16 kTagThumbnailOffset = 0x0201;
constexpr quint16 kTagThumbnailLength = 0x0202;
constexpr quint16 kTagPixelX = 0xA002;
constexpr quint16 kTagPixelY = 0xA003;
constexpr quint16 kTypeShort = 3;
constexpr quint16 kTypeLong = 4;
// EXIF's "JPEG compression (old-style)" for IFD1, the one cameras write for their thumbnail.
constexpr quint32 kCompressionJpeg = 6;
// The markers are at the start; a file whose first scan starts later is not worth the reading.
constexpr qint64 kHeaderLimit = qint64(1) << 20;
// Only this many final bytes are searched for the end marker, or fewer when the scan starts later.
constexpr qint64 kTailWindow = 4096;

// The TIFF structure inside an APP1 "Exif" segment, every read bounds-checked.
class TiffBlock {
  public:
    // data_ is a reference, so a TiffBlock must not outlive the byte array it was built from;
    // read_exif keeps both within one call. "II" means little-endian, "MM" big-endian. Anything
    // else, or fewer than 8 bytes, leaves the block invalid.
    explicit TiffBlock(const QByteArray& data) : data_(data) {
        if (data.size() < 8) return;
        if (data.startsWith("II")) {
            little_ = true;
        } else if (!data.startsWith("MM")) {
            return;
        }
        // The magic number 42 must read correctly in the declared byte order, which confirms the
        // order marker.
        valid_ = u16(2) == 42;
    }

    bool valid() const { return valid_; }
    std::optional<quint32> u32(qint64 at) const {
        // The offsets are checked in 64 bits, so an offset near the top of a quint32 cannot wrap
        // past the check.
        if (at < 0 || at + 4 > data_.size()) return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(data_.constData() + at);
        return little_ ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                       : quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16 | quint32(p[0]) << 24;
    }
    std::optional<quint16> u16(qint64 at) const {
        if (at < 0 || at + 2 > data_.size()) return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(data_.constData() + at);
        return little_ ? quint16(p[0] | p[1] << 8) : quint16(p[1] | p[0] << 8);
    }

    struct Entry {
        quint16 tag;
        quint16 type;
        quint32 count;
        // The position of the entry's 4-byte value field, 8 bytes into the 12-byte entry. number()
        // reads it in place, so only values that fit there are read.
        qint64 value_at;  // a value of at most four bytes sits in the entry itself
    };

    // The entries of the directory at `offset` and the offset of the next one (0 when none).
    bool directory(quint32 offset, std::vector<Entry>& entries, quint32& next) const {
        const std::optional<quint16> count = u16(offset);
        // The count, every 12-byte entry and the 4-byte next offset are all bounds-checked before
        // any read, which makes the unchecked dereferences below sound. For example, 3 entries at
        // offset 8 need 8+2+36+4 = 50 bytes.
        if (!count || qint64(offset) + 2 + qint64(*count) * 12 + 4 > data_.size()) return false;
        entries.clear();
        for (int i = 0; i < *count; ++i) {
            const qint64 at = qint64(offset) + 2 + qint64(i) * 12;
            entries.push_back({*u16(at), *u16(at + 2), *u32(at + 4), at + 8});
        }
        next = *u32(qint64(offset) + 2 + qint64(*count) * 12);
        return true;
    }

    // A single SHORT or LONG value.
    std::optional<quint32> number(const Entry& e) const {
        // Arrays, and types other than SHORT or LONG, give nullopt, so the tag is treated as
        // absent.
        if (e.count != 1) return std::nullopt;
        if (e.type == kTypeShort) {
            const std::optional<quint16> v = u16(e.value_at);
            return v ? std::optional<quint32>(*v) : std::nullopt;
        }
        if (e.type == kTypeLong) return u32(e.value_at);
        return std::nullopt;
    }

    QByteArray slice(quint32 offset, quint32 length) const {
        // The sum is taken in 64 bits, so a huge offset and length cannot wrap. An out-of-range
        // slice is empty and then fails the start-of-image test in read_exif.
        if (qint64(offset) + qint64(length) > data_.size()) return QByteArray();
        return data_.mid(qint64(offset), qint64(length));
    }

  private:
    const QByteArray& data_;
    bool little_ = false;
    bool valid_ = false;
};

void read_exif(const QByteArray& tiff_data, JpegHeader& header) {
    const TiffBlock tiff(tiff_data);
    if (!tiff.valid()) return;
    std::vector<TiffBlock::Entry> entries;
    quint32 ifd1 = 0;
    if (!tiff.directory(tiff.u32(4).value_or(0), entries, ifd1)) return;
    std::optional<quint32> exif_ifd;
    for (const TiffBlock::Entry& e : entries) {
        // If the tag repeats, the last entry wins; a malformed entry gives nullopt.
        if (e.tag == kTagExifIfd) exif_ifd = tiff.number(e);
    }
    quint32 unused = 0;
    // entries is reused; IFD0's entries are not needed again, since ifd1 has already been saved.
    if (exif_ifd && tiff.directory(*exif_ifd, entries, unused)) {
        std::optional<quint32> x, y;
        for (const TiffBlock::Entry& e : entries) {
            if (e.tag == kTagPixelX) x = tiff.number(e);
            if (e.tag == kTagPixelY) y = tiff.number(e);
        }
        // Both dimensions must be positive and at most 65535, which keeps them well inside QSize's
        // int.
        if (x && y && *x > 0 && *y > 0 && *x <= 0xFFFF && *y <= 0xFFFF) header.exif_pixel_size = QSize(int(*x), int(*y));
    }
    // IFD0 names IFD1 as its successor; nothing beyond IFD1 is followed, so no chain can loop.
    if (ifd1 == 0 || !tiff.directory(ifd1, entries, unused)) return;
    std::optional<quint32> compression, offset, length;
    for (const TiffBlock::Entry& e : entries) {
        if (e.tag == kTagCompression) compression = tiff.number(e);
        if (e.tag == kTagThumbnailOffset) offset = tiff.number(e);
        if (e.tag == kTagThumbnailLength) length = tiff.number(e);
    }
    // A missing Compression tag is accepted; only an explicit value other than 6 rejects the
    // thumbnail.
    if (compression && *compression != kCompressionJpeg) return;
    if (!offset || !length || *length < 4) return;
    const QByteArray thumbnail = tiff.slice(*offset, *length);
    if (thumbnail.startsWith("\xff\xd8")) header.thumbnail = thumbnail;
}

bool is_frame_marker(uchar marker) {
    // SOF0–SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<JpegHeader> read_jpeg_header(QIODevice& device) {
    // scan_offset and the 1 MiB limit are both counted from here, not from the device's start.
    const qint64 start = device.pos();
    // A short read returns an empty array, which compares unequal to any expected bytes and fails
    // the length checks.
    const auto read_exact = [&](qint64 n) {
        QByteArray bytes = device.read(n);
        return bytes.size() == n ? bytes : QByteArray();
    };
    if (read_exact(2) != QByteArrayLiteral("\xff\xd8")) return std::nullopt;
    JpegHeader header;
    bool exif_seen = false;
    // When no scan has appeared within the first 1 MiB, the loop ends and the result is nullopt.
    while (device.pos() - start < kHeaderLimit) {
        char c = 0;
        if (!device.getChar(&c)) return std::nullopt;
        // A segment must begin directly with 0xFF; any other byte here means the markers are
        // malformed.
        if (uchar(c) != 0xFF) return std::nullopt;
        // Any number of fill bytes may precede a marker.
        do {
            if (!device.getChar(&c)) return std::nullopt;
        } while (uchar(c) == 0xFF);
        const uchar marker = uchar(c);
        // TEM and RST0–RST7 carry no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
        // A second start-of-image or an end-of-image before any scan means there is no usable
        // header.
        if (marker == 0xD8 || marker == 0xD9) return std::nullopt;
        const QByteArray length_bytes = read_exact(2);
        if (length_bytes.isEmpty()) return std::nullopt;
        // A big-endian length that counts its own two bytes; for example, 0x0010 leaves 14 bytes
        // of payload.
        const int length = uchar(length_bytes[0]) << 8 | uchar(length_bytes[1]);
        // A segment running past the end is a cut-off file.
        if (length < 2 || device.pos() + length - 2 > device.size()) return std::nullopt;
        // The scan header is counted into the offset. For example, with its length field ending at
        // start+100 and length 12, the scan data begins at offset 110.
        if (marker == 0xDA) {
            if (!header.size.isValid()) return std::nullopt;
            header.scan_offset = device.pos() - start + length - 2;
            return header;
        }
        if (is_frame_marker(marker)) {
            // The payload is a precision byte, then height, then width, each big-endian 16 bits. A
            // later frame marker overwrites the size.
            const QByteArray frame = read_exact(length - 2);
            if (frame.size() < 5) return std::nullopt;
            const int height = uchar(frame[1]) << 8 | uchar(frame[2]);
            const int width = uchar(frame[3]) << 8 | uchar(frame[4]);
            if (width == 0 || height == 0) return std::nullopt;
            header.size = QSize(width, height);
            continue;
        }
        // Short APP1 segments, and every APP1 after the first Exif one, are skipped by the seek
        // below. A non-Exif APP1 read here is simply discarded.
        if (marker == 0xE1 && !exif_seen && length >= 8) {
            const QByteArray segment = read_exact(length - 2);
            if (segment.isEmpty()) return std::nullopt;
            if (segment.startsWith(QByteArrayLiteral("Exif\0\0"))) {
                exif_seen = true;
                // The 6-byte "Exif\0\0" prefix is dropped, so TIFF offsets count from the TIFF
                // header.
                read_exif(segment.mid(6), header);
            }
            continue;
        }
        // Any other segment is skipped with a seek, without reading its payload.
        if (!device.seek(device.pos() + length - 2)) return std::nullopt;
    }
    return std::nullopt;
}

bool jpeg_ends_complete(QIODevice& device, qint64 scan_offset) {
    // The embedded thumbnail's own end marker lies before the scan: it must not count.
    const qint64 size = device.size();
    // For example, with size 100000 and scan_offset 600 the search starts at 95904; with size 2000
    // it starts at 600.
    const qint64 from = std::max(scan_offset, size - kTailWindow);
    // No bytes left after the start point means there is no evidence of an end, so the result is
    // false.
    if (from < 0 || from >= size || !device.seek(from)) return false;
    return device.read(size - from).contains(QByteArrayLiteral("\xff\xd9"));
}

}  // namespace kelvora
