#pragma once
// The built-in secrets of the file cipher, kept in this one place. Changing any
// of them makes every file enciphered before the change unreadable (the
// station's settings file, its chip database and export components), so they
// are fixed for the life of a deployment; the known-answer test of the cipher
// pins them.
#include <array>
#include <cstdint>

namespace bw::cipher_keys {

// Base key B: the key array is B with every byte XORed with the XOR of all
// bytes of the password.
inline constexpr std::array<uint8_t, 16> kBaseKey = {
    0x1C, 0x33, 0x43, 0x07, 0xFF, 0x76, 0xD9, 0x24, 0xE0, 0xA8, 0x82, 0x5A, 0x44, 0x0D, 0xDA, 0x85};

// Key text used in place of an empty password.
inline constexpr const char* kDefaultKeyText = "Burnwright/default-key/7Hq2";

// Key text of the container's header: its records, the stored file name and the
// stored passwords. Its own constant (not the default key text) so that a body
// enciphered with the empty password does not share a keystream with the header.
inline constexpr const char* kHeaderKeyText = "Burnwright/header-key/Xv9d";

}  // namespace bw::cipher_keys
