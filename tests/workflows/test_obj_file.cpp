// The object file format (build, parse, every refusal, the trailer word that
// carries the serial-number page) and the header reader of the ICP page.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/ObjFile.h"
#include "platform/ByteOrder.h"
#include "support/TestSupport.h"
#include "workflows/icp/ObjFileInfo.h"

namespace bw {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes run 3, 10, 17, … and wrap at 256, so an image shifted or truncated by even one byte no
// longer compares equal.
Bytes Pattern(size_t length) {
    Bytes b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    return b;
}

// Sums written out here rather than taken from the code under test.
uint16_t Sum16(const Bytes& b, size_t from, size_t to) {
    // The sum is taken in 32 bits and then cut to 16, giving the sum modulo 65536 as a 16-bit
    // check field holds it.
    uint32_t s = 0;
    for (size_t i = from; i < to; ++i)
        s += b[i];
    return static_cast<uint16_t>(s);
}

// An empty result marks the test as failed and prints the builder's reason, but the test keeps
// running, so later assertions on the empty bytes also fail.
Bytes Build(const ObjFileSpec& spec) {
    std::string reason;
    Bytes out = BuildObjectFile(spec, &reason);
    EXPECT_FALSE(out.empty()) << reason;
    return out;
}

// Every spec carries the same configuration word, so round trips can check it without each case
// stating it.
ObjFileSpec Spec(const std::string& body, size_t imageLength) {
    ObjFileSpec s;
    s.BodyName = body;
    s.Image = Pattern(imageLength);
    s.ConfigWord = 0xA5C3FFFE;
    return s;
}

// ---------------------------------------------------------------------------
// Layout of a built file, checked byte by byte.

TEST(ObjFileLayout, HeaderImageTrailerAndChecksSitWhereReadersLookForThem) {
    // A serial page together with SerialType also fills the three type words at offsets 168, 172
    // and 176. These match the "Standard" case that IsSerialNumberObjType accepts.
    ObjFileSpec spec = Spec("U812K334_LQFP48", 100);
    spec.SerialPage = 0x2A;
    spec.SerialType = true;
    const Bytes f = Build(spec);

    // The file is a 256-byte header, then the 100-byte image, then a 34-byte trailer.
    ASSERT_EQ(f.size(), 256u + 100u + 34u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "QZ  ");
    EXPECT_EQ(LoadLE32(&f[4]), 256u);
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 36), "Korvane Technology Corp.");
    EXPECT_EQ(LoadLE32(&f[168]), 0x1100u);
    EXPECT_EQ(LoadLE32(&f[172]), 0x08110000u);
    EXPECT_EQ(LoadLE32(&f[176]), 0x3000u);
    // The image-length field counts the image plus the first 30 trailer bytes, which run up to the
    // trailer sum: 100 + 30 = 130.
    EXPECT_EQ(LoadLE32(&f[192]), 100u + 30u);
    // A 15-character name is followed by a NUL inside the 16-byte field. A 16-character name fills
    // the field with no NUL, as the round-trip cases show.
    EXPECT_EQ(std::string(f.begin() + 196, f.begin() + 212), std::string("U812K334_LQFP48") + '\0');
    EXPECT_EQ(Bytes(f.begin() + 256, f.begin() + 356), spec.Image);

    // The trailer starts 0x22 (34) bytes before the end, directly after the image: 256 + 100 =
    // 356.
    const size_t t = f.size() - 0x22;
    EXPECT_EQ(t, 356u);
    const uint32_t w = LoadLE32(&f[t]);
    EXPECT_EQ((w >> 16) & 0x7F, 0x2Au) << "serial page in bits 16..22 of W";
    EXPECT_EQ(LoadLE32(&f[t + 4]), 0xA5C3FFFEu) << "configuration word";
    for (size_t i = 8; i < 30; ++i)
        EXPECT_EQ(f[t + i], 0xFF) << "reserved trailer byte " << i;
    // The trailer sum covers the image and the 30 trailer bytes before it. The file sum covers
    // every byte before the last two, so it includes the trailer sum.
    EXPECT_EQ(LoadLE16(&f[t + 30]), Sum16(f, 256, t + 30)) << "image + trailer sum";
    EXPECT_EQ(LoadLE16(&f[f.size() - 2]), Sum16(f, 0, f.size() - 2)) << "file sum";
}

