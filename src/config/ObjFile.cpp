/*
 * Builds, checks and reads "QZ" object files: a header of fixed length, the image, a trailer, then
 * two 16-bit checks. BuildObjectFile lays out header and trailer from an ObjFileSpec and calls
 * SealObjectFile last, because both checks cover bytes written before them. ParseObjectFile
 * validates the header through ParseObjectHeader, demands the exact length the header implies, and
 * recomputes both sums. ReadObjectFile reads a file under a length cap and hands the bytes to
 * ParseObjectFile. Failures return false or an empty vector, and store a text when `reason` is not
 * null.
 */
#include "config/ObjFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

void SetReason(std::string* reason, std::string text) {
    if (reason)
        *reason = std::move(text);
}

// Every unused header byte and every reserved trailer byte.
constexpr uint8_t kReservedHeaderByte = 0x00;
constexpr uint8_t kReservedTrailerByte = 0xFF;
// W without a serial page: all bits set, as a blank flash word reads.
constexpr uint32_t kBlankTrailerWord = 0xFFFFFFFF;

// Deleter for unique_ptr, so the file is closed on every return from ReadObjectFile.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

}  // namespace

// Format must match exactly. Variant must match one of three patterns under masks that ignore its
// top four bits and its low sixteen (low twelve for the third). Kind must be one of three values.
// Both the Variant and the Kind test must pass.
bool IsSerialNumberObjType(const ObjTypeFields& f) {
    if (f.Format != 0x1100)
        return false;
    const bool variant = (f.Variant & 0x0FFF0000) == 0x08110000 ||
                         (f.Variant & 0x0FFF0000) == 0x08120000 ||
                         (f.Variant & 0x0FFFF000) == 0x0816C000;
    const bool kind = f.Kind == 0x3000 || f.Kind == 0x3002 || f.Kind == 0x3004;
    return variant && kind;
}

// Adds each byte to `start` and keeps the low 16 bits; a wrap of the 32-bit sum leaves those bits
// unchanged. Passing one sum as the start of the next equals summing both ranges together. For
// example, bytes FF FF 03 from 0 give 0x0201.
uint16_t ObjByteSum(std::span<const uint8_t> bytes, uint32_t start) {
    uint32_t sum = start;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint16_t>(sum & 0xFFFF);
}

std::vector<uint8_t> BuildObjectFile(const ObjFileSpec& spec, std::string* reason) {
    if (spec.BodyName.size() > kObjBodyNameLength) {
        SetReason(reason, StrFormat("body name \"%s\" is longer than %zu bytes",
                                    spec.BodyName.c_str(), kObjBodyNameLength));
        return {};
    }
    if (spec.BodyName.find('\0') != std::string::npos) {
        SetReason(reason, "body name holds a NUL byte");
        return {};
    }
    // The page is stored in seven bits of the trailer word, so 127 is the highest.
    if (spec.SerialPage && *spec.SerialPage > 0x7F) {
        SetReason(reason, StrFormat("serial page %u is above 127", *spec.SerialPage));
        return {};
    }
    // The first bound keeps image plus trailer inside the 32-bit image length field. The second
    // keeps the image within the room the largest file length leaves above an empty file.
    if (spec.Image.size() > 0xFFFFFFFFull - kObjTrailerLength ||
        spec.Image.size() > kObjMaximumFileLength - kObjMinimumFileLength) {
        SetReason(reason, StrFormat("image of %zu bytes is too large for an object file",
                                    spec.Image.size()));
        return {};
    }

    const size_t imageLength = spec.Image.size();
    // Every byte starts as 0x00, so unused header bytes and the rest of the body name field are
    // zero. A name of exactly kObjBodyNameLength bytes gets no terminator, which ParseObjectHeader
    // handles through strnlen.
    std::vector<uint8_t> out(kObjHeaderLength + imageLength + kObjTailLength, kReservedHeaderByte);
    uint8_t* h = out.data();
    h[kObjMagicOffset] = 'Q';
    h[kObjMagicOffset + 1] = 'Z';
    h[kObjBlanksOffset] = ' ';
    h[kObjBlanksOffset + 1] = ' ';
    StoreLE32(h + kObjHeaderLengthOffset, static_cast<uint32_t>(kObjHeaderLength));
    // The maker field is blanked, then the text is copied over it, cut to the field length.
    std::memset(h + kObjMakerOffset, ' ', kObjMakerLength);
    std::memcpy(h + kObjMakerOffset, kObjMakerText,
                std::min(std::strlen(kObjMakerText), kObjMakerLength));
    const ObjTypeFields type = spec.SerialType ? kSerialNumberObjType : spec.TypeFields;
    StoreLE32(h + kObjTypeFormatOffset, type.Format);
    StoreLE32(h + kObjTypeVariantOffset, type.Variant);
    StoreLE32(h + kObjTypeKindOffset, type.Kind);
    // The field counts the trailer as well as the image.
    StoreLE32(h + kObjImageLengthOffset, static_cast<uint32_t>(imageLength + kObjTrailerLength));
    std::memcpy(h + kObjBodyNameOffset, spec.BodyName.data(), spec.BodyName.size());

    if (imageLength > 0)
        std::memcpy(h + kObjHeaderLength, spec.Image.data(), imageLength);

    uint8_t* t = h + kObjHeaderLength + imageLength;
    // Reserved trailer bytes read 0xFF; only the trailer word and the config word are written over
    // them.
    std::memset(t, kReservedTrailerByte, kObjTrailerLength);
    uint32_t w = kBlankTrailerWord;
    if (spec.SerialPage)
        w = (w & ~(0x7Fu << 16)) | (*spec.SerialPage << 16);
    StoreLE32(t + kObjTrailerWordOffset, w);
    StoreLE32(t + kObjTrailerConfigOffset, spec.ConfigWord);

    SealObjectFile(out);
    return out;
}

