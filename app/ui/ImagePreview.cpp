#include "ui/ImagePreview.h"

#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QtMath>

namespace kelvora {

namespace {

// Above the reader's own JPEG quality threshold its final step scales smoothly, not by dropping
// pixels.
constexpr int kSmoothQuality = 100;
// Previews are small (78×64, 520×430): a few dozen fit.
constexpr qint64 kCacheBytes = qint64(32) << 20;

// libjpeg pads a file that ends too early with grey and reports success. Unbuffered, the reader
// asks this file for more only when the decoder wants data past the end, which a whole JPEG
// never does: it stops at its end marker.
class EndWatchingFile : public QFile {
  public:
    using QFile::QFile;
    bool read_past_end() const { return read_past_end_; }

  protected:
    qint64 readData(char* data, qint64 max_size) override {
        const qint64 read = QFile::readData(data, max_size);
        if (read == 0 && max_size > 0) read_past_end_ = true;
        return read;
    }

  private:
    bool read_past_end_ = false;
};

// What decoding costs in memory before any scaling: libjpeg decodes at n/8 of the size (the
// smallest n that still covers the target), every other format in full.
qint64 decode_bytes(const QByteArray& format, QSize stored, QSize target) {
    QSize decoded = stored;
    if (format == "jpeg" && target != stored) {
        const double factor = std::min(double(stored.width()) / target.width(),
                                       double(stored.height()) / target.height());
        const int eighths = std::clamp(qCeil(8 / factor), 1, 8);
        decoded = QSize(qCeil(stored.width() * eighths / 8.0), qCeil(stored.height() * eighths / 8.0));
    }
    return qint64(decoded.width()) * decoded.height() * 4;
}

QString unreadable(const QImageReader& reader) {
    return QStringLiteral("画像を読み込めませんでした（%1）。").arg(reader.errorString());
}

}  // namespace

bool image_support_available() {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains("jpeg") && formats.contains("png");
}

QSize fit_into(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    const QSize scaled = size.scaled(box, Qt::KeepAspectRatio);
    return QSize(std::max(1, scaled.width()), std::max(1, scaled.height()));
}

DecodedImage decode_image_into(const QString& path, QSize box) {
    EndWatchingFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {QImage(), QStringLiteral("ファイルを開けませんでした（%1）。").arg(file.errorString())};
    QImageReader reader(&file);
    // The content decides: a PNG saved as .jpg is still a PNG.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setQuality(kSmoothQuality);
    reader.setAllocationLimit(int(kImageDecodeLimitBytes >> 20));
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return {QImage(), unreadable(reader)};

    // The box holds the image as shown; the reader scales it as stored, before turning it.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    const QSize target_shown = fit_into(shown, box);
    const QSize target = turned ? target_shown.transposed() : target_shown;
    const QByteArray format = reader.format();
    if (decode_bytes(format, stored, target) > kImageDecodeLimitBytes) {
        return {QImage(), QStringLiteral("画像が大きすぎて表示できません（%1×%2）。")
                              .arg(stored.width())
                              .arg(stored.height())};
    }
    if (target != stored) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) return {QImage(), unreadable(reader)};
    if (format == "jpeg" && file.read_past_end())
        return {QImage(), QStringLiteral("画像ファイルが途中で切れています。")};
    if (image.size() != target_shown)
        image = image.scaled(target_shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {image, QString()};
}

namespace {

QCache<QString, QPixmap>& preview_cache() {
    static QCache<QString, QPixmap> cache(kCacheBytes);
    return cache;
}

}  // namespace

QPixmap cached_preview(const QString& path, QSize box) {
    if (!image_support_available()) return QPixmap();
    const QFileInfo info(path);
    if (!info.exists()) return QPixmap();
    // A replaced file (a new photo in the same slot) has another size or time: a fresh key.
    const QString key = QStringLiteral("%1\n%2\n%3\n%4\n%5x%6")
                            .arg(info.absoluteFilePath())
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.metadataChangeTime().toMSecsSinceEpoch())
                            .arg(box.width())
                            .arg(box.height());
    if (const QPixmap* hit = preview_cache().object(key)) return *hit;
    const DecodedImage decoded = decode_image_into(path, box);
    auto* pixmap = new QPixmap(decoded.image.isNull() ? QPixmap() : QPixmap::fromImage(decoded.image));
    const QPixmap result = *pixmap;
    // A failure is remembered too, so an undecodable file is not decoded again on every redraw.
    preview_cache().insert(key, pixmap, std::max<qint64>(1, qint64(pixmap->width()) * pixmap->height() * 4));
    return result;
}

void clear_preview_cache() {
    preview_cache().clear();
}

}  // namespace kelvora
