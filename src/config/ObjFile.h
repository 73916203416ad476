#pragma once
// The object file (".obj") format in one place: building a file and taking one
// apart. Every producer (the `mkobj` tool, the ICE library stand-in, tests) and
// every reader (the object header reader of the ICP page, the serial-number
// address rule, `LoadObjFile`) goes through these functions, so the layout
// cannot drift between them. docs/object-file.md describes the layout.
//
// File = 256-byte header, image, 30-byte trailer, 2-byte trailer check,
// 2-byte file check; every multi-byte value little-endian.
//
// Error contract: nothing here throws on bad input. Build returns an empty
// vector (never a valid object file) and parse/read return false; in both
// cases a one-line reason goes to `reason` when one is passed. The functions
// keep no state and may be called from any number of threads at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bw {

inline constexpr size_t kObjHeaderLength = 256;
inline constexpr size_t kObjTrailerLength = 30;
// Trailer, trailer check and file check: the bytes that follow the image.
inline constexpr size_t kObjTailLength = kObjTrailerLength + 2 + 2;  // 0x22
inline constexpr size_t kObjMinimumFileLength = kObjHeaderLength + kObjTailLength;

// Header offsets.
inline constexpr size_t kObjMagicOffset = 0;         // "QZ"
inline constexpr size_t kObjBlanksOffset = 2;        // "  "
inline constexpr size_t kObjHeaderLengthOffset = 4;  // u32, 256
inline constexpr size_t kObjMakerOffset = 12;        // maker text, blank-padded
inline constexpr size_t kObjMakerLength = 24;
inline constexpr size_t kObjTypeFormatOffset = 168;   // u32
inline constexpr size_t kObjTypeVariantOffset = 172;  // u32
inline constexpr size_t kObjTypeKindOffset = 176;     // u32
inline constexpr size_t kObjImageLengthOffset = 192;  // u32, image length + 30
inline constexpr size_t kObjBodyNameOffset = 196;     // 16 bytes, NUL-padded
inline constexpr size_t kObjBodyNameLength = 16;

// Trailer offsets (from the start of the trailer).
inline constexpr size_t kObjTrailerWordOffset = 0;    // u32 W, serial page in bits 16..22
inline constexpr size_t kObjTrailerConfigOffset = 4;  // u32 configuration word

inline constexpr const char* kObjMakerText = "Korvane Technology Corp.";

// Reading whole object files stops here: no flash image of the ICP family
// comes near it, and a larger file is refused instead of filling memory.
inline constexpr uint64_t kObjMaximumFileLength = 64ull * 1024 * 1024;

// The three type words at header offsets 168, 172 and 176.
struct ObjTypeFields {
    uint32_t Format = 0;
    uint32_t Variant = 0;
    uint32_t Kind = 0;
    bool operator==(const ObjTypeFields&) const = default;
};

// The type words a producer writes for an object of the serial-number type.
inline constexpr ObjTypeFields kSerialNumberObjType{0x1100, 0x08110000, 0x3000};

// True when the type words mark the serial-number object type: Format 0x1100;
// Variant with (v AND 0x0FFF0000) 0x08110000 or 0x08120000, or (v AND
// 0x0FFFF000) 0x0816C000; Kind 0x3000, 0x3002 or 0x3004 (the odd kinds belong
// to a sister type that carries no serial-number page).
bool IsSerialNumberObjType(const ObjTypeFields& fields);

// The flash page (0..127) that a trailer word W names: bits 16 to 22.
inline uint32_t SerialPageOfTrailerWord(uint32_t w) {
    return (w >> 16) & 0x7F;
}

// What a producer puts into an object file.
struct ObjFileSpec {
    // Chip item name plus optional package suffix ("U812K334_LQFP48"); at most
    // 16 bytes, no NUL.
    std::string BodyName;
    std::vector<uint8_t> Image;
    uint32_t ConfigWord = 0xFFFFFFFF;
    // Flash page of the serial number (0..127), written into bits 16..22 of W.
    std::optional<uint32_t> SerialPage;
    // Writes kSerialNumberObjType into the header's type words; otherwise
    // `TypeFields` is written as given (all zero by default).
    bool SerialType = false;
    ObjTypeFields TypeFields;
};

// The header fields that the readers use.
struct ObjHeader {
    uint32_t HeaderLength = 0;
    uint32_t ImageLengthField = 0;  // value at 192: image length + 30
    uint32_t ImageLength = 0;       // ImageLengthField - 30
    std::string BodyName;           // up to the first NUL, at most 16 bytes
    ObjTypeFields TypeFields;
};

// A whole object file taken apart.
struct ParsedObj {
    ObjHeader Header;
    std::vector<uint8_t> Image;
    std::array<uint8_t, kObjTrailerLength> Trailer{};
    uint32_t TrailerWord = 0;  // W
    uint32_t ConfigWord = 0;
    uint16_t TrailerCheck = 0;
    uint16_t FileCheck = 0;

    bool IsSerialNumberType() const { return IsSerialNumberObjType(Header.TypeFields); }
    uint32_t SerialPage() const { return SerialPageOfTrailerWord(TrailerWord); }
};

// Builds a complete object file. Refuses (empty result) a body name longer
// than 16 bytes or holding a NUL, a serial page above 127, and an image too
// large for the 32-bit length field.
std::vector<uint8_t> BuildObjectFile(const ObjFileSpec& spec, std::string* reason = nullptr);

// Checks and reads the 256-byte header at the start of `bytes`: at least 256
// bytes, "QZ" at 0, header length 256, and an image length field of at least
// 30 (a smaller value cannot describe a trailer). False, with a reason, when a
// test fails; `out` is then unspecified.
bool ParseObjectHeader(std::span<const uint8_t> bytes, ObjHeader& out,
                       std::string* reason = nullptr);

// Checks and takes apart a whole object file: the header tests, a file length
// of exactly 256 + image length + 34, the trailer check and the file check.
bool ParseObjectFile(std::span<const uint8_t> bytes, ParsedObj& out, std::string* reason = nullptr);

// Reads the file at `path` (at most kObjMaximumFileLength bytes) and parses it
// with ParseObjectFile. False, with a reason, when the file cannot be read or
// is refused.
bool ReadObjectFile(const std::string& path, ParsedObj& out, std::string* reason = nullptr);

// Recomputes the trailer check and the file check of a file laid out as an
// object file (for producers that patch a header or trailer field). False and
// nothing changed when the file is shorter than 290 bytes or its image length
// field does not match its length.
bool SealObjectFile(std::vector<uint8_t>& bytes);

// 16-bit byte sum (mod 0x10000), the check value of the format.
uint16_t ObjByteSum(std::span<const uint8_t> bytes, uint32_t start = 0);

}  // namespace bw
