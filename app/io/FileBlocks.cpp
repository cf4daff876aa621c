/*
 * Wraps a QFile whose reads land in one buffer of BLOCK plus MAX_CARRY bytes. filled_ and offset_
 * describe the block handed out last.
 */
#include "io/FileBlocks.h"

#include "shell/AppError.h"

#include <cstring>

namespace kelvora {

FileBlocks::FileBlocks(const QString& path, const QString& what)
    : file_(path), what_(what), buffer_(BLOCK + MAX_CARRY, Qt::Uninitialized) {
    if (!file_.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("%1を開けません: %2（%3）").arg(what_, path, file_.errorString()));
    }
}

void FileBlocks::rewind() {
    if (!file_.seek(0)) {
        throw AppError(
            QStringLiteral("%1を読み取れません: %2（%3）").arg(what_, file_.fileName(), file_.errorString()));
    }
    filled_ = 0;
    offset_ = 0;
    at_end_ = false;
}

QByteArrayView FileBlocks::next(qsizetype carry) {
    // Example: after a full block of 262144 bytes and a carry of 3, offset_ grows by 262141 and
    // those 3 bytes move to the front. memmove is used because the two ranges may overlap.
    carry = std::min({carry, filled_, MAX_CARRY});
    offset_ += filled_ - carry;
    std::memmove(buffer_.data(), buffer_.constData() + filled_ - carry, size_t(carry));
    const qint64 n = file_.read(buffer_.data() + carry, BLOCK);
    if (n < 0) {
        throw AppError(
            QStringLiteral("%1を読み取れません: %2（%3）").arg(what_, file_.fileName(), file_.errorString()));
    }
    filled_ = carry + qsizetype(n);
    at_end_ = n == 0;
    return QByteArrayView(buffer_.constData(), filled_);
}

}  // namespace kelvora
