#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace kelvora {

// Reads a file a block at a time into one reused buffer, so that a large file is never held
// whole; `rewind` starts over for another pass. Failures throw AppError with `what` ("CSV
// ファイル") and the system's message.
class FileBlocks {
  public:
    FileBlocks(const QString& path, const QString& what);

    void rewind();
    // The next block, beginning with the last `carry` bytes of the previous one (the start of a
    // character the previous block cut). Once a block brings no new bytes, `at_end()` is true.
    QByteArrayView next(qsizetype carry = 0);
    bool at_end() const { return at_end_; }
    // Offset in the file of the first byte of the current block.
    qint64 offset() const { return offset_; }

  private:
    static constexpr qsizetype BLOCK = qsizetype{1} << 18;
    static constexpr qsizetype MAX_CARRY = 16;

    QFile file_;
    QString what_;
    QByteArray buffer_;
    qsizetype filled_ = 0;
    qint64 offset_ = 0;
    bool at_end_ = false;
};

}  // namespace kelvora
