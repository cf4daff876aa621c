/*
 * Encodes Base64 and decodes it strictly, using lookup tables built at compile time for each
 * alphabet. make_tables turns the alphabet into a 4096-entry table of character pairs, each pair
 * covering 12 bits. It also builds four 256-entry decode rows, which hold each character's 6-bit
 * value already shifted into its place in a 24-bit group. encode and decode_quads work on whole
 * groups, and decode_final_quad handles the padded last group. base64_encode and base64_decode
 * apply these primitives to whole buffers.
 */
#include "security/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kelvora {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Encoding looks up two characters per 12 bits; decoding ORs four pre-shifted values, any of
// which sets bit 24 or above when its character is outside the alphabet. Both keep whole-file
// tokens near memory speed.
struct Tables {
    // Indexed by a 12-bit value, that is, two 6-bit digits.
    std::array<std::uint16_t, 4096> pairs{};
    std::array<std::array<std::uint32_t, 256>, 4> decode{};
};

// Lies entirely above the 24 bits a valid group can use, so once OR-ed in it survives every later
// OR and marks the group.
constexpr std::uint32_t kBad = 0xFF000000u;

constexpr Tables make_tables(const char* alphabet) {
    Tables t;
    for (int i = 0; i < 4096; ++i) {
        // First character in the low byte; put_pair writes it first.
        const auto hi = static_cast<unsigned char>(alphabet[i >> 6]);
        const auto lo = static_cast<unsigned char>(alphabet[i & 63]);
        // Example: i = 131 is digits 2 and 3, so the entry holds 'C' in the low byte and 'D' in
        // the high byte.
        t.pairs[std::size_t(i)] = std::uint16_t(hi | (lo << 8));
    }
    // Filling first leaves every byte outside the alphabet, '=' included, decoding to kBad.
    for (auto& row : t.decode)
        row.fill(kBad);
    for (int v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(alphabet[v]);
        // The four rows differ only in shift, so decoding a group is four lookups and three ORs
        // with no branches.
        t.decode[0][c] = std::uint32_t(v) << 18;
        t.decode[1][c] = std::uint32_t(v) << 12;
        t.decode[2][c] = std::uint32_t(v) << 6;
        t.decode[3][c] = std::uint32_t(v);
    }
    return t;
}

constexpr Tables kStandardTables = make_tables(kStandard);
constexpr Tables kUrlSafeTables = make_tables(kUrlSafe);

const Tables& tables(Base64Alphabet alphabet) {
    return alphabet == Base64Alphabet::Standard ? kStandardTables : kUrlSafeTables;
}

inline void put_pair(char* out, std::uint16_t pair) {
    out[0] = char(pair & 0xFF);
    out[1] = char(pair >> 8);
}

}  // namespace

namespace base64 {

std::size_t encode(const unsigned char* in, std::size_t n, char* out, Base64Alphabet alphabet) {
    const Tables& t = tables(alphabet);
    char* const start = out;
    std::size_t i = 0;
    // Three bytes make 24 bits, which two 12-bit lookups turn into four characters.
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        put_pair(out, t.pairs[v >> 12]);
        put_pair(out + 2, t.pairs[v & 0xFFF]);
        out += 4;
    }
    // One or two leftover bytes are zero-filled. With one byte, v >> 12 holds its 8 bits plus 4
    // zero bits, giving two characters and "==". With two bytes, the second pair's last character
    // is overwritten by a single '='.
    if (const std::size_t rest = n - i; rest > 0) {
        const std::uint32_t v =
            (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0u);
        put_pair(out, t.pairs[v >> 12]);
        if (rest == 2) {
            put_pair(out + 2, t.pairs[v & 0xFFF]);
            out[3] = '=';
        } else {
            out[2] = '=';
            out[3] = '=';
        }
        out += 4;
    }
    return std::size_t(out - start);
}

bool decode_quads(const char* in, std::size_t quads, unsigned char* out, Base64Alphabet alphabet) {
    const auto& d = tables(alphabet).decode;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    // Errors are only collected in the loop and tested once at the end; output bytes are written
    // even for a bad group and are then discarded by the caller.
    std::uint32_t errors = 0;
    for (std::size_t q = 0; q < quads; ++q) {
        const std::uint32_t v = d[0][p[0]] | d[1][p[1]] | d[2][p[2]] | d[3][p[3]];
        errors |= v;
        out[0] = static_cast<unsigned char>(v >> 16);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v);
        p += 4;
        out += 3;
    }
    return (errors & kBad) == 0;
}

int decode_final_quad(const char* in, unsigned char* out, Base64Alphabet alphabet) {
    const auto& d = tables(alphabet).decode;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    // A '=' in the first two positions hits kBad below, so "==" is accepted only in the last two
    // places.
    if (p[2] == '=' && p[3] == '=') {
        const std::uint32_t v = d[0][p[0]] | d[1][p[1]];
        if (v & kBad) return -1;
        out[0] = static_cast<unsigned char>(v >> 16);
        return 1;
    }
    // A '=' in third place without one in fourth reaches decode_quads, where '=' maps to kBad and
    // the group is rejected.
    if (p[3] == '=') {
        const std::uint32_t v = d[0][p[0]] | d[1][p[1]] | d[2][p[2]];
        if (v & kBad) return -1;
        out[0] = static_cast<unsigned char>(v >> 16);
        out[1] = static_cast<unsigned char>(v >> 8);
        return 2;
    }
    return decode_quads(in, 1, out, alphabet) ? 3 : -1;
}

}  // namespace base64

QByteArray base64_encode(QByteArrayView bytes, Base64Alphabet alphabet) {
    // encode fills exactly encoded_size characters, so the uninitialised buffer is fully written.
    QByteArray out(qsizetype(base64::encoded_size(std::size_t(bytes.size()))), Qt::Uninitialized);
    base64::encode(reinterpret_cast<const unsigned char*>(bytes.data()), std::size_t(bytes.size()),
                   out.data(), alphabet);
    return out;
}

std::optional<QByteArray> base64_decode(QByteArrayView text, Base64Alphabet alphabet) {
    const auto size = std::size_t(text.size());
    // A length that is not a multiple of four is rejected before anything is decoded; empty text
    // decodes to an empty array.
    if (size % 4 != 0) return std::nullopt;
    if (size == 0) return QByteArray();
    const std::size_t quads = size / 4;
    QByteArray out(qsizetype(quads * 3), Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // Every group except the last is decoded without padding, so a '=' anywhere earlier fails.
    if (!base64::decode_quads(text.data(), quads - 1, o, alphabet)) return std::nullopt;
    const int last = base64::decode_final_quad(text.data() + size - 4, o + (quads - 1) * 3, alphabet);
    if (last < 0) return std::nullopt;
    // Example: an 8-character text ending in "==" fills 6 bytes, which are trimmed to 3 + 1 = 4.
    out.truncate(qsizetype((quads - 1) * 3 + std::size_t(last)));
    return out;
}

}  // namespace kelvora
