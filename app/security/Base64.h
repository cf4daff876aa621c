#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>

namespace kelvora {

// Base64 with "=" padding in both alphabets. Decoding is strict: only the alphabet's 64
// characters, a length that is a multiple of four and "=" only as the final padding; anything
// else is rejected rather than skipped, so two different texts never pass for one value.
enum class Base64Alphabet { Standard, UrlSafe };

QByteArray base64_encode(QByteArrayView bytes, Base64Alphabet alphabet = Base64Alphabet::Standard);
std::optional<QByteArray> base64_decode(QByteArrayView text,
                                        Base64Alphabet alphabet = Base64Alphabet::Standard);

namespace base64 {

// Block primitives for streaming callers.

// Characters needed for n bytes, padding included.
constexpr std::size_t encoded_size(std::size_t n) {
    return (n + 2) / 3 * 4;
}

// Encodes n bytes (the final piece of a stream, or any multiple of three) into
// encoded_size(n) characters; returns that count.
std::size_t encode(const unsigned char* in, std::size_t n, char* out, Base64Alphabet alphabet);

// Decodes `quads` groups of four characters without padding. Returns false on any character
// outside the alphabet ("=" included).
bool decode_quads(const char* in, std::size_t quads, unsigned char* out, Base64Alphabet alphabet);

// Decodes the last group of four characters of a text, which may end in "=" or "==". Returns the
// number of bytes written (1 to 3), or -1 when the group is not valid.
int decode_final_quad(const char* in, unsigned char* out, Base64Alphabet alphabet);

}  // namespace base64
}  // namespace kelvora
