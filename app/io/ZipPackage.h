#pragma once

#include <QString>

#include <cstdint>
#include <memory>

struct zip;
struct zip_file;

namespace kelvora {

class ZipPartStream;

// A ZIP archive opened read-only, as an Office Open XML package. Every failure throws AppError
// with libzip's own message.
class ZipPackage {
  public:
    // `max_part_size` bounds the uncompressed size of any part that is opened.
    ZipPackage(const QString& path, std::int64_t max_part_size);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    bool contains(const QString& part) const;
    // Throws when the part is missing, larger than the bound, or cannot be opened.
    std::unique_ptr<ZipPartStream> open(const QString& part) const;

  private:
    zip* archive_ = nullptr;
    std::int64_t max_part_size_;
};

// Sequential reading of one part, inflated on the fly; never yields more than the bound.
class ZipPartStream {
  public:
    ZipPartStream(zip_file* file, QString part, std::int64_t max_size);
    ~ZipPartStream();
    ZipPartStream(const ZipPartStream&) = delete;
    ZipPartStream& operator=(const ZipPartStream&) = delete;

    const QString& part() const { return part_; }
    // Up to `size` bytes; 0 at the end. Throws AppError on a damaged or oversized part.
    std::int64_t read(char* buffer, std::int64_t size);

  private:
    zip_file* file_;
    QString part_;
    std::int64_t max_size_;
    std::int64_t total_ = 0;
};

}  // namespace kelvora