// With no serial page, the whole trailer word is all ones. Without SerialType, the type words at
// 168 and 176 stay zero.
TEST(ObjFileLayout, WithoutSerialPageTheTrailerWordIsBlank) {
    const Bytes f = Build(Spec("U812K334", 16));
    EXPECT_EQ(LoadLE32(&f[f.size() - 0x22]), 0xFFFFFFFFu);
    EXPECT_EQ(LoadLE32(&f[168]), 0u);
    EXPECT_EQ(LoadLE32(&f[176]), 0u);
}

// ---------------------------------------------------------------------------
// Round trips.

struct RoundTripCase {
    const char* name;
    std::string body;
    size_t imageLength;
    // When this is empty, the case does not check SerialPage().
    std::optional<uint32_t> serialPage;
    bool serialType;
};
// gtest prints a failing parameter through this overload, so each case shows by name.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class ObjFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ObjFileRoundTrip, ParseGivesBackWhatWasBuilt) {
    const auto& c = GetParam();
    ObjFileSpec spec = Spec(c.body, c.imageLength);
    spec.SerialPage = c.serialPage;
    spec.SerialType = c.serialType;
    const Bytes f = Build(spec);
    // The named constants must add up to the same 256-byte header and 34-byte trailer that the
    // layout test counts by hand.
    ASSERT_EQ(f.size(), kObjHeaderLength + c.imageLength + kObjTailLength);

    ParsedObj obj;
    std::string reason;
    ASSERT_TRUE(ParseObjectFile(f, obj, &reason)) << reason;
    EXPECT_EQ(obj.Header.BodyName, c.body);
    EXPECT_EQ(obj.Header.HeaderLength, 256u);
    EXPECT_EQ(obj.Header.ImageLength, c.imageLength);
    EXPECT_EQ(obj.Image, spec.Image);
    EXPECT_EQ(obj.ConfigWord, 0xA5C3FFFEu);
    EXPECT_EQ(obj.IsSerialNumberType(), c.serialType);
    if (c.serialPage) {
        EXPECT_EQ(obj.SerialPage(), *c.serialPage);
    }
}

