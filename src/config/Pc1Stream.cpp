#include "config/Pc1Stream.h"

#include <cstring>

#include "config/CipherKeys.h"

namespace bw {

namespace {

constexpr uint32_t kMulA = 0x4E35;
constexpr uint32_t kMulB = 0x015A;

// Key bytes enter the key words as signed 8-bit values, as the published code
// (written for a signed char key array) does.
uint16_t KeyWord(uint8_t high, uint8_t low) {
    int value = static_cast<int8_t>(high) * 256 + static_cast<int8_t>(low);
    return static_cast<uint16_t>(value);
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
    for (size_t i = 0; i < key_.size(); ++i)
        key_[i] = cipher_keys::kBaseKey[i] ^ x;
}

uint16_t Pc1Stream::NextWord() {
    // Straight-line rounds (no data-dependent branches) so that the compiler
    // unrolls them: the settings and the chip database are deciphered at every
    // start, and this loop is most of that cost.
    uint16_t word = 0;
    uint16_t inter = 0;
    uint16_t si = si_;
    uint16_t x1a2 = x1a2_;
    for (uint32_t j = 0; j < 8; ++j) {
        // Word j chains on word j-1 as the previous round left it (word 0
        // starts from zero, so it is the key word itself).
        word = static_cast<uint16_t>(word ^ KeyWord(key_[2 * j], key_[2 * j + 1]));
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
    // All sixteen key bytes take the plain byte: two 64-bit XORs.
    const uint64_t spread = 0x0101010101010101ull * plain;
    uint64_t half[2];
    std::memcpy(half, key_.data(), sizeof half);
    half[0] ^= spread;
    half[1] ^= spread;
    std::memcpy(key_.data(), half, sizeof half);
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
