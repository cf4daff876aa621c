/*
 * Builds and unpacks the self-extracting installer. write_bundle appends one record per file below
 * a folder to a stub program: a u32 name length, the UTF-8 relative name, u32 Qt permissions, a
 * u64 size, the bytes and their SHA-256. A trailer follows with the u64 start of the records, the
 * u64 record count and the magic, all little-endian. extract_resources reads that trailer from the
 * file's end and rejects unsafe names, sizes that run into the trailer and digests that do not
 * match.
 */
#include "PayloadArchive.h"

#include "shell/AppError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <array>

namespace kelvora::installer {

namespace {

// 02: each file's bytes are followed by their SHA-256.
constexpr std::array<char, 8> kMagic = {'K', 'L', 'V', 'R', 'E', 'S', '0', '2'};
constexpr qint64 kDigestSize = 32;
// The start offset, record count and magic: 24 bytes at the very end of the file.
constexpr qint64 kTrailerSize = 8 + 8 + qint64(kMagic.size());
// Files are copied in 1 MiB pieces, so a large payload never needs a whole-file buffer.
constexpr qint64 kChunk = 1 << 20;
// The upper limit on a stored name's length in bytes, checked before the name is read.
constexpr quint32 kLongestPath = 4096;

AppError write_failed(const QString& path, const QString& reason) {
    return AppError(QStringLiteral("ファイルを書き込めませんでした: %1\n%2").arg(QDir::toNativeSeparators(path), reason));
}

AppError damaged(const QString& program) {
    return AppError(QStringLiteral("インストーラーのファイルが壊れています: %1").arg(QDir::toNativeSeparators(program)));
}

template <typename T>
void put(QIODevice& out, T value) {
    const T le = qToLittleEndian(value);
    // Unchecked here: QSaveFile remembers a failed write and makes commit() fail.
    out.write(reinterpret_cast<const char*>(&le), sizeof le);
}

template <typename T>
bool get(QIODevice& in, T& value) {
    T le{};
    if (in.read(reinterpret_cast<char*>(&le), sizeof le) != qint64(sizeof le)) return false;
    value = qFromLittleEndian(le);
    return true;
}

// Copies `size` bytes, adding them to `digest` when given; false on a short read or write.
bool copy_bytes(QIODevice& in, QIODevice& out, qint64 size, QCryptographicHash* digest = nullptr) {
    QByteArray chunk;
    while (size > 0) {
        chunk = in.read(qMin(size, kChunk));
        // An empty read means the input ended early. A 2.5 MiB file goes as 1, 1 and 0.5 MiB, and
        // size 0 copies nothing and succeeds.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) return false;
        if (digest) digest->addData(chunk);
        size -= chunk.size();
    }
    return true;
}

// A stored path may only name something below the extraction folder.
bool safe_relative_path(const QString& path) {
    // Backslashes and colons are refused, so a name cannot become a Windows separator, drive or
    // stream.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u':')) return false;
    const QStringList parts = path.split(u'/');
    for (const QString& part : parts) {
        // Empty parts also catch "a//b" and a trailing slash; "bin/../x" fails on its ".." part.
        if (part.isEmpty() || part == u'.' || part == QStringLiteral("..")) return false;
    }
    return true;
}

}  // namespace

void write_bundle(const QString& stub, const QString& resources, const QString& out) {
    QFile stub_file(stub);
    if (!stub_file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("ファイルを読み込めませんでした: %1").arg(stub));
    QSaveFile bundle(out);
    if (!bundle.open(QIODevice::WriteOnly)) throw write_failed(out, bundle.errorString());
    if (!copy_bytes(stub_file, bundle, stub_file.size())) throw write_failed(out, bundle.errorString());
    // The resources begin right after the stub, and this offset goes into the trailer.
    const qint64 start = bundle.pos();

    QStringList files;
    // Only files are stored, so empty folders are not recreated on extraction.
    QDirIterator it(resources, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();  // the same resources give the same bundle
    const QDir root(resources);
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("ファイルを読み込めませんでした: %1").arg(path));
        const QByteArray name = root.relativeFilePath(path).toUtf8();
        put<quint32>(bundle, quint32(name.size()));
        bundle.write(name);
        put<quint32>(bundle, quint32(file.permissions()));
        put<quint64>(bundle, quint64(file.size()));
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (!copy_bytes(file, bundle, file.size(), &digest)) throw write_failed(out, bundle.errorString());
        bundle.write(digest.result());
    }
    put<quint64>(bundle, quint64(start));
    put<quint64>(bundle, quint64(files.size()));
    bundle.write(kMagic.data(), kMagic.size());
    if (!bundle.commit()) throw write_failed(out, bundle.errorString());
    // Set after the commit so the bundle can be run; a failure to set it is not reported.
    QFile::setPermissions(out, QFile::permissions(out) | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                   QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

bool extract_resources(const QString& program, const QString& folder) {
    QFile in(program);
    // A file shorter than the trailer, or one without the magic, simply carries no resources: the
    // result is false, not an error.
    if (!in.open(QIODevice::ReadOnly) || in.size() < kTrailerSize) return false;
    const qint64 end = in.size() - kTrailerSize;
    quint64 start = 0, count = 0;
    std::array<char, kMagic.size()> magic{};
    if (!in.seek(end) || !get(in, start) || !get(in, count) ||
        in.read(magic.data(), magic.size()) != qint64(magic.size()) || magic != kMagic)
        return false;
    // Once the magic matches, any inconsistency counts as damage and throws.
    if (start > quint64(end) || !in.seek(qint64(start))) throw damaged(program);

    const QDir root(folder);
    for (quint64 i = 0; i < count; ++i) {
        quint32 name_size = 0, permissions = 0;
        quint64 size = 0;
        if (!get(in, name_size) || name_size > kLongestPath) throw damaged(program);
        const QString name = QString::fromUtf8(in.read(name_size));
        // Each record's bytes plus its digest must fit before the trailer, so a bad size is caught
        // before anything is written.
        if (!safe_relative_path(name) || !get(in, permissions) || !get(in, size) ||
            size + quint64(kDigestSize) > quint64(end - in.pos()))
            throw damaged(program);
        const QString target = root.filePath(name);
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) throw write_failed(target, {});
        QFile out(target);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (!out.open(QIODevice::WriteOnly) || !copy_bytes(in, out, qint64(size), &digest))
            throw write_failed(target, out.errorString());
        out.close();
        // Damaged bytes must never reach the installation, which replaces a working one.
        if (in.read(kDigestSize) != digest.result()) throw damaged(program);
        // Owner read and write are added to the stored permissions, so the extracted file can
        // later be read and deleted.
        out.setPermissions(QFileDevice::Permissions(permissions) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
    // The records must end exactly at the trailer; leftover or missing bytes mean the count or the
    // sizes are wrong.
    if (in.pos() != end) throw damaged(program);
    return true;
}

}  // namespace kelvora::installer
