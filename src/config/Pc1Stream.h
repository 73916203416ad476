#pragma once
// One PC1 (128-bit key) keystream used as a byte stream cipher. The key array
// is set up once from the key text; the registers start at zero. Every byte
// enciphered or deciphered then evolves the key with the plain byte, so a
// stream must be fed its buffers in order, and one stream object serves either
// enciphering or deciphering, never both.
//
// Never fails; not thread-safe (one stream per thread).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bw {

class Pc1Stream {
public:
    // An empty key text stands for the built-in default key text.
    explicit Pc1Stream(std::string_view keyText);

    void Encrypt(uint8_t* data, size_t length);
    void Decrypt(uint8_t* data, size_t length);

private:
    // The keystream word of the next byte (the published "assemble" step).
    uint16_t NextWord();
    void MixKey(uint8_t plain);

    // The sixteen key bytes as eight (high << 8 | low) pairs.
    std::array<uint16_t, 8> pairs_{};
    uint16_t si_ = 0;
    uint16_t x1a2_ = 0;
};

}  // namespace bw
