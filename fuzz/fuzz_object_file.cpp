// Object files as they arrive from outside: the header and whole-file checks,
// and for a file that passes them what the readers take from it (serial
// page, package, the factory file of the OTP series) and a producer's
// rebuild of the same parts, which must read back the same.
//
// Mutating bytes of a valid file almost never keeps its length field and its
// two check sums right, so the parser would refuse nearly every input at the
// first check. The mutator therefore seals most inputs again (length field
// and both sums made to fit) and leaves the others as mutated, so that both
// the refusals and the checks behind them are reached. The seeds in
// corpus/object_file/ are valid files the mutator bends.
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "app/ToolOperations.h"
#include "config/ObjFile.h"
#include "platform/ByteOrder.h"
#include "workflows/icp/ObjFileInfo.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Makes the length field and both check sums fit the file's bytes. The magic
// and header length stay as they are (the mutator may have changed them).
void Seal(uint8_t* data, size_t size) {
    using namespace bw;
    if (size < kObjMinimumFileLength)
        return;
    const size_t image = size - kObjMinimumFileLength;
    StoreLE32(data + kObjImageLengthOffset, static_cast<uint32_t>(image + kObjTrailerLength));
    const std::span<const uint8_t> file(data, size);
    const uint16_t trailerSum =
        ObjByteSum(file.subspan(kObjHeaderLength + image, kObjTrailerLength),
                   ObjByteSum(file.subspan(kObjHeaderLength, image)));
    uint8_t* checks = data + kObjHeaderLength + image + kObjTrailerLength;
    StoreLE16(checks, trailerSum);
    StoreLE16(checks + 2, ObjByteSum(file.first(size - 2)));
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    std::minstd_rand random(seed);
    if (random() % 8 != 0)
        Seal(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bw;
    using bw::fuzz::Require;
    const std::span<const uint8_t> file(data, size);

    ObjHeader header;
    const bool headerRead = ParseObjectHeader(file, header);
    if (headerRead) {
        Require(header.HeaderLength == kObjHeaderLength);
        Require(header.ImageLength == header.ImageLengthField - kObjTrailerLength);
        Require(header.BodyName.size() <= kObjBodyNameLength);
        Require(PackageTypeOfBodyName(header.BodyName) <= kPackageTSSOP20);
    }

    ParsedObj obj;
    std::string reason;
    if (!ParseObjectFile(file, obj, &reason)) {
        Require(!reason.empty());
        return 0;
    }
    Require(headerRead);
    Require(size == kObjMinimumFileLength + obj.Image.size());
    Require(obj.Image.size() == obj.Header.ImageLength);
    Require(obj.SerialPage() <= 0x7F);
    if (obj.IsSerialNumberType())
        Require(obj.Header.TypeFields.Format == 0x1100);

    // What a producer makes of the same parts reads back the same.
    ObjFileSpec parts;
    parts.BodyName = obj.Header.BodyName;
    parts.Image = obj.Image;
    parts.ConfigWord = obj.ConfigWord;
    parts.TypeFields = obj.Header.TypeFields;
    if (SerialPageOfTrailerWord(obj.TrailerWord) != 0x7F)
        parts.SerialPage = obj.SerialPage();
    const std::vector<uint8_t> built = BuildObjectFile(parts);
    Require(!built.empty());
    ParsedObj again;
    Require(ParseObjectFile(built, again));
    Require(again.Image == obj.Image && again.ConfigWord == obj.ConfigWord &&
            again.Header.BodyName == obj.Header.BodyName &&
            again.Header.TypeFields == obj.Header.TypeFields &&
            again.SerialPage() == obj.SerialPage());

    // The factory file of the OTP series: header, data, trailer and the sums
    // that make it one.
    const std::string object(reinterpret_cast<const char*>(data), size);
    const std::string otp(obj.Image.begin(), obj.Image.end());
    const std::string factory = BuildFactoryFile(object, kObjHeaderLength, otp);
    Require(factory.size() == kObjHeaderLength + otp.size() + 32 + 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(factory.data());
    Require(ObjByteSum({bytes, factory.size() - 2}) == LoadLE16(bytes + factory.size() - 2));
    return 0;
}
