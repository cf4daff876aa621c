// The markers of a JPEG read before any decoding: the frame size, the EXIF pixel size and a
// camera's embedded thumbnail, from well-formed, broken and cut-off files.
#include "io/JpegHeader.h"

#include "TestImages.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

using namespace kelvora;

namespace {

std::optional<JpegHeader> header_of(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read_jpeg_header(buffer);
}

bool ends_complete(const QByteArray& bytes, qint64 scan_offset) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return jpeg_ends_complete(buffer, scan_offset);
}

QImage picture(QSize size) {
    return test::photo_like_image(size, 3);
}

}  // namespace

class TestJpegHeader : public QObject {
    Q_OBJECT

  private slots:
    void reading_data();
    void reading();
    void cut_off_files();
    void damaged_files_never_read_outside();
};

void TestJpegHeader::reading_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");             // invalid: not read at all
    QTest::addColumn<QSize>("exif_pixel_size");  // invalid: none recorded
    QTest::addColumn<QByteArray>("thumbnail");

    const QByteArray plain = test::jpeg_of(picture(QSize(320, 240)));
    const QByteArray thumbnail = test::jpeg_of(picture(QSize(40, 30)));
    const QSize size(320, 240);
    const auto exif = [&](test::ExifBlock block) { return test::with_exif(plain, block); };

    QTest::newRow("no EXIF") << plain << size << QSize() << QByteArray();
    QTest::newRow("camera, little-endian")
        << exif({.thumbnail = thumbnail, .pixel_size = size}) << size << size << thumbnail;
    QTest::newRow("camera, big-endian")
        << exif({.thumbnail = thumbnail, .pixel_size = size, .little_endian = false}) << size << size << thumbnail;
    QTest::newRow("thumbnail without pixel size") << exif({.thumbnail = thumbnail}) << size << QSize() << thumbnail;
    QTest::newRow("orientation only") << test::with_exif_orientation(plain, 6) << size << QSize() << QByteArray();
    QTest::newRow("uncompressed thumbnail is not a JPEG")
        << exif({.thumbnail = thumbnail, .pixel_size = size, .thumbnail_compression = 1}) << size << size
        << QByteArray();
    QTest::newRow("thumbnail offset past the segment")
        << exif({.thumbnail = thumbnail, .pixel_size = size, .thumbnail_offset_shift = 100}) << size << size
        << QByteArray();
    QTest::newRow("thumbnail offset into other data")
        << exif({.thumbnail = thumbnail, .thumbnail_offset_shift = 2}) << size << QSize() << QByteArray();
    QTest::newRow("not a JPEG") << QByteArray("\x89PNG\r\n\x1a\n-------", 16) << QSize() << QSize() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QSize() << QSize() << QByteArray();
}

void TestJpegHeader::reading() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QSize, exif_pixel_size);
    QFETCH(QByteArray, thumbnail);
    QVERIFY(!bytes.isEmpty() || !size.isValid());
    const std::optional<JpegHeader> header = header_of(bytes);
    QCOMPARE(header.has_value(), size.isValid());
    if (!header) return;
    QCOMPARE(header->size, size);
    QCOMPARE(header->exif_pixel_size, exif_pixel_size);
    QCOMPARE(header->thumbnail, thumbnail);
    // The scan starts right after the start-of-scan segment.
    const QByteArray before_scan = bytes.left(header->scan_offset);
    const qsizetype sos = before_scan.lastIndexOf(QByteArrayLiteral("\xff\xda"));
    QVERIFY(sos > 0);
    QCOMPARE(header->scan_offset, sos + 2 + (uchar(bytes[sos + 2]) << 8 | uchar(bytes[sos + 3])));
    QVERIFY(ends_complete(bytes, header->scan_offset));
}

void TestJpegHeader::cut_off_files() {
    // A thumbnail brings its own end-of-image marker near the start of the file: a photo cut off
    // shortly after its first scan begins must not pass for complete because of it.
    const QByteArray camera = test::camera_jpeg(picture(QSize(640, 480)), QSize(160, 120));
    const std::optional<JpegHeader> header = header_of(camera);
    QVERIFY(header);
    QVERIFY(!header->thumbnail.isEmpty());
    QVERIFY(ends_complete(camera, header->scan_offset));
    QVERIFY(camera.size() - header->scan_offset > 4096);
    for (const qint64 kept : {header->scan_offset + 1, header->scan_offset + 100, camera.size() / 2,
                              camera.size() - 2}) {
        QVERIFY2(!ends_complete(camera.left(kept), header->scan_offset), qPrintable(QString::number(kept)));
    }
    // Trailing bytes after the end marker (padding) leave it complete.
    QVERIFY(ends_complete(camera + QByteArray(100, '\0'), header->scan_offset));

    // Cut anywhere before the scan, the header itself is incomplete.
    for (qint64 kept = 0; kept < header->scan_offset; kept += 97) {
        QVERIFY2(!header_of(camera.left(kept)), qPrintable(QString::number(kept)));
    }
}

void TestJpegHeader::damaged_files_never_read_outside() {
    // Random damage in the markers and the EXIF block: whatever is read stays within the file
    // (the sanitizers watch every access), and a thumbnail found is a slice of it.
    const QByteArray camera = test::camera_jpeg(picture(QSize(64, 48)), QSize(32, 24));
    const std::optional<JpegHeader> intact = header_of(camera);
    QVERIFY(intact);
    QRandomGenerator random(20261216);
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = camera;
        for (int n = 0, flips = 1 + int(random.bounded(4)); n < flips; ++n)
            damaged[qsizetype(random.bounded(quint32(intact->scan_offset)))] = char(random.bounded(256));
        const std::optional<JpegHeader> header = header_of(damaged);
        if (!header) continue;
        ++read;
        QVERIFY(header->size.width() > 0 && header->size.height() > 0);
        QVERIFY(header->scan_offset <= damaged.size());
        if (!header->thumbnail.isEmpty()) {
            QVERIFY(header->thumbnail.startsWith(QByteArrayLiteral("\xff\xd8")));
            QVERIFY(damaged.contains(header->thumbnail));
        }
    }
    // Most single flips land in the EXIF block and the tables, which the header does not check.
    QVERIFY2(read > 1000, qPrintable(QString::number(read)));
}

QTEST_GUILESS_MAIN(TestJpegHeader)
#include "tst_jpeg_header.moc"
