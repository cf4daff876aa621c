/*
 * Makes and reads Fernet tokens in memory and on streams. A token is a version byte, an 8-byte
 * big-endian timestamp, a 16-byte IV, the AES-128-CBC ciphertext with PKCS#7 padding, and an
 * HMAC-SHA256 over all of these, written out in URL-safe Base64. encrypt_impl pulls plain bytes
 * from a source in chunks, then encrypts them, feeds them to the MAC and Base64-encodes them
 * through Base64Writer into a sink. Decryption has two phases. decode_and_verify decodes the whole
 * token into memory and checks its MAC before anything is decrypted. decrypt_verified then checks
 * the padding and decrypts in place, handing the plain bytes to a callback. The templates rely
 * only on the next/size_hint and reserve/commit/finish calls of the source and sink classes.
 */
#include "security/Fernet.h"

#include "security/Base64.h"
#include "security/SecureRandom.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"

#include <QIODevice>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace kelvora {

namespace {

using Bytes = std::span<const unsigned char>;

// Every token starts with this byte, and decode_and_verify rejects any other value.
constexpr unsigned char kVersion = 0x80;
// Version byte, 8-byte timestamp, 16-byte IV.
constexpr std::size_t kHeaderSize = 1 + 8 + 16;
constexpr std::size_t kMacSize = 32;
constexpr std::size_t kBlock = 16;
// The smallest token: header, one block (PKCS#7 always adds one), MAC.
constexpr std::size_t kMinRawSize = kHeaderSize + kBlock + kMacSize;
// Plain bytes per step: small enough for the working set to stay in cache between the cipher,
// the MAC and Base64, large enough that per-call overhead vanishes. A multiple of 3 and 16.
constexpr std::size_t kChunk = 48 * 4096;
// 196608 plain bytes become 262144 characters; since kChunk is a multiple of 3, a chunk encodes to
// whole groups with no padding.
constexpr std::size_t kTextChunk = kChunk / 3 * 4;

const QString kKeyError = QStringLiteral("データ暗号化キーが正しくありません。");

const unsigned char* bytes_of(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
}
unsigned char* bytes_of(char* p) {
    return reinterpret_cast<unsigned char*>(p);
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// OpenSSL failing on valid arguments means something is badly wrong in the library itself.
[[noreturn]] void crypto_failure() {
    throw AppError(QStringLiteral("暗号処理に失敗しました。"));
}

// Encryption passes padding = true and lets OpenSSL add PKCS#7. Decryption passes false because
// decrypt_verified checks and removes the padding itself.
CipherCtx aes_cbc(const std::array<unsigned char, 16>& key, const unsigned char* iv, bool encrypt,
                  bool padding) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1) {
        crypto_failure();
    }
    return ctx;
}

class Hmac {
  public:
    explicit Hmac(const std::array<unsigned char, 16>& key) {
        // The context holds its own reference to the algorithm, so the fetched handle is released
        // right away.
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        ctx_ = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        EVP_MAC_free(mac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        // Frees the context here because the destructor does not run when the constructor throws.
        if (!ctx_ || EVP_MAC_init(ctx_, key.data(), key.size(), params) != 1) {
            EVP_MAC_CTX_free(ctx_);
            crypto_failure();
        }
    }
    ~Hmac() { EVP_MAC_CTX_free(ctx_); }
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    void update(const unsigned char* p, std::size_t n) {
        // Empty pieces are skipped, so OpenSSL is never called with a zero length.
        if (n > 0 && EVP_MAC_update(ctx_, p, n) != 1) crypto_failure();
    }
    std::array<unsigned char, kMacSize> final() {
        std::array<unsigned char, kMacSize> out{};
        std::size_t len = 0;
        // Anything other than exactly 32 bytes of output counts as a library failure.
        if (EVP_MAC_final(ctx_, out.data(), &len, out.size()) != 1 || len != out.size()) crypto_failure();
        return out;
    }

  private:
    EVP_MAC_CTX* ctx_ = nullptr;
};

// Sources hand out the next piece of input; empty at the end.
class MemorySource {
  public:
    // Only a view: the viewed bytes must outlive the source.
    explicit MemorySource(QByteArrayView data) : data_(data) {}
    Bytes next(std::size_t max) {
        // pos_ never passes the end, so once all bytes are handed out n is 0 and the empty span
        // signals the end.
        const std::size_t n = std::min(max, std::size_t(data_.size()) - pos_);
        const Bytes out(bytes_of(data_.data()) + pos_, n);
        pos_ += n;
        return out;
    }
    std::size_t size_hint() const { return std::size_t(data_.size()); }