bool ParseObjectHeader(std::span<const uint8_t> bytes, ObjHeader& out, std::string* reason) {
    if (bytes.size() < kObjHeaderLength) {
        SetReason(reason, StrFormat("file of %zu bytes is shorter than the %zu-byte header",
                                    bytes.size(), kObjHeaderLength));
        return false;
    }
    const uint8_t* h = bytes.data();
    if (h[kObjMagicOffset] != 'Q' || h[kObjMagicOffset + 1] != 'Z') {
        SetReason(reason, "header does not start with \"QZ\"");
        return false;
    }
    out.HeaderLength = LoadLE32(h + kObjHeaderLengthOffset);
    if (out.HeaderLength != kObjHeaderLength) {
        SetReason(reason,
                  StrFormat("header length %u is not %zu", out.HeaderLength, kObjHeaderLength));
        return false;
    }
    out.ImageLengthField = LoadLE32(h + kObjImageLengthOffset);
    if (out.ImageLengthField < kObjTrailerLength) {
        // The field counts the trailer too; a smaller value would wrap the
        // image length round to nearly 4 GiB.
        SetReason(reason, StrFormat("image length field %u is below the trailer length %zu",
                                    out.ImageLengthField, kObjTrailerLength));
        return false;
    }
    out.ImageLength = out.ImageLengthField - static_cast<uint32_t>(kObjTrailerLength);
    const char* name = reinterpret_cast<const char*>(h + kObjBodyNameOffset);
    // strnlen stops at the first NUL or at the field end, so a name filling the whole field is
    // read in full.
    out.BodyName.assign(name, strnlen(name, kObjBodyNameLength));
    out.TypeFields.Format = LoadLE32(h + kObjTypeFormatOffset);
    out.TypeFields.Variant = LoadLE32(h + kObjTypeVariantOffset);
    out.TypeFields.Kind = LoadLE32(h + kObjTypeKindOffset);
    return true;
}