// These cases cover the edges: an empty and a one-byte image, and a 16-character name that fills
// its field without a NUL. They also cover an empty name, pages 0 and 127 at the ends of the 7-bit
// range, and a 70000-byte image whose byte sum exceeds 65535, so both checks wrap.
INSTANTIATE_TEST_SUITE_P(
    Specs, ObjFileRoundTrip,
    ::testing::Values(RoundTripCase{"EmptyImage", "U812K334", 0, std::nullopt, false},
                      RoundTripCase{"OneByteImage", "UZW333H", 1, std::nullopt, false},
                      RoundTripCase{"SixteenByteBodyNameWithoutNul", "U812K334_TSSOP20", 4096,
                                    std::nullopt, false},
                      RoundTripCase{"EmptyBodyName", "", 8, std::nullopt, false},
                      RoundTripCase{"SerialPageZero", "U812H293", 300, 0u, true},
                      RoundTripCase{"SerialPageHighest", "U812H293", 300, 127u, true},
                      RoundTripCase{"ImageWhoseSumWrapsSixteenBits", "U812L313", 70000, 15u, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Refusals of the parser.

struct RefusalCase {
    const char* name;
    // damage alters a freshly built valid file. reasonPart is a substring the parser's reason must
    // contain.
    std::function<void(Bytes&)> damage;
    const char* reasonPart;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ObjFileRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Restores the file check after a damage that should be caught by another test.
void FixFileCheck(Bytes& f) {
    // Rewriting the final sum leaves the file check valid, so only the trailer check can reject
    // the file.
    StoreLE16(&f[f.size() - 2], Sum16(f, 0, f.size() - 2));
}

TEST_P(ObjFileRefusal, IsRefusedWithAReason) {
    // The undamaged file is 256 + 64 + 34 = 354 bytes.
    Bytes f = Build(Spec("U812K334", 64));
    GetParam().damage(f);
    ParsedObj obj;
    std::string reason;
    EXPECT_FALSE(ParseObjectFile(f, obj, &reason));
    EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, ObjFileRefusal,
    ::testing::Values(
        RefusalCase{"EmptyFile", [](Bytes& f) { f.clear(); }, "shorter"},
        RefusalCase{"OneByteShortOfAnEmptyObject",
                    [](Bytes& f) {
                        // An object with an empty image is 290 bytes, the smallest valid file. One
                        // byte fewer must already count as too short.
                        f = Build(Spec("U812K334", 0));
                        f.pop_back();
                    },
                    "shorter"},
        RefusalCase{"HeaderOnly", [](Bytes& f) { f.resize(256); }, "shorter"},
        RefusalCase{"BadMagic", [](Bytes& f) { f[1] = 'Y'; }, "QZ"},
        RefusalCase{"HeaderLength255", [](Bytes& f) { StoreLE32(&f[4], 255); },
                    "header length 255"},
        RefusalCase{"HeaderLengthHugeValue", [](Bytes& f) { StoreLE32(&f[4], 0x100 | (1u << 24)); },
                    "header length"},
        RefusalCase{"ImageLengthOneBeyondTheFile",
                    [](Bytes& f) { StoreLE32(&f[192], LoadLE32(&f[192]) + 1); }, "beyond"},
        RefusalCase{"ImageLengthFourGiB", [](Bytes& f) { StoreLE32(&f[192], 0xFFFFFFFF); },
                    "beyond"},
        RefusalCase{"ImageLengthFieldBelowTrailerLength", [](Bytes& f) { StoreLE32(&f[192], 29); },
                    "below the trailer"},
        RefusalCase{"TrailingByteAfterFileCheck", [](Bytes& f) { f.push_back(0); }, "longer"},
        RefusalCase{"ImageByteChanged",
                    [](Bytes& f) {
                        // Offset 300 lies inside the image (256 to 319), which the trailer sum
                        // covers.
                        f[300] ^= 0x01;
                        FixFileCheck(f);
                    },
                    "trailer check"},
        RefusalCase{"TrailerByteChanged",
                    [](Bytes& f) {
                        // Offset 10 of the trailer falls among the reserved bytes 8 to 29, which
                        // the trailer sum also covers.
                        f[f.size() - 0x22 + 10] ^= 0x80;
                        FixFileCheck(f);
                    },
                    "trailer check"},
        RefusalCase{"HeaderByteChanged", [](Bytes& f) { f[100] ^= 0x01; }, "file check"},
        RefusalCase{"FileCheckChanged", [](Bytes& f) { f.back() ^= 0x01; }, "file check"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjFileBuild, RefusesWhatTheFormatCannotHold) {
    std::string reason;
    // The name is one byte more than the 16-byte field holds.
    ObjFileSpec longName = Spec("U812K334_LQFP128X", 4);  // 17 bytes
    EXPECT_TRUE(BuildObjectFile(longName, &reason).empty());
    EXPECT_NE(reason.find("longer than 16"), std::string::npos) << reason;

    // The length is given explicitly so that the NUL stays inside the nine-byte name. Only the
    // refusal is checked, not the reason text.
    ObjFileSpec nul = Spec(std::string("U812\0K334", 9), 4);
    EXPECT_TRUE(BuildObjectFile(nul, &reason).empty());

    ObjFileSpec page = Spec("U812K334", 4);
    // 128 needs an eighth bit, but the page occupies bits 16 to 22 of the trailer word.
    page.SerialPage = 128;
    EXPECT_TRUE(BuildObjectFile(page, &reason).empty());
    EXPECT_NE(reason.find("127"), std::string::npos) << reason;
}

TEST(ObjFileSeal, RecomputesBothChecksAfterAPatch) {
    Bytes f = Build(Spec("U812K334", 32));
    // Changing the kind word breaks both sums. Sealing recomputes them, and the parse then returns
    // the new kind.
    StoreLE32(&f[176], 0x3001);
    ParsedObj obj;
    EXPECT_FALSE(ParseObjectFile(f, obj));
    ASSERT_TRUE(SealObjectFile(f));
    ASSERT_TRUE(ParseObjectFile(f, obj));
    EXPECT_EQ(obj.Header.TypeFields.Kind, 0x3001u);

    Bytes mismatched = f;
    // One extra byte makes the length disagree with the header, so the seal is refused and the
    // original bytes are left as they were.
    mismatched.push_back(0);
    EXPECT_FALSE(SealObjectFile(mismatched));
    EXPECT_EQ(Bytes(mismatched.begin(), mismatched.end() - 1), f) << "nothing changed";
}

// ---------------------------------------------------------------------------
// The serial-number object type.

struct TypeCase {
    const char* name;
    ObjTypeFields fields;
    bool serial;
};
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialObjType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SerialObjType, IsRecognisedByItsThreeTypeWords) {
    // In these cases, only a first word of 0x1100 is accepted. The top nibble of the second word
    // is ignored, and its variants 0811, 0812 and 0816C pass while 0816D and 0813 fail. Kinds
    // 0x3000, 0x3002 and 0x3004 pass, while 0x3001, 0x3003 and 0x3005 fail.
    EXPECT_EQ(IsSerialNumberObjType(GetParam().fields), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
    Words, SerialObjType,
    ::testing::Values(TypeCase{"Standard", {0x1100, 0x08110000, 0x3000}, true},
                      TypeCase{"Variant0812", {0x1100, 0x0812ABCD, 0x3002}, true},
                      TypeCase{"Variant0816C", {0x1100, 0x0816C123, 0x3004}, true},
                      TypeCase{"VariantTopNibbleIgnored", {0x1100, 0xF8110000, 0x3000}, true},
                      TypeCase{"Variant0816D", {0x1100, 0x0816D000, 0x3000}, false},
                      TypeCase{"Variant0813", {0x1100, 0x08130000, 0x3000}, false},
                      TypeCase{"SisterKind3001", {0x1100, 0x08110000, 0x3001}, false},
                      TypeCase{"SisterKind3003", {0x1100, 0x08110000, 0x3003}, false},
                      TypeCase{"SisterKind3005", {0x1100, 0x08110000, 0x3005}, false},
                      TypeCase{"OtherFormat", {0x1101, 0x08110000, 0x3000}, false},
                      TypeCase{"AllZero", {0, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Whole files from disk.

TEST(ObjFileRead, ReadsAFileAndRefusesMissingOrOversizedOnes) {
    test::TempDir dir;
    // The image is 5000 bytes and the serial page is 3.
    ObjFileSpec spec = Spec("UZW333H", 5000);
    spec.SerialPage = 3;
    spec.SerialType = true;
    test::WriteBytes(dir / "a.obj", Build(spec));

    ParsedObj obj;
    std::string reason;
    ASSERT_TRUE(ReadObjectFile(dir / "a.obj", obj, &reason)) << reason;
    EXPECT_EQ(obj.Image, spec.Image);
    EXPECT_EQ(obj.SerialPage(), 3u);

    EXPECT_FALSE(ReadObjectFile(dir / "missing.obj", obj, &reason));
    EXPECT_FALSE(ReadObjectFile(dir.path(), obj, &reason)) << "a folder";

    // Sparse, so the test costs no disk space.
    std::filesystem::resize_file(dir / "a.obj", kObjMaximumFileLength + 1);
    // The size check applies before parsing, and its reason mentions "larger".
    EXPECT_FALSE(ReadObjectFile(dir / "a.obj", obj, &reason));
    EXPECT_NE(reason.find("larger"), std::string::npos) << reason;
}

// ---------------------------------------------------------------------------
// ReadObjFileInformation: header only, body-name look-up, package.

ChipConfigInfo Chip(const std::string& name, uint32_t series, uint32_t iceId) {
    ChipConfigInfo c;
    c.ChipName = name;
    c.SeriesEnum = series;
    c.IceId = iceId;
    return c;
}

class ObjInformation : public ::testing::Test {
protected:
    ObjInformation() {
        // U812K33 is listed before U812K334, which the first-wins test depends on.
        chips_.Append(Chip("UZW333H", 0x900005, 0x8941));
        chips_.Append(Chip("U812K33", 0x900004, 0x1111));
        chips_.Append(Chip("U812K334", 0x900004, 0x8944));
    }
    std::string WriteObj(const std::string& body, size_t imageLength) {
        // A counter gives each call its own numbered file, so several files can sit in the folder
        // at once.
        std::string path = dir_ / (std::to_string(++count_) + ".obj");
        test::WriteBytes(path, Build(Spec(body, imageLength)));
        return path;
    }

    test::TempDir dir_;
    ChipConfigList chips_;
    int count_ = 0;
};

TEST_F(ObjInformation, KnownChipGivesSeriesNameAndConnectionId) {
    const std::string path = WriteObj("UZW333H_SOP8", 1234);
    ObjFileInfo info;
    // The chip's IceId comes back as ConnectionId, and the _SOP8 suffix gives the package type.
    ASSERT_EQ(ReadObjFileInformation(path, info, chips_), 1);
    EXPECT_EQ(info.ChipName, "UZW333H");
    EXPECT_EQ(info.SeriesEnum, 0x900005u);
    EXPECT_EQ(info.ConnectionId, 0x8941u);
    EXPECT_EQ(info.ImageSize, 1234u);
    EXPECT_EQ(info.HeaderLength, 256u);
    EXPECT_EQ(info.FilePath, path);
    EXPECT_EQ(info.PackageType, kPackageSOP8);
}

TEST_F(ObjInformation, TheChipListedFirstWinsWhenTheBodyNameHoldsTwo) {
    ObjFileInfo info;
    // The body name "U812K334" also contains "U812K33", and the chip listed first is the one
    // taken.
    ASSERT_EQ(ReadObjFileInformation(WriteObj("U812K334", 8), info, chips_), 1);
    EXPECT_EQ(info.ChipName, "U812K33") << "listed before U812K334";
    EXPECT_EQ(info.ConnectionId, 0x1111u);
}

TEST_F(ObjInformation, UnknownChipIsAcceptedWithoutChipData) {
    ObjFileInfo info;
    ASSERT_EQ(ReadObjFileInformation(WriteObj("X999_LQFP64", 8), info, chips_), 1);
    // The call still succeeds. The chip fields stay zero, while the image size and the package
    // type still come from the file.
    EXPECT_EQ(info.ChipName, "");
    EXPECT_EQ(info.SeriesEnum, 0u);
    EXPECT_EQ(info.ConnectionId, 0u);
    EXPECT_EQ(info.ImageSize, 8u);
    EXPECT_EQ(info.PackageType, kPackageLQFP64);
}

// Every refusal starts from stale values, to show that the information is cleared on every failure
// path.
TEST_F(ObjInformation, NonObjectFilesAreRefusedAndLeaveTheInformationCleared) {
    test::WriteBytes(dir_ / "image.bin", Pattern(4096));
    Bytes shortObj = Build(Spec("U812K334", 8));
    // Cut to 255 bytes, the file is one byte short of a full header.
    shortObj.resize(255);
    test::WriteBytes(dir_ / "short.obj", shortObj);
    Bytes badLength = Build(Spec("U812K334", 8));
    // The header-length field reads 512 instead of 256.
    StoreLE32(&badLength[4], 512);
    test::WriteBytes(dir_ / "badlength.obj", badLength);

    for (const std::string name : {"image.bin", "short.obj", "badlength.obj", "missing.obj"}) {
        ObjFileInfo info;
        info.ChipName = "stale";
        info.ImageSize = 77;
        EXPECT_EQ(ReadObjFileInformation(dir_ / name, info, chips_), 0) << name;
        EXPECT_EQ(info.PackageType, kPackageNotRead) << name;
        EXPECT_EQ(info.ChipName, "") << name;
        EXPECT_EQ(info.FilePath, "") << name;
        EXPECT_EQ(info.ImageSize, 0u) << name;
    }
}

struct PackageCase {
    const char* name;
    const char* body;
    uint32_t type;
};
void PrintTo(const PackageCase& c, std::ostream* os) {
    *os << c.name;
}

class PackageSuffix : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageSuffix, BodyNameGivesPackageType) {
    EXPECT_EQ(PackageTypeOfBodyName(GetParam().body), GetParam().type);
}

// LQFP128 must not be read as LQFP48, and TSSOP20 not as SOP20. A suffix needs its underscore.
// When a name holds two suffixes, LQFP48 is chosen over SOP8 even though SOP8 comes first in the
// name.
INSTANTIATE_TEST_SUITE_P(
    Suffixes, PackageSuffix,
    ::testing::Values(PackageCase{"None", "U812K334", kPackageNone},
                      PackageCase{"LQFP48", "U812K334_LQFP48", kPackageLQFP48},
                      PackageCase{"LQFP64", "U812K334_LQFP64", kPackageLQFP64},
                      PackageCase{"LQFP128IsNotLQFP48", "U812_LQFP128", kPackageLQFP128},
                      PackageCase{"SOP8", "U812K334_SOP8", kPackageSOP8},
                      PackageCase{"SOP14", "U812K334_SOP14", kPackageSOP14},
                      PackageCase{"SOP20", "U812K334_SOP20", kPackageSOP20},
                      PackageCase{"SOP28", "U812K334_SOP28", kPackageSOP28},
                      PackageCase{"TSSOP20IsNotSOP20", "U812K334_TSSOP20", kPackageTSSOP20},
                      PackageCase{"SuffixWithoutUnderscoreIsNone", "U812K334SOP8", kPackageNone},
                      PackageCase{"FirstInTableOrderWins", "A_SOP8_LQFP48", kPackageLQFP48}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