  private:
    QByteArrayView data_;
    std::size_t pos_ = 0;
};

class DeviceSource {
  public:
    explicit DeviceSource(QIODevice& device) : device_(device) {}
    // Fills the whole piece unless the device ends, so that pieces keep their alignment.
    Bytes next(std::size_t max) {
        // One buffer is reused, so a returned span is valid only until the next call.
        buffer_.resize(max);
        std::size_t filled = 0;
        while (filled < max) {
            const qint64 n =
                device_.read(reinterpret_cast<char*>(buffer_.data()) + filled, qint64(max - filled));
            // A read error throws; a read of 0 bytes ends the piece early.
            if (n < 0) throw file_read_error(device_name(device_), device_.errorString());
            if (n == 0) break;
            filled += std::size_t(n);
        }
        return Bytes(buffer_.data(), filled);
    }
    std::size_t size_hint() const {
        // Only a capacity hint: sequential devices report 0, and so does a device already at its
        // end.
        return device_.isSequential() ? 0 : std::size_t(std::max<qint64>(0, device_.size() - device_.pos()));
    }

  private:
    QIODevice& device_;
    std::vector<unsigned char> buffer_;
};

// Sinks lend space for output and take back what was used.
class MemorySink {
  public:
    explicit MemorySink(QByteArray& out) : out_(out) {}
    // The resize may move the buffer, so the pointer holds only until the next reserve; the
    // returned space starts after what was committed.
    char* reserve(std::size_t n) {
        out_.resize(qsizetype(used_ + n));
        return out_.data() + used_;
    }
    void commit(std::size_t n) { used_ += n; }
    // Drops space that was reserved but never committed, such as the slack Base64Writer asks for.
    void finish() { out_.truncate(qsizetype(used_)); }

  private:
    QByteArray& out_;
    std::size_t used_ = 0;
};

class DeviceSink {
  public:
    explicit DeviceSink(QIODevice& device) : device_(device) {}
    // Nothing reaches the device until commit.
    char* reserve(std::size_t n) {
        buffer_.resize(n);
        return buffer_.data();
    }
    void commit(std::size_t n) { write(buffer_.data(), n); }
    void write(const char* p, std::size_t n) {
        // A short write counts as failure, the same as an error.
        if (n > 0 && device_.write(p, qint64(n)) != qint64(n)) {
            throw file_write_error(device_name(device_), device_.errorString());
        }
    }
    void finish() {}

  private:
    QIODevice& device_;
    std::vector<char> buffer_;
};

// Raw token bytes to URL-safe Base64, carrying up to two bytes between pieces.
template <class Sink>
class Base64Writer {
  public:
    explicit Base64Writer(Sink& sink) : sink_(sink) {}

    // Reserves room for the carry plus all of n, which covers everything this call writes.
    // Example: with 2 bytes carried and n = 5, it reserves 12 characters. One byte completes the
    // carry into 4 characters, the next 3 bytes give 4 more, and 1 byte is carried, so 8 are
    // committed.
    void put(const unsigned char* p, std::size_t n) {
        char* out = sink_.reserve(base64::encoded_size(n + carry_size_));
        std::size_t written = 0;
        if (carry_size_ > 0) {
            while (carry_size_ < 3 && n > 0) {
                carry_[carry_size_++] = *p++;
                --n;
            }
            // Still fewer than three bytes: nothing is written, and commit(0) keeps each reserve
            // paired with a commit.
            if (carry_size_ < 3) {
                sink_.commit(0);
                return;
            }
            written += base64::encode(carry_, 3, out, Base64Alphabet::UrlSafe);
            carry_size_ = 0;
        }
        // The 0 to 2 leftover bytes are carried so that padding appears only at the token's very
        // end.
        const std::size_t whole = n / 3 * 3;
        written += base64::encode(p, whole, out + written, Base64Alphabet::UrlSafe);
        for (std::size_t i = whole; i < n; ++i)
            carry_[carry_size_++] = p[i];
        sink_.commit(written);
    }

