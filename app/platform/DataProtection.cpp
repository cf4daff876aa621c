/*
 * Seals and unseals small byte strings so they are readable only for the current user on this PC.
 * On Windows it calls the system's CryptProtectData and CryptUnprotectData. Elsewhere it uses
 * AES-256-GCM with a 32-byte key file: protect creates the key when the file is missing, unprotect
 * only reads it, and a sealed value is laid out as magic, nonce, ciphertext and tag. Temporary key
 * copies and rejected plaintext are overwritten with OPENSSL_cleanse or SecureZeroMemory before
 * release.
 */
#include "platform/DataProtection.h"

#include "shell/AppError.h"
#include "shell/FileError.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
// windows.h first
#include <wincrypt.h>
#else
#include "security/SecureRandom.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#endif

namespace kelvora {

QString DATA_PROTECTION_KEY_FILE() {
    return QDir(APP_DIR()).filePath(DATA_PROTECTION_KEY_FILE_NAME);
}

namespace {

const QString kProtectFailed = QStringLiteral("データを保護できませんでした。");

}  // namespace

#ifdef _WIN32

QByteArray protect_for_user(QByteArrayView plain) {
    DATA_BLOB in{DWORD(plain.size()), const_cast<BYTE*>(reinterpret_cast<const BYTE*>(plain.data()))};
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt. No extra entropy
    // is passed, so unsealing needs nothing beyond the same user.
    if (!::CryptProtectData(&in, L"MURELO", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        throw AppError(kProtectFailed + u'\n' + qt_error_string(int(::GetLastError())));
    }
    // The blob is copied out before LocalFree releases the buffer the API allocated.
    QByteArray sealed(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    ::LocalFree(out.pbData);
    return sealed;
}

std::optional<QByteArray> unprotect_for_user(QByteArrayView sealed) {
    DATA_BLOB in{DWORD(sealed.size()), const_cast<BYTE*>(reinterpret_cast<const BYTE*>(sealed.data()))};
    DATA_BLOB out{};
    // Any failure, such as bytes sealed by another user or bytes altered since, gives nullopt
    // rather than an exception.
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    // Copied first; the API's buffer is then zeroed before release, so the plaintext does not
    // linger in freed memory.
    QByteArray plain(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return plain;
}

#else

namespace {

// Sealed layout: 4 magic bytes, 12 nonce bytes, ciphertext as long as the plain text, then 16 tag
// bytes. For example, 10 plain bytes seal to 4 + 12 + 10 + 16 = 42.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Names the format, and is authenticated with the rest, so a later format cannot be mistaken for it.
constexpr char kMagic[] = "KDP1";
constexpr int kMagicSize = 4;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Overwrites the key bytes on destruction, so a key copy is cleared on every exit from the
// function, thrown exceptions included.
struct WipedKey {
    QByteArray bytes;
    ~WipedKey() {
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    }
};

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QByteArray> read_key(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reads one byte more than a key so that a longer file is rejected: a 40-byte file yields 33
    // bytes, not 32.
    QByteArray key = file.read(kKeySize + 1);
    if (key.size() != kKeySize) {
        OPENSSL_cleanse(key.data(), std::size_t(key.size()));
        return std::nullopt;
    }
    return key;
}

// The key file appears complete or not at all: written under a private name, then linked into
// place. When another process got there first, its key wins and ours is dropped.
QByteArray create_key(const QString& path) {
    ensure_folder(QFileInfo(path).absolutePath());
    WipedKey key{secure_random_bytes(kKeySize)};
    // The pid in the temporary name keeps two processes off the same file. A leftover from an
    // earlier run with the same pid is unlinked first.
    const QString temporary = path + QStringLiteral(".%1.tmp").arg(::getpid());
    const QByteArray tmp_name = QFile::encodeName(temporary);
    ::unlink(tmp_name.constData());
    // O_EXCL and O_NOFOLLOW refuse an existing file or a symlink at the temporary name instead of
    // writing through it.
    const int fd = ::open(tmp_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw file_write_error(temporary, reason(errno));
    // fchmod sets exactly 0600 whatever the umask made of open's mode. fsync puts the bytes on
    // disk before the name appears.
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, key.bytes.constData(), kKeySize) == kKeySize && ::fsync(fd) == 0;
    // errno is captured before close, which may overwrite it.
    const int write_error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmp_name.constData());
        throw file_write_error(temporary, reason(write_error));
    }
    // link, unlike rename, fails with EEXIST rather than replacing a key already in place, so
    // another process's key survives.
    const int linked = ::link(tmp_name.constData(), QFile::encodeName(path).constData());
    const int link_error = errno;
    ::unlink(tmp_name.constData());
    if (linked != 0 && link_error != EEXIST) throw file_write_error(path, reason(link_error));
    // Reading back returns the key actually in place, ours or the other process's; the generated
    // copy is wiped by WipedKey either way.
    std::optional<QByteArray> stored = read_key(path);
    if (!stored) throw file_read_error(path, QStringLiteral("データ保護キーが正しくありません。"));
    return *stored;
}

QByteArray key_for_protect() {
    const QString path = DATA_PROTECTION_KEY_FILE();
    if (!QFileInfo::exists(path)) return create_key(path);
    std::optional<QByteArray> key = read_key(path);
    // A damaged key is never replaced here: whatever it sealed would be lost for good.
    if (!key) throw file_read_error(path, QStringLiteral("データ保護キーが正しくありません。"));
    return *key;
}

// OpenSSL takes unsigned char pointers; the non-const overload is for buffers it writes into.
unsigned char* ubytes(QByteArray& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}
const unsigned char* ubytes(QByteArrayView bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

}  // namespace

QByteArray protect_for_user(QByteArrayView plain) {
    WipedKey key{key_for_protect()};
    // A fresh random nonce on each call, since GCM must never reuse a nonce under the same key.
    const QByteArray nonce = secure_random_bytes(kNonceSize);
    QByteArray out = QByteArray(kMagic, kMagicSize) + nonce;
    const qsizetype header = out.size();
    // Sized for the whole sealed value up front: the ciphertext is written after the header and
    // the tag after that.
    out.resize(header + plain.size() + kTagSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    // The magic goes in as additional authenticated data (null output), so altering it fails the
    // tag check. GCM output matches input in length, which is why the tag lands at header +
    // plain.size().
    const bool ok =
        ctx &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, ubytes(key.bytes), ubytes(nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, ubytes(QByteArrayView(kMagic, kMagicSize)), kMagicSize) ==
            1 &&
        EVP_EncryptUpdate(ctx.get(), ubytes(out) + header, &len, ubytes(plain), int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), ubytes(out) + header + len, &final_len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, ubytes(out) + header + plain.size()) ==
            1;
    // Any failed step throws, so a partly written buffer is never returned.
    if (!ok) throw AppError(kProtectFailed);
    return out;
}

std::optional<QByteArray> unprotect_for_user(QByteArrayView sealed) {
    const qsizetype header = kMagicSize + kNonceSize;
    // Wrong sizes and magic are rejected before the key file is read; fewer than 32 bytes cannot
    // hold magic, nonce and tag.
    if (sealed.size() < header + kTagSize || sealed.first(kMagicSize) != QByteArrayView(kMagic, kMagicSize))
        return std::nullopt;
    // The key is only read, never created: with no key file, nothing could have been sealed under
    // it here.
    std::optional<QByteArray> stored = read_key(DATA_PROTECTION_KEY_FILE());
    if (!stored) return std::nullopt;
    WipedKey key{std::move(*stored)};
    const QByteArrayView nonce = sealed.sliced(kMagicSize, kNonceSize);
    const QByteArrayView body = sealed.sliced(header, sealed.size() - header - kTagSize);
    // Copied because setting the tag takes a writable pointer.
    QByteArray tag(sealed.last(kTagSize).data(), kTagSize);
    QByteArray plain(body.size(), Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    // The tag is set before the final call, and EVP_DecryptFinal_ex checks it, so a change to the
    // magic, nonce, body or tag fails there.
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, ubytes(key.bytes), ubytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, ubytes(QByteArrayView(kMagic, kMagicSize)), kMagicSize) ==
            1 &&
        EVP_DecryptUpdate(ctx.get(), ubytes(plain), &len, ubytes(body), int(body.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), ubytes(plain) + len, &final_len) == 1;
    if (!ok) {
        // Plaintext produced before the tag check failed is wiped and never returned.
        OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
        return std::nullopt;
    }
    return plain;
}

#endif

}  // namespace kelvora
