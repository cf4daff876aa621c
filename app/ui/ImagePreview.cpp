#include "ui/ImagePreview.h"

#include "io/JpegHeader.h"

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QtMath>

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvora {

namespace {

// Above the reader's own JPEG quality threshold its final step scales smoothly, not by dropping
// pixels.
constexpr int kSmoothQuality = 100;
// Previews are small (78×64, 520×430): a few dozen fit.
constexpr qint64 kCacheBytes = qint64(32) << 20;
// Decodes needing more memory than this run one at a time, so that previews decoded side by side
// never hold several full-size images at once.
constexpr qint64 kSideBySideDecodeBytes = qint64(16) << 20;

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

// The orientation a photo records, applied as the reader's own auto-transform does.
QImage transformed(QImage image, QImageIOHandler::Transformations transform) {
    if (transform == QImageIOHandler::TransformationNone) return image;
    if (transform == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(transform.testFlag(QImageIOHandler::TransformationMirror),
                                      transform.testFlag(QImageIOHandler::TransformationFlip));
    if (transform.testFlag(QImageIOHandler::TransformationRotate90)) image = image.transformed(QTransform().rotate(90));
    return image;
}

// The thumbnail a camera embeds in a JPEG, when it can stand in for the photo at `target` (both as
// stored): it must be at least that large and show the same picture. Decoding a 12-megapixel
// photo costs some 40 ms even at 1/8 of its size, its thumbnail well under one. A thumbnail whose
// proportions differ (black bars, a crop) or whose EXIF sizes disagree with the frame (an editor
// kept the camera's EXIF) is not trusted; nor is one of a file cut off after its header, which the
// full decode reports.
QImage embedded_thumbnail(const QString& path, QSize stored, QSize target) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const std::optional<JpegHeader> header = read_jpeg_header(file);
    if (!header || header->thumbnail.isEmpty() || header->size != stored) return QImage();
    const QSize exif = header->exif_pixel_size;
    if (exif.isValid() && exif != stored && exif != stored.transposed()) return QImage();
    if (!jpeg_ends_complete(file, header->scan_offset)) return QImage();
    QBuffer bytes;
    bytes.setData(header->thumbnail);
    bytes.open(QIODevice::ReadOnly);
    QImageReader reader(&bytes, "jpeg");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < target.width() || size.height() < target.height()) return QImage();
    const qint64 skew = std::abs(qint64(size.width()) * stored.height() - qint64(size.height()) * stored.width());
    if (skew > std::max(stored.width(), stored.height())) return QImage();
    return reader.read();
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
    if (format == "jpeg" && target != stored) {
        if (QImage thumbnail = embedded_thumbnail(path, stored, target); !thumbnail.isNull()) {
            thumbnail = transformed(std::move(thumbnail), reader.transformation());
            return {thumbnail.scaled(target_shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), QString()};
        }
    }
    if (target != stored) reader.setScaledSize(target);
    static std::mutex large_decodes;
    std::unique_lock<std::mutex> one_at_a_time(large_decodes, std::defer_lock);
    if (decode_bytes(format, stored, target) > kSideBySideDecodeBytes) one_at_a_time.lock();
    QImage image = reader.read();
    if (one_at_a_time.owns_lock()) one_at_a_time.unlock();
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

QList<QPixmap> cached_previews(const QStringList& paths, QSize box) {
    QList<QPixmap> out(paths.size());
    if (!image_support_available()) return out;
    struct Miss {
        QString path;
        QString key;
        QList<qsizetype> places;
        DecodedImage decoded;
    };
    std::vector<Miss> misses;
    std::map<QString, size_t> miss_of_key;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        if (!info.exists()) continue;
        // A replaced file (a new photo in the same slot) has another size or time: a fresh key.
        const QString key = QStringLiteral("%1\n%2\n%3\n%4\n%5x%6")
                                .arg(info.absoluteFilePath())
                                .arg(info.size())
                                .arg(info.lastModified().toMSecsSinceEpoch())
                                .arg(info.metadataChangeTime().toMSecsSinceEpoch())
                                .arg(box.width())
                                .arg(box.height());
        if (const QPixmap* hit = preview_cache().object(key)) {
            out[i] = *hit;
            continue;
        }
        const auto [known, added] = miss_of_key.try_emplace(key, misses.size());
        if (added) misses.push_back({paths[i], key, {}, {}});
        misses[known->second].places << i;
    }

    // A large JPEG without a usable thumbnail costs tens of milliseconds even at 1/8 of its size:
    // the files are decoded side by side, this thread taking its share.
    std::atomic<size_t> next{0};
    const auto decode_left = [&] {
        for (size_t i = next++; i < misses.size(); i = next++)
            misses[i].decoded = decode_image_into(misses[i].path, box);
    };
    const size_t cores = std::max(1U, std::thread::hardware_concurrency());
    {
        std::vector<std::jthread> helpers;
        try {
            for (size_t n = 1; n < std::min(cores, misses.size()); ++n)
                helpers.emplace_back(decode_left);
        } catch (const std::system_error&) {
            // No thread to spare: the ones started and this one decode everything.
        }
        decode_left();
    }

    for (Miss& miss : misses) {
        const QImage& image = miss.decoded.image;
        auto* pixmap = new QPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
        for (const qsizetype place : miss.places)
            out[place] = *pixmap;
        // A failure is remembered too, so an undecodable file is not decoded again on every redraw.
        preview_cache().insert(miss.key, pixmap, std::max<qint64>(1, qint64(pixmap->width()) * pixmap->height() * 4));
    }
    return out;
}

QPixmap cached_preview(const QString& path, QSize box) {
    return cached_previews({path}, box).front();
}

void clear_preview_cache() {
    preview_cache().clear();
}

}  // namespace kelvora