    void finish() {
        char* out = sink_.reserve(4);
        // encode adds the padding here; with nothing carried it writes 0 characters.
        sink_.commit(base64::encode(carry_, carry_size_, out, Base64Alphabet::UrlSafe));
        carry_size_ = 0;
    }

  private:
    Sink& sink_;
    unsigned char carry_[3] = {};
    std::size_t carry_size_ = 0;
};

// The order is header, chunks, final block, MAC, then padding. The MAC sees exactly the bytes the
// text gets, in the same order.
template <class Source, class Sink>
void encrypt_impl(const std::array<unsigned char, 16>& signing_key,
                  const std::array<unsigned char, 16>& encryption_key, quint64 timestamp,
                  const unsigned char* iv, Source& source, Sink& sink) {
    unsigned char header[kHeaderSize];
    header[0] = kVersion;
    // The timestamp is written big-endian, most significant byte first.
    for (int i = 0; i < 8; ++i)
        header[1 + i] = static_cast<unsigned char>(timestamp >> (56 - 8 * i));
    std::memcpy(header + 9, iv, kBlock);

    Hmac hmac(signing_key);
    CipherCtx cipher = aes_cbc(encryption_key, iv, true, true);
    Base64Writer<Sink> text(sink);
    hmac.update(header, kHeaderSize);
    text.put(header, kHeaderSize);

    // EncryptUpdate can emit up to one block more than it is given, because it completes a partial
    // block held back from the previous call.
    std::vector<unsigned char> encrypted(kChunk + kBlock);
    while (true) {
        const Bytes plain = source.next(kChunk);
        if (plain.empty()) break;
        int n = 0;
        if (EVP_EncryptUpdate(cipher.get(), encrypted.data(), &n, plain.data(), int(plain.size())) != 1) {
            crypto_failure();
        }
        hmac.update(encrypted.data(), std::size_t(n));
        text.put(encrypted.data(), std::size_t(n));
    }
    int n = 0;
    // With padding on, Final emits the last block with its PKCS#7 bytes, which the MAC also
    // covers.
    if (EVP_EncryptFinal_ex(cipher.get(), encrypted.data(), &n) != 1) crypto_failure();
    hmac.update(encrypted.data(), std::size_t(n));
    text.put(encrypted.data(), std::size_t(n));
    const auto mac = hmac.final();
    text.put(mac.data(), mac.size());
    // The writer's padded group must go out before MemorySink::finish trims the buffer to the
    // committed length.
    text.finish();
    sink.finish();
}

// First half of decryption: decodes the whole token text into memory and checks its structure and
// MAC. Returns the raw token; throws InvalidToken.
template <class Source>
QByteArray decode_and_verify(const std::array<unsigned char, 16>& signing_key, Source& source) {
    QByteArray raw;
    // Estimates the decoded size from the remaining text length (3 bytes for every 4 characters).
    raw.reserve(qsizetype(source.size_hint() / 4 * 3));
    Hmac hmac(signing_key);
    std::size_t decoded = 0;
    std::size_t authenticated = 0;
    // Grows raw and returns a pointer at `decoded`; a fresh pointer is taken after each resize
    // because the buffer may move.
    auto append = [&](std::size_t count) {
        raw.resize(qsizetype(decoded + count));
        return bytes_of(raw.data()) + decoded;
    };
    // The last group of four of each piece waits until the next piece shows whether it ends the
    // token (and so may carry padding).
    char pending[4];
    bool has_pending = false;
    while (true) {
        const Bytes piece = source.next(kTextChunk);
        if (piece.empty()) break;
        // Only the final piece can be short; a token's length is a multiple of four.
        if (piece.size() % 4 != 0) throw InvalidToken();
        const std::size_t groups = piece.size() / 4;
        const char* text = reinterpret_cast<const char*>(piece.data());
        // Room for this piece's groups except its last, plus the group held back from the previous
        // piece. Example: a full 262144-character first piece writes 65535 × 3 bytes and holds
        // back 1 group.
        unsigned char* out = append((groups - 1 + (has_pending ? 1 : 0)) * 3);
        if (has_pending) {
            // A held-back group turned out not to be the last one, so it must carry no '='.
            if (!base64::decode_quads(pending, 1, out, Base64Alphabet::UrlSafe)) throw InvalidToken();
            out += 3;
        }
        if (!base64::decode_quads(text, groups - 1, out, Base64Alphabet::UrlSafe)) throw InvalidToken();
        decoded = std::size_t(raw.size());
        std::memcpy(pending, text + piece.size() - 4, 4);
        has_pending = true;
        // Everything but the last 32 bytes so far lies before the MAC.
        if (decoded > authenticated + kMacSize) {
            hmac.update(bytes_of(raw.constData()) + authenticated, decoded - kMacSize - authenticated);
            authenticated = decoded - kMacSize;
        }
    }
    // Empty input is no token.
    if (!has_pending) throw InvalidToken();
    unsigned char tail[3];
    const int last = base64::decode_final_quad(pending, tail, Base64Alphabet::UrlSafe);
    if (last < 0) throw InvalidToken();
    std::memcpy(append(std::size_t(last)), tail, std::size_t(last));
    decoded = std::size_t(raw.size());
    // The token needs at least 73 raw bytes (25 + 16 + 32), a ciphertext that is a whole number of
    // 16-byte blocks, and the right version byte.
    if (decoded < kMinRawSize || (decoded - kHeaderSize - kMacSize) % kBlock != 0 ||
        bytes_of(raw.constData())[0] != kVersion) {
        throw InvalidToken();
    }
    // Feeds the bytes that are still unhashed, up to the start of the MAC.
    hmac.update(bytes_of(raw.constData()) + authenticated, decoded - kMacSize - authenticated);
    const auto mac = hmac.final();
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    if (CRYPTO_memcmp(mac.data(), raw.constData() + decoded - kMacSize, kMacSize) != 0) throw InvalidToken();
    return raw;
}

// Second half: decrypts the verified token in place, piece by piece, and hands the plain bytes to
// `deliver(pointer, count, offset)`. The padding is checked first so that a bad one emits nothing.
template <class Deliver>
std::size_t decrypt_verified(const std::array<unsigned char, 16>& encryption_key, QByteArray& raw,
                             Deliver&& deliver) {
    unsigned char* const token = bytes_of(raw.data());
    // The IV follows the version byte and the 8 timestamp bytes.
    const unsigned char* const iv = token + 9;
    unsigned char* const ciphertext = token + kHeaderSize;
    const std::size_t size = std::size_t(raw.size()) - kHeaderSize - kMacSize;

    unsigned char last[kBlock];
    {
        // In CBC a single block decrypts with the ciphertext block before it as its IV, or with
        // the token's IV when there is only one block. This lets the padding be checked before any
        // plain byte is delivered.
        const unsigned char* chain = size > kBlock ? ciphertext + size - 2 * kBlock : iv;
        CipherCtx one = aes_cbc(encryption_key, chain, false, false);
        int n = 0;
        if (EVP_DecryptUpdate(one.get(), last, &n, ciphertext + size - kBlock, int(kBlock)) != 1)
            crypto_failure();
    }
    // PKCS#7 padding: the last byte n lies in 1..16 and the last n bytes all equal n. Example: 20
    // plain bytes make 32 ciphertext bytes with pad 12.
    const unsigned pad = last[kBlock - 1];
    bool bad = pad < 1 || pad > kBlock;
    for (unsigned i = 0; !bad && i < pad; ++i)
        bad = last[kBlock - 1 - i] != pad;
    // Wipes the decrypted block, which holds plain bytes.
    OPENSSL_cleanse(last, sizeof last);
    if (bad) throw InvalidToken();
    const std::size_t plain_size = size - pad;

    CipherCtx cipher = aes_cbc(encryption_key, iv, false, false);
    for (std::size_t offset = 0; offset < size; offset += kChunk) {
        const std::size_t n = std::min(kChunk, size - offset);
        int out = 0;
        // Decrypts in place. With padding off, each call returns as many bytes as it is given,
        // because every chunk is a multiple of 16.
        if (EVP_DecryptUpdate(cipher.get(), ciphertext + offset, &out, ciphertext + offset, int(n)) != 1) {
            crypto_failure();
        }
        // Trims the padding from the delivered bytes. Example: size 32, plain_size 20, offset 0
        // and n = 32 give usable = 20.
        const std::size_t usable = std::min(n, plain_size - std::min(plain_size, offset));
        if (usable > 0) deliver(ciphertext + offset, usable, offset);
    }
    return plain_size;
}

}  // namespace

