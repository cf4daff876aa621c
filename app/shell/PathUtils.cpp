#include "shell/PathUtils.h"

#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace kelvora {

namespace fs = std::filesystem;

namespace {

const QString kPortablePrefix = QStringLiteral("{ONEDRIVE}/");

#ifdef _WIN32
// The path Windows opens for `path` after following every link, in its DOS form; nullopt when
// it cannot be opened (above all: it does not exist).
std::optional<fs::path> final_path(const fs::path& path) {
    // No access asked and every sharing mode allowed: a file held open by another program opens
    // too. Backup semantics: folders open only with it.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = 0;
    while (true) {
        length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < buffer.size()) break;
        buffer.resize(length);  // too small: `length` is the size needed, with the terminator
    }
    CloseHandle(handle);
    if (length == 0) return std::nullopt;
    buffer.resize(length);
    // "\\?\C:\..." and "\\?\UNC\server\share\..." back to the forms every program takes.
    if (buffer.starts_with(LR"(\\?\UNC\)")) return fs::path(LR"(\\)" + buffer.substr(8));
    if (buffer.starts_with(LR"(\\?\)")) return fs::path(buffer.substr(4));
    return fs::path(buffer);
}

// Absolute, with every link in the existing part resolved and the rest kept as written. MinGW's
// std::filesystem::weakly_canonical follows no links, so Windows is asked for the final path of
// the longest existing part.
fs::path resolved(const QString& path) {
    // Windows itself takes ".." before links, by the text of the path.
    const fs::path full = fs::absolute(to_fs_path(path)).lexically_normal();
    fs::path existing = full;
    std::vector<fs::path> rest;
    while (true) {
        if (const auto final = final_path(existing)) {
            fs::path out = *final;
            for (auto part = rest.rbegin(); part != rest.rend(); ++part)
                out /= *part;
            return out;
        }
        if (!existing.has_relative_path()) return full;
        if (!existing.filename().empty()) rest.push_back(existing.filename());
        existing = existing.parent_path();
    }
}
#else
// Absolute, with every existing link resolved; throws on error.
fs::path resolved(const QString& path) {
    return fs::weakly_canonical(fs::absolute(to_fs_path(path)));
}
#endif

std::vector<QString> components(const fs::path& p) {
    std::vector<QString> out;
    for (const fs::path& part : p) {
        const QString text = from_fs_path(part);
        if (!text.isEmpty()) out.push_back(text);
    }
    return out;
}

// The components of `path` after those of `parent`, or nullopt when it does not lie inside.
std::optional<std::vector<QString>> relative_components(const QString& path, const QString& parent) {
    const auto child = components(resolved(path));
    const auto base = components(resolved(parent));
    if (base.size() > child.size()) return std::nullopt;
    for (size_t i = 0; i < base.size(); ++i) {
        if (child[i].compare(base[i], Qt::CaseInsensitive) != 0) return std::nullopt;
    }
    return std::vector<QString>(child.begin() + base.size(), child.end());
}

}  // namespace

bool is_relative_to(const QString& path, const QString& parent) {
    if (path.isEmpty() || parent.isEmpty()) return false;
    try {
        return relative_components(path, parent).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

QString encode_portable_path(const QString& path, const Settings& settings) {
    if (path.isEmpty()) return {};
    const QString root = settings.text("onedrive_root");
    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        try {
            if (auto rel = relative_components(path, root)) {
                QStringList parts(rel->begin(), rel->end());
                return kPortablePrefix + (parts.isEmpty() ? QStringLiteral(".") : parts.join(u'/'));
            }
        } catch (const std::exception&) {
            // Unresolvable paths are stored as they are.
        }
    }
    return path;
}

std::optional<QString> decode_portable_path(const QString& value, const Settings& settings) {
    if (value.isEmpty()) return std::nullopt;
    if (!value.startsWith(kPortablePrefix)) return value;
    QString root = settings.text("onedrive_root");
    if (root.isEmpty()) root = detect_onedrive_root();
    return QDir::cleanPath(QDir(root).filePath(value.mid(kPortablePrefix.size())));
}

QString safe_filename_label(const QString& value, const QString& fallback) {
    static const QRegularExpression forbidden(QStringLiteral(R"([\\/:*?"<>|]+)"));
    QString text = value.trimmed();
    text.replace(forbidden, QStringLiteral("_"));
    qsizetype start = 0;
    qsizetype end = text.size();
    auto cut = [](QChar c) { return c == u' ' || c == u'.'; };
    while (start < end && cut(text[start]))
        ++start;
    while (end > start && cut(text[end - 1]))
        --end;
    text = text.mid(start, end - start);
    // Count characters, not UTF-16 units, so a surrogate pair is never split.
    const auto code_points = text.toUcs4();
    if (code_points.size() > 40)
        text = QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()), 40);
    return text.isEmpty() ? fallback : text;
}

FingerprintDigest::FingerprintDigest() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    // OpenSSL's SHA-256 uses the CPU's SHA instructions (Qt's does not): the store is hashed at
    // every start and twice at every close.
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
        throw AppError(QStringLiteral("SHA-256 unavailable"));
    }
}

FingerprintDigest::~FingerprintDigest() = default;

void FingerprintDigest::add(const char* data, qint64 size) {
    EVP_DigestUpdate(ctx_.get(), data, size_t(size));
}

QString FingerprintDigest::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &size);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

QString file_fingerprint(const QString& path) {
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw AppError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    FingerprintDigest digest;
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    while (true) {
        const qint64 n = file.read(chunk.data(), kChunk);
        if (n < 0) throw AppError(QStringLiteral("%1: %2").arg(path, file.errorString()));
        if (n == 0) break;
        digest.add(chunk.constData(), n);
    }
    return digest.hex();
}

}  // namespace kelvora
