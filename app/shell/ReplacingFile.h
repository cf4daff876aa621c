#pragma once

#include <QFile>
#include <QString>

namespace kelvora {

// A file written under a temporary name beside its target and moved over the target only once it
// is complete and on the disk, so that a crash or a full disk at any moment leaves the previous
// target intact. Until commit(), the temporary file is removed again when the object goes away,
// unless keep_temporary() asked to leave it for inspection.
//
// Every failure throws AppError naming the file and the system's reason.
class ReplacingFile {
  public:
    // Creates (or truncates) `temporary` for writing.
    ReplacingFile(const QString& target, const QString& temporary);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const QString& target() const { return target_; }
    const QString& temporary() const { return temporary_; }
    // The open temporary file, unbuffered.
    QFile& file() { return file_; }
    void write(const QByteArray& bytes);

    // Flushes the data to the disk and closes the temporary file; it stays under its name.
    void finish();
    // finish() when still open, then renames the temporary file over the target.
    void commit();
    // finish() when still open, then renames the temporary file to `target` unless a file of that
    // name exists; false (and the temporary file still there) when it does.
    bool commit_as_new(const QString& target);
    void keep_temporary() { keep_ = true; }

  private:
    QString target_;
    QString temporary_;
    QFile file_;
    bool committed_ = false;
    bool keep_ = false;
};

// Forces the open file's data onto the disk.
void flush_to_disk(QFileDevice& file);
// Renames `from` over `to`, replacing it, and makes the rename itself durable.
void rename_over(const QString& from, const QString& to);
// Renames `from` to `to` only when nothing is named `to`, atomically; false when something is.
// Other failures throw AppError.
bool rename_no_replace(const QString& from, const QString& to);
// Writes `bytes` through `temporary` into `target`.
void write_file_replacing(const QString& target, const QString& temporary, const QByteArray& bytes);

}  // namespace kelvora