// The first 16 bytes sign and the last 16 encrypt.
Fernet::Fernet(QByteArrayView key) {
    if (key.size() != kKeySize) throw AppError(kKeyError);
    std::memcpy(signing_key_.data(), key.data(), 16);
    std::memcpy(encryption_key_.data(), key.data() + 16, 16);
}

Fernet Fernet::from_key_text(QByteArrayView text) {
    std::optional<QByteArray> key = base64_decode(text, Base64Alphabet::UrlSafe);
    if (!key) throw AppError(kKeyError);
    Fernet fernet(*key);
    // The decoded key copy is wiped once its halves are copied into the object.
    OPENSSL_cleanse(key->data(), std::size_t(key->size()));
    return fernet;
}

Fernet::~Fernet() {
    OPENSSL_cleanse(signing_key_.data(), signing_key_.size());
    OPENSSL_cleanse(encryption_key_.data(), encryption_key_.size());
}

QByteArray Fernet::encrypt(QByteArrayView plain) const {
    const auto timestamp = quint64(Clock::current().now().toSecsSinceEpoch());
    // Every token gets a new random IV and the current time.
    return encrypt_at(plain, timestamp, secure_random_bytes(int(kBlock)));
}

QByteArray Fernet::encrypt_at(QByteArrayView plain, quint64 timestamp, QByteArrayView iv) const {
    if (iv.size() != qsizetype(kBlock)) throw std::invalid_argument("a Fernet IV has 16 bytes");
    QByteArray out;
    // The exact token size, plus the few characters the writer asks for beyond it while it works,
    // so the buffer never moves.
    const std::size_t raw = kHeaderSize + (std::size_t(plain.size()) / kBlock + 1) * kBlock + kMacSize;
    out.reserve(qsizetype(base64::encoded_size(raw) + 8));
    MemorySource source(plain);
    MemorySink sink(out);
    encrypt_impl(signing_key_, encryption_key_, timestamp, bytes_of(iv.data()), source, sink);
    return out;
}

