/*
 * Opens an .xlsx archive read-only with libzip and hands out one ZipPartStream per part, turning
 * each libzip failure into an AppError carrying libzip's text. ZipPackage::open checks the part's
 * recorded uncompressed size against max_part_size_ before inflating anything. The stream then
 * counts the bytes it actually yields against the same bound, so an archive whose directory
 * understates a size is still stopped. A stream's zip_file comes from archive_, so the package has
 * to outlive every stream it opened.
 */
#include "io/ZipPackage.h"

#include "shell/AppError.h"

#include <QFile>

#include <zip.h>

namespace kelvora {

namespace {

// zip_open reports only a code, so a temporary zip_error_t is built from it to get libzip's text,
// then released.
QString libzip_message(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString size_limit_message(const QString& part, std::int64_t limit) {
    constexpr std::int64_t MIB = std::int64_t{1} << 20;
    // Whole GiB first, then whole MiB, else bytes: 1073741824 gives "1 GiB", 1610612736 gives
    // "1536 MiB", and 1000 gives "1000 バイト".
    const QString bound = limit % (MIB << 10) == 0 ? QStringLiteral("%1 GiB").arg(limit / (MIB << 10))
                          : limit % MIB == 0       ? QStringLiteral("%1 MiB").arg(limit / MIB)
                                                   : QStringLiteral("%1 バイト").arg(limit);
    return QStringLiteral("Excel ファイルの %1 は展開後の大きさが上限（%2）を超えるため読み込みません。")
        .arg(part, bound);
}

}  // namespace

ZipPackage::ZipPackage(const QString& path, std::int64_t max_part_size) : max_part_size_(max_part_size) {
    int code = 0;
#ifdef _WIN32
    // libzip takes UTF-8 names on Windows; encodeName would give the ANSI code page's bytes.
    archive_ = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &code);
#else
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
#endif
    if (!archive_) {
        throw AppError(
            QStringLiteral("Excel ファイル（.xlsx）として開けません: %1").arg(libzip_message(code)));
    }
}

ZipPackage::~ZipPackage() {
    // zip_discard closes the archive without writing anything back to it.
    if (archive_) zip_discard(archive_);
}

bool ZipPackage::contains(const QString& part) const {
    return zip_name_locate(archive_, part.toUtf8().constData(), 0) >= 0;
}

std::unique_ptr<ZipPartStream> ZipPackage::open(const QString& part) const {
    const QByteArray name = part.toUtf8();
    const zip_int64_t index = zip_name_locate(archive_, name.constData(), 0);
    if (index < 0) {
        throw AppError(QStringLiteral("Excel ファイルに %1 がありません: %2")
                           .arg(part, QString::fromUtf8(zip_strerror(archive_))));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &stat) != 0) {
        throw AppError(QStringLiteral("Excel ファイルの %1 を読み取れません: %2")
                           .arg(part, QString::fromUtf8(zip_strerror(archive_))));
    }
    // The size in the directory is checked before anything is inflated; the stream itself
    // enforces the bound again in case the directory lies.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(max_part_size_)) {
        throw AppError(size_limit_message(part, max_part_size_));
    }
    zip_file_t* file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!file) {
        throw AppError(QStringLiteral("Excel ファイルの %1 を開けません: %2")
                           .arg(part, QString::fromUtf8(zip_strerror(archive_))));
    }
    // The stream takes ownership of file and closes it in its destructor.
    return std::make_unique<ZipPartStream>(file, part, max_part_size_);
}

ZipPartStream::ZipPartStream(zip_file* file, QString part, std::int64_t max_size)
    : file_(file), part_(std::move(part)), max_size_(max_size) {}

ZipPartStream::~ZipPartStream() {
    zip_fclose(file_);
}

std::int64_t ZipPartStream::read(char* buffer, std::int64_t size) {
    const zip_int64_t n = zip_fread(file_, buffer, zip_uint64_t(size));
    if (n < 0) {
        throw AppError(QStringLiteral("Excel ファイルの %1 が壊れています: %2")
                           .arg(part_, QString::fromUtf8(zip_file_strerror(file_))));
    }
    // total_ accumulates across calls. With a 100-byte bound, reads of 60 and 60 throw on the
    // second call, after those bytes are already in buffer.
    total_ += n;
    if (total_ > max_size_) throw AppError(size_limit_message(part_, max_size_));
    return n;
}

}  // namespace kelvora