bool ParseObjectFile(std::span<const uint8_t> bytes, ParsedObj& out, std::string* reason) {
    if (bytes.size() < kObjMinimumFileLength) {
        SetReason(reason, StrFormat("file of %zu bytes is shorter than the %zu bytes of an "
                                    "empty object file",
                                    bytes.size(), kObjMinimumFileLength));
        return false;
    }
    if (!ParseObjectHeader(bytes, out.Header, reason))
        return false;
    // Computed in 64 bits so a large image length cannot wrap. The file must match this length
    // exactly, neither shorter nor longer.
    const uint64_t expected = uint64_t{kObjHeaderLength} + out.Header.ImageLength + kObjTailLength;
    if (expected > bytes.size()) {
        SetReason(reason, StrFormat("image length %u reaches beyond the file of %zu bytes",
                                    out.Header.ImageLength, bytes.size()));
        return false;
    }
    if (expected < bytes.size()) {
        SetReason(reason, StrFormat("file of %zu bytes is longer than its image length %u "
                                    "allows (%llu bytes)",
                                    bytes.size(), out.Header.ImageLength,
                                    static_cast<unsigned long long>(expected)));
        return false;
    }

    const size_t imageLength = out.Header.ImageLength;
    auto image = bytes.subspan(kObjHeaderLength, imageLength);
    auto trailer = bytes.subspan(kObjHeaderLength + imageLength, kObjTrailerLength);
    // The checks follow the trailer: first the trailer check, then the file check two bytes later.
    const uint8_t* checks = trailer.data() + kObjTrailerLength;

    out.TrailerCheck = LoadLE16(checks);
    const uint16_t trailerSum = ObjByteSum(trailer, ObjByteSum(image));
    if (trailerSum != out.TrailerCheck) {
        SetReason(reason, StrFormat("trailer check 0x%04X does not match the image and trailer "
                                    "sum 0x%04X",
                                    out.TrailerCheck, trailerSum));
        return false;
    }
    out.FileCheck = LoadLE16(checks + 2);
    // Sums every byte of the file except its last two.
    const uint16_t fileSum = ObjByteSum(bytes.first(bytes.size() - 2));
    if (fileSum != out.FileCheck) {
        SetReason(reason, StrFormat("file check 0x%04X does not match the byte sum 0x%04X",
                                    out.FileCheck, fileSum));
        return false;
    }

    out.Image.assign(image.begin(), image.end());
    std::copy(trailer.begin(), trailer.end(), out.Trailer.begin());
    out.TrailerWord = LoadLE32(trailer.data() + kObjTrailerWordOffset);
    out.ConfigWord = LoadLE32(trailer.data() + kObjTrailerConfigOffset);
    return true;
}

bool ReadObjectFile(const std::string& path, ParsedObj& out, std::string* reason) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        SetReason(reason, StrFormat("%s is not a file", path.c_str()));
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        SetReason(reason, StrFormat("cannot open %s: %s", path.c_str(),
                                    platform::LastSystemErrorText().c_str()));
        return false;
    }
    // Read up to one byte past the limit so that a larger file is told apart
    // from one of exactly the limit; the size is taken from what was read, not
    // from a separate query that the file could outgrow.
    std::vector<uint8_t> bytes;
    uint8_t block[16 * 1024];
    // Stops after a short read, or once more than the limit is held. A file whose size is a
    // multiple of the block size ends with one extra read of zero bytes.
    while (bytes.size() <= kObjMaximumFileLength) {
        size_t got = std::fread(block, 1, sizeof block, file.get());
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block)
            break;
    }
    // A short read may come from an error rather than the end of the file; ferror tells the two
    // apart.
    if (std::ferror(file.get())) {
        SetReason(reason, StrFormat("cannot read %s", path.c_str()));
        return false;
    }
    if (bytes.size() > kObjMaximumFileLength) {
        SetReason(reason, StrFormat("%s is larger than %llu bytes", path.c_str(),
                                    static_cast<unsigned long long>(kObjMaximumFileLength)));
        return false;
    }
    return ParseObjectFile(bytes, out, reason);
}

bool SealObjectFile(std::vector<uint8_t>& bytes) {
    // Only a buffer already laid out as an object file is sealed: the image length field must
    // agree with its size. Otherwise nothing is written and the result is false.
    if (bytes.size() < kObjMinimumFileLength)
        return false;
    const uint32_t field = LoadLE32(bytes.data() + kObjImageLengthOffset);
    if (field < kObjTrailerLength ||
        uint64_t{kObjHeaderLength} + (field - kObjTrailerLength) + kObjTailLength != bytes.size())
        return false;
    const size_t imageLength = field - kObjTrailerLength;
    std::span<const uint8_t> all(bytes);
    const size_t checkOffset = kObjHeaderLength + imageLength + kObjTrailerLength;
    const uint16_t trailerSum =
        ObjByteSum(all.subspan(kObjHeaderLength, imageLength + kObjTrailerLength));
    // The trailer check is stored before the file check is computed, because the file check's
    // range includes it.
    StoreLE16(bytes.data() + checkOffset, trailerSum);
    StoreLE16(bytes.data() + checkOffset + 2, ObjByteSum(all.first(checkOffset + 2)));
    return true;
}

}  // namespace bw