QByteArray Fernet::decrypt(QByteArrayView token) const {
    MemorySource source(token);
    // The whole token is decoded and its MAC checked before anything is decrypted.
    QByteArray raw = decode_and_verify(signing_key_, source);
    // The plain bytes move to the front of the same buffer as they are decrypted.
    char* const front = raw.data();
    // Source and destination overlap in the same buffer, so memmove is used. Each plain byte moves
    // 25 bytes toward the front, past the header.
    const std::size_t size = decrypt_verified(
        encryption_key_, raw, [front](const unsigned char* p, std::size_t n, std::size_t offset) {
            std::memmove(front + offset, p, n);
        });
    raw.truncate(qsizetype(size));
    return raw;
}

void Fernet::encrypt_stream(QIODevice& in, QIODevice& out) const {
    const auto timestamp = quint64(Clock::current().now().toSecsSinceEpoch());
    // Each stream gets its own random IV.
    const QByteArray iv = secure_random_bytes(int(kBlock));
    DeviceSource source(in);
    DeviceSink sink(out);
    encrypt_impl(signing_key_, encryption_key_, timestamp, bytes_of(iv.constData()), source, sink);
}

// Reads the whole device and checks only the structure and MAC; nothing is decrypted.
bool Fernet::verifies_stream(QIODevice& in) const {
    DeviceSource source(in);
    try {
        decode_and_verify(signing_key_, source);
        return true;
    } catch (const InvalidToken&) {
        return false;
    }
}

void Fernet::decrypt_stream(QIODevice& in, QIODevice& out) const {
    DeviceSource source(in);
    // The input is read in pieces, but the whole decoded token is held in memory; the output goes
    // to the device chunk by chunk.
    QByteArray raw = decode_and_verify(signing_key_, source);
    DeviceSink sink(out);
    decrypt_verified(encryption_key_, raw, [&sink](const unsigned char* p, std::size_t n, std::size_t) {
        sink.write(reinterpret_cast<const char*>(p), n);
    });
    // raw now holds plain bytes decrypted in place, so it is wiped before it is freed.
    OPENSSL_cleanse(raw.data(), std::size_t(raw.size()));
}

}  // namespace kelvora
