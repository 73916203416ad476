#include "config/Pc1Stream.h"

#include <cstring>

#include "config/CipherKeys.h"

namespace bw {

namespace {

constexpr uint32_t kMulA = 0x4E35;
constexpr uint32_t kMulB = 0x015A;

// Key bytes enter the key words as signed 8-bit values, as the published code
// (written for a signed char key array) does: high * 256 + low with both
// signed is, modulo 2^16, the unsigned pair less 256 when the low byte's sign
// bit is set. The high byte's sign drops out of the 16 bits.
uint16_t KeyWord(uint16_t pair) {
    return static_cast<uint16_t>(pair - ((pair & 0x80u) << 1));
}

// Products are formed in 32 bits and cut to 16, never in promoted signed int.
uint16_t Mul16(uint32_t a, uint32_t b) {
    return static_cast<uint16_t>(a * b);
}

}  // namespace

Pc1Stream::Pc1Stream(std::string_view keyText) {
    if (keyText.empty())
        keyText = cipher_keys::kDefaultKeyText;
    uint8_t x = 0;
    for (char c : keyText)
        x ^= static_cast<uint8_t>(c);
    for (size_t j = 0; j < pairs_.size(); ++j)
        pairs_[j] = static_cast<uint16_t>(((cipher_keys::kBaseKey[2 * j] ^ x) << 8) |
                                          (cipher_keys::kBaseKey[2 * j + 1] ^ x));
}

uint16_t Pc1Stream::NextWord() {
    // Straight-line rounds (no data-dependent branches, no loop counter) over
    // key words formed all at once: the settings and the chip database are
    // deciphered at every start, and this is most of that cost.
    std::array<uint16_t, 8> keyWords;
    for (size_t j = 0; j < keyWords.size(); ++j)
        keyWords[j] = KeyWord(pairs_[j]);
    uint16_t word = 0;
    uint16_t inter = 0;
    uint16_t si = si_;
    uint16_t x1a2 = x1a2_;
#pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; ++j) {
        // Word j chains on word j-1 as the previous round left it (word 0
        // starts from zero, so it is the key word itself).
        word = static_cast<uint16_t>(word ^ keyWords[j]);
        const uint16_t dx = static_cast<uint16_t>(x1a2 + j);
        const uint16_t siOld = si;
        si = Mul16(word, kMulB);
        x1a2 = static_cast<uint16_t>(siOld + Mul16(dx, kMulA) + si);
        word = static_cast<uint16_t>(Mul16(word, kMulA) + 1);
        inter ^= static_cast<uint16_t>(word ^ x1a2);
    }
    si_ = si;
    x1a2_ = x1a2;
    return inter;
}

void Pc1Stream::MixKey(uint8_t plain) {
    // All sixteen key bytes take the plain byte: two 64-bit XORs. The same
    // byte goes into every lane, so the order of bytes in a pair is no matter.
    const uint64_t spread = 0x0101010101010101ull * plain;
    uint64_t half[2];
    std::memcpy(half, pairs_.data(), sizeof half);
    half[0] ^= spread;
    half[1] ^= spread;
    std::memcpy(pairs_.data(), half, sizeof half);
}

void Pc1Stream::Encrypt(uint8_t* data, size_t length) {
    for (size_t n = 0; n < length; ++n) {
        uint16_t inter = NextWord();
        uint8_t plain = data[n];
        MixKey(plain);
        data[n] = static_cast<uint8_t>(plain ^ (inter >> 8) ^ (inter & 0xFF));
    }
}

void Pc1Stream::Decrypt(uint8_t* data, size_t length) {
    for (size_t n = 0; n < length; ++n) {
        uint16_t inter = NextWord();
        uint8_t plain = static_cast<uint8_t>(data[n] ^ (inter >> 8) ^ (inter & 0xFF));
        MixKey(plain);
        data[n] = plain;
    }
}

}  // namespace bw
