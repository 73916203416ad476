// The ICP compatibility check (every verdict, through a fake target), the
// serial-number address rule, the series/size tables and the board
// information built from CID, PDID and configuration word.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "platform/ByteOrder.h"
#include "support/TestSupport.h"
#include "workflows/icp/IcpCompatibility.h"

namespace bw {
namespace {

using Bytes = std::vector<uint8_t>;

// A target whose identification words and read results a test sets.
class FakeProbe : public IcpTargetProbe {
public:
    // Each query counts its call, stores the preset value and returns the preset result. Tests set
    // the result to anything other than 1 to make the read fail.
    int GetCID(uint32_t& cid) override {
        ++cidCalls;
        cid = cidValue;
        return cidResult;
    }
    int GetPDID(uint32_t& pdid) override {
        ++pdidCalls;
        pdid = pdidValue;
        return pdidResult;
    }
    int cidResult = 1;
    uint32_t cidValue = 0;
    int pdidResult = 1;
    uint32_t pdidValue = 0;
    // Call counts let tests check whether the check read the chip at all.
    int cidCalls = 0;
    int pdidCalls = 0;
};

// Keeps every record (level and formatted message).
class RecordingLog : public I_KaLog {
public:
    // Both entry points format through Keep and store only the level and the text. LogAt drops its
    // file and line arguments.
    void Log(const char* format, int level, ...) override {
        va_list args;
        va_start(args, level);
        Keep(level, format, args);
        va_end(args);
    }
    void LogAt(const char* format, int level, const char*, int line, ...) override {
        va_list args;
        va_start(args, line);
        Keep(level, format, args);
        va_end(args);
    }
    // Raw writes are not recorded, and Init reports success as 1.
    void Write(const std::string&) override {}
    int Init() override { return 1; }

    struct Record {
        int level;
        std::string text;
    };
    std::vector<Record> records;

private:
    // vsnprintf cuts messages longer than 1023 characters, which is enough for the trace lines
    // checked here.
    void Keep(int level, const char* format, va_list args) {
        char buf[1024];
        std::vsnprintf(buf, sizeof buf, format, args);
        records.push_back({level, buf});
    }
};

// ---------------------------------------------------------------------------
// The chip database of the tests.
//
// PDIDs: the low 7 bits count 4 KiB pages less one, bits 20..23 name the series.

constexpr uint32_t kPdidK334 = 0x00D0002F;      // U812K, 48 pages = 0x30000
constexpr uint32_t kPdidW333 = 0x0050005F;      // UZW, 96 pages = 0x60000
constexpr uint32_t kPdidH293 = 0x00A000FF;      // U812H, wide body: 256 pages = 0x100000
constexpr uint32_t kPdidNoBody = 0x00C0000F;    // item without body name: series from bits
constexpr uint32_t kPdidUnlisted = 0x00D0001F;  // U812K by its bits, 32 pages = 0x20000

// Builds one database item; any fields not set here keep ChipConfigInfo's defaults.
ChipConfigInfo Chip(const std::string& name, const std::string& body, uint32_t pid, uint32_t series,
                    uint32_t iceId, uint32_t apRom) {
    ChipConfigInfo c;
    c.ChipName = name;
    c.GeneralMainBodyName = body;
    c.ChipPID = pid;
    c.SeriesEnum = series;
    c.IceId = iceId;
    c.ApRomSize = apRom;
    return c;
}

// Order matters: U812K334 is item 0, and tests use it as the job's current chip. U812J000 has no
// body name and U812X000 has series 0; these two cases make the check fall back to the series read
// from the PDID. U812K128 shares kPdidUnlisted's size under a different PDID.
ChipConfigList TestChips() {
    ChipConfigList chips;
    chips.Append(Chip("U812K334", "MAINBODY_K334", kPdidK334, 0x900004, 0x8944, 0x30000));
    chips.Append(Chip("UZW333H", "MAINBODY_W333", kPdidW333, 0x900005, 0x8941, 0x60000));
    chips.Append(Chip("U812H293", "MAINBODY_H293", kPdidH293, 0x900001, 0x8996, 0x100000));
    chips.Append(Chip("U812J000", "", kPdidNoBody, 0x900003, 0x8908, 0x10000));
    chips.Append(Chip("U812X000", "MAINBODY_X000", 0x00C0001F, 0, 0x8908, 0x10000));
    // A U812K of the size of kPdidUnlisted under another PDID.
    chips.Append(Chip("U812K128", "MAINBODY_K128", 0x00D1001F, 0x900004, 0x8944, 0x20000));
    return chips;
}

// Obj builds a real object file, Bin writes raw bytes, and Missing names a path that is never
// created.
enum class FlashFile { Obj, Bin, Missing };

// ---------------------------------------------------------------------------
// Verdicts.

struct VerdictCase {
    const char* name;
    // The defaults describe a passing run in mode 1: a 0x1000-byte U812K334 object written to a
    // board whose CID 0x8944 and PDID kPdidK334 match item 0. Each case changes only the fields
    // its name is about.
    int mode = 1;
    IcpCheckSettings settings{};
    friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }
    bool program = true;
    bool flashEnabled = true;
    FlashFile file = FlashFile::Obj;
    const char* body = "U812K334";
    uint32_t imageSize = 0x1000;
    // When set, the object carries a serial-number page, and WriteFlashFile also marks its serial
    // type. Serial cases also set increase and offset.
    std::optional<uint32_t> serialPage{};
    bool increase = false;
    uint32_t offset = 0;
    uint32_t currentApRom = 0x30000;
    // The part number the check reports when it refuses a board in online ICP mode.
    const char* board = "U812K334";
    int cidResult = 1;
    uint32_t cid = 0x8944;
    int pdidResult = 1;
    uint32_t pdid = kPdidK334;
    int expected = 1;
    std::string text;
};

class CompatibilityVerdict : public ::testing::TestWithParam<VerdictCase> {
protected:
    // The Bin and Missing paths skip object building. The Obj path fails the test if
    // BuildObjectFile returns nothing, and shows its reason.
    std::string WriteFlashFile(const VerdictCase& c) {
        switch (c.file) {
            case FlashFile::Bin:
                test::WriteBytes(dir_ / "image.bin", Bytes(c.imageSize, 0x5A));
                return dir_ / "image.bin";
            case FlashFile::Missing:
                return dir_ / "missing.obj";
            case FlashFile::Obj:
                break;
        }
        ObjFileSpec spec;
        spec.BodyName = c.body;
        spec.Image = Bytes(c.imageSize, 0x3C);
        spec.SerialPage = c.serialPage;
        spec.SerialType = c.serialPage.has_value();
        std::string reason;
        Bytes file = BuildObjectFile(spec, &reason);
        EXPECT_FALSE(file.empty()) << reason;
        test::WriteBytes(dir_ / "image.obj", file);
        return dir_ / "image.obj";
    }

    test::TempDir dir_;
    ChipConfigList chips_ = TestChips();
};

TEST_P(CompatibilityVerdict, GivesTheExpectedResultAndText) {
    const auto& c = GetParam();
    IcpRunOptions options;
    options.ProgramEnabled = c.program;
    options.FlashFileEnabled = c.flashEnabled;
    options.FlashFilePath = WriteFlashFile(c);
    options.IncreaseNumberEnabled = c.increase;
    options.IncreaseNumberOffset = c.offset;
    // The job's chip is item 0 with only its APROM size changed, so the size limit and the
    // database item can differ.
    ChipConfigInfo current = chips_[0];
    current.ApRomSize = c.currentApRom;
    const std::string board = c.board;

    FakeProbe probe;
    probe.cidResult = c.cidResult;
    probe.cidValue = c.cid;
    probe.pdidResult = c.pdidResult;
    probe.pdidValue = c.pdid;

    RecordingLog log;
    IcpCompatibilityCheck check(options, c.settings, chips_, current, board, &log);
    // Starting from a non-empty string proves that each case overwrites the text, including
    // passing cases whose expected text is empty.
    std::string text = "stale text";
    EXPECT_EQ(check.IsSuitableBodyNameOnlineMode(c.mode, probe, text), c.expected);
    EXPECT_EQ(text, c.text);
}

// kSkip turns on the skip-download check with compatible mode off; kCompatible is the reverse.
constexpr IcpCheckSettings kSkip{.SkipDownloadCheck = 1, .CompatibleMode = 0};
constexpr IcpCheckSettings kCompatible{.SkipDownloadCheck = 0, .CompatibleMode = 1};

const std::string kAllowedK334 =
    "Allowed: You are downloading a U812K334 obj file, and the download target chip is "
    "compatible with this obj file.";
const std::string kLockedSkip = "Skip to check obj file and target chip series and size";

// With the skip check on: mode 0, or a run without download, passes with an empty text and reads
// nothing, since a failing PDID or CID read would otherwise refuse it. A matching CID passes even
// with an oversized image. Another CID is refused with both IDs in eight hex digits. A failed CID
// read, or a bin file without object data, is refused.
INSTANTIATE_TEST_SUITE_P(
    SkipDownloadCheck, CompatibilityVerdict,
    ::testing::Values(
        VerdictCase{.name = "OnlineIcePassesWithoutReadingTheChip",
                    .mode = 0,
                    .settings = kSkip,
                    .pdidResult = 0,
                    .expected = 1,
                    .text = ""},
        VerdictCase{.name = "WithoutDownloadPassesWithoutReadingTheChip",
                    .settings = kSkip,
                    .program = false,
                    .cidResult = 0,
                    .expected = 1,
                    .text = ""},
        VerdictCase{.name = "SameConnectionIdSkipsTheRest",
                    .settings = kSkip,
                    .imageSize = 0x200000,
                    .pdidResult = 0,
                    .expected = 1,
                    .text = "Skip to check chip id."},
        VerdictCase{.name = "OtherConnectionIdIsForbidden",
                    .settings = kSkip,
                    .cid = 0x8941,
                    .expected = 0,
                    .text = "Forbidden: You are downloading obj file connection id (00008944), "
                            "but the download target chip (00008941) is not compatible with "
                            "this obj file"},
        VerdictCase{.name = "CidReadFailure",
                    .settings = kSkip,
                    .cidResult = 7,
                    .expected = 0,
                    .text = "Read CID Fail"},
        VerdictCase{.name = "BinFlashFileHasNoObjectInformation",
                    .settings = kSkip,
                    .file = FlashFile::Bin,
                    .expected = 0,
                    .text = "Can't get obj file information."}),
    [](const auto& info) { return std::string(info.param.name); });

// A PDID of kLockedPdid skips the series and size checks, but the serial rule still applies. Page
// 0x2F at offset 0xFFC puts the serial at 0x2F000 + 0xFFC = 0x2FFFC, and its end 0x2FFFC + 4 =
// 0x30000 equals the 0x30000 flash. Offset 0xFFD ends at 0x30001 and is refused.
INSTANTIATE_TEST_SUITE_P(
    LockedChip, CompatibilityVerdict,
    ::testing::Values(
        VerdictCase{.name = "SkipsSeriesAndSizeEvenForAnOversizedImage",
                    .imageSize = 0x200000,
                    .pdid = kLockedPdid,
                    .expected = 1,
                    .text = kLockedSkip},
        VerdictCase{.name = "SerialNumberEndingAtTheFlashEndPasses",
                    .serialPage = 0x2F,
                    .increase = true,
                    .offset = 0xFFC,
                    .pdid = kLockedPdid,
                    .expected = 1,
                    .text = kLockedSkip},
        VerdictCase{.name = "SerialNumberBeyondTheSelectedChipsFlashIsRefusedWithItsReason",
                    .serialPage = 0x2F,
                    .increase = true,
                    .offset = 0xFFD,
                    .pdid = kLockedPdid,
                    .expected = 0,
                    .text = "Forbidden:Increase Number Address is too large than target "
                            "chip.(Address:0x00030001, Chip:0x00030000)"},
        VerdictCase{.name = "OtherBoardInOnlineIcpIsForbidden",
                    .board = "U812H333",
                    .cid = 0x8941,
                    .pdid = kLockedPdid,
                    .expected = 0,
                    .text = "Forbidden: You are downloading a U812K334 obj file, but the "
                            "download target chip U812H333 is not compatible with this obj "
                            "file."}),
    [](const auto& info) { return std::string(info.param.name); });

// The size limit comes from the PDID bits: kPdidUnlisted has low bits 0x1F, so 32 pages give
// 0x20000, and a 0x20001-byte image is refused with both sizes in decimal. Overflow stays visible:
// 0x2F000 + 0xFFFFFFFE + 4 = 0x10002F002, which is printed in nine digits instead of wrapping
// below 0x30000. Compatible mode lets U812K and UZW objects onto each other's chips but still
// checks the size.
INSTANTIATE_TEST_SUITE_P(
    SeriesAndSize, CompatibilityVerdict,
    ::testing::Values(
        VerdictCase{
            .name = "PdidReadFailure", .pdidResult = 0, .expected = 0, .text = "Read PDID Fail"},
        VerdictCase{.name = "UnknownPdidSeries",
                    .pdid = 0x00100000,
                    .expected = 0,
                    .text = "Cannot recognize series of chip body [0x00100000]"},
        VerdictCase{.name = "MatchingChipItemIsAllowed", .expected = 1, .text = kAllowedK334},
        VerdictCase{.name = "UnlistedPdidTakesItsSeriesFromItsBits",
                    .body = "U812K128",
                    .imageSize = 0x20000,
                    .pdid = kPdidUnlisted,
                    .expected = 1,
                    .text = "Allowed: You are downloading a U812K128 obj file, and the download "
                            "target chip is compatible with this obj file."},
        // The job's chip has another size than the part on the board: the
        // image would fit, but the run is not this chip's.
        VerdictCase{.name = "UnlistedPdidOfAnotherSizeIsRefused",
                    .imageSize = 0x20000,
                    .pdid = kPdidUnlisted,
                    .expected = 0,
                    .text = "Forbidden: You are downloading a U812K334 obj file, but the "
                            "download target chip with PDID 0x00D0001F is not compatible with "
                            "this obj file."},
        VerdictCase{.name = "UnlistedPdidSizeComesFromItsBits",
                    .imageSize = 0x20001,
                    .pdid = kPdidUnlisted,
                    .expected = 0,
                    .text = "Forbidden: The obj file is too large to download to target "
                            "chip.(Obj:131073 Bytes, Chip:131072 Bytes)"},
        VerdictCase{.name = "ItemWithoutBodyNameIsNamedBySeries",
                    .pdid = kPdidNoBody,
                    .expected = 0,
                    .text = "Forbidden: You are downloading a U812K334 obj file, but the "
                            "download target chip U812J is not compatible with this obj file."},
        VerdictCase{.name = "ItemWithSeriesZeroIsNamedBySeries",
                    .pdid = 0x00C0001F,
                    .expected = 0,
                    .text = "Forbidden: You are downloading a U812K334 obj file, but the "
                            "download target chip U812J is not compatible with this obj file."},
        VerdictCase{.name = "UzwObjectOnU812KChipIsForbidden",
                    .body = "UZW333H",
                    .cid = 0x8941,
                    .expected = 0,
                    .text = "Forbidden: You are downloading a UZW333H obj file, but the download "
                            "target chip MAINBODY_K334 is not compatible with this obj file."},
        VerdictCase{.name = "UnknownObjectChipIsForbidden",
                    .body = "X999",
                    .expected = 0,
                    .text = "Forbidden: You are downloading a  obj file, but the download "
                            "target chip MAINBODY_K334 is not compatible with this obj file."},
        VerdictCase{.name = "CompatibleModeLetsUzwObjectOnU812KChip",
                    .settings = kCompatible,
                    .body = "UZW333H",
                    .cid = 0x8941,
                    .expected = 1,
                    .text = "Allowed: You are downloading a UZW333H obj file, and the download "
                            "target chip is compatible with this obj file."},
        VerdictCase{.name = "CompatibleModeLetsU812KObjectOnUzwChip",
                    .settings = kCompatible,
                    .pdid = kPdidW333,
                    .expected = 1,
                    .text = kAllowedK334},
        VerdictCase{.name = "CompatibleModeStillChecksTheSize",
                    .settings = kCompatible,
                    .body = "UZW333H",
                    .imageSize = 0x30001,
                    .cid = 0x8941,
                    .expected = 0,
                    .text = "Forbidden: The obj file is too large to download to target "
                            "chip.(Obj:196609 Bytes, Chip:196608 Bytes)"},
        VerdictCase{.name = "CompatibleModeCoversOnlyU812KAndUzw",
                    .settings = kCompatible,
                    .body = "U812H293",
                    .cid = 0x8996,
                    .expected = 0,
                    .text = "Forbidden: You are downloading a U812H293 obj file, but the download "
                            "target chip MAINBODY_K334 is not compatible with this obj file."},
        VerdictCase{.name = "ImageExactlyChipSizePasses",
                    .imageSize = 0x30000,
                    .expected = 1,
                    .text = kAllowedK334},
        VerdictCase{.name = "ImageOneByteLargerThanChipIsRefused",
                    .imageSize = 0x30001,
                    .expected = 0,
                    .text = "Forbidden: The obj file is too large to download to target "
                            "chip.(Obj:196609 Bytes, Chip:196608 Bytes)"},
        VerdictCase{.name = "WideBodyNameCountsEightPdidBits",
                    .body = "U812H293",
                    .imageSize = 0x100000,
                    .cid = 0x8996,
                    .pdid = kPdidH293,
                    .expected = 1,
                    .text = "Allowed: You are downloading a U812H293 obj file, and the download "
                            "target chip is compatible with this obj file."},
        VerdictCase{.name = "SerialNumberEndEqualToChipSizePasses",
                    .serialPage = 0x2F,
                    .increase = true,
                    .offset = 0xFFC,
                    .expected = 1,
                    .text = kAllowedK334},
        VerdictCase{.name = "SerialNumberEndOneBeyondChipSizeIsRefused",
                    .serialPage = 0x2F,
                    .increase = true,
                    .offset = 0xFFD,
                    .expected = 0,
                    .text = "Forbidden:Increase Number Address is too large than target "
                            "chip.(Address:0x00030001, Chip:0x00030000)"},
        VerdictCase{.name = "SerialNumberOffsetNearFourGiBIsRefusedNotWrapped",
                    .serialPage = 0x2F,
                    .increase = true,
                    .offset = 0xFFFFFFFE,
                    .expected = 0,
                    .text = "Forbidden:Increase Number Address is too large than target "
                            "chip.(Address:0x10002F002, Chip:0x00030000)"},
        VerdictCase{.name = "SerialNumberRuleIgnoresPlainObjects",
                    .increase = true,
                    .offset = 0xFFFFF,
                    .expected = 1,
                    .text = kAllowedK334},
        VerdictCase{.name = "BinFlashFileWithDownloadIsRefused",
                    .file = FlashFile::Bin,
                    .expected = 0,
                    .text = "Can't get obj file information."},
        VerdictCase{.name = "MissingFlashFileWithDownloadIsRefused",
                    .file = FlashFile::Missing,
                    .expected = 0,
                    .text = "Can't get obj file information."},
        VerdictCase{.name = "DownloadDisabledOnlyRecognisesThePdid",
                    .program = false,
                    .file = FlashFile::Bin,
                    .cidResult = 0,
                    .expected = 1,
                    .text = ""},
        VerdictCase{.name = "DownloadDisabledStillRefusesAnUnknownPdid",
                    .program = false,
                    .pdid = 0x00F00000,
                    .expected = 0,
                    .text = "Cannot recognize series of chip body [0x00F00000]"}),
    [](const auto& info) { return std::string(info.param.name); });

// In online ICP mode, a CID that differs from the object's is refused with the board part number.
// Mode 0 never reads the CID. A CID read failure is reported only after the series check has
// passed.
INSTANTIATE_TEST_SUITE_P(
    ConnectionId, CompatibilityVerdict,
    ::testing::Values(
        VerdictCase{.name = "OtherBoardCidInOnlineIcpIsForbiddenWithBoardPartNumber",
                    .board = "U812H333",
                    .cid = 0x8941,
                    .expected = 0,
                    .text = "Forbidden: You are downloading a U812K334 obj file, but the "
                            "download target chip U812H333 is not compatible with this obj "
                            "file."},
        VerdictCase{.name = "OnlineIceDoesNotCompareTheCid",
                    .mode = 0,
                    .cidResult = 0,
                    .cid = 0x8941,
                    .expected = 1,
                    .text = kAllowedK334},
        VerdictCase{.name = "CidReadFailureAfterTheSeriesCheck",
                    .cidResult = 5,
                    .expected = 0,
                    .text = "Read CID Fail"}),
    [](const auto& info) { return std::string(info.param.name); });

// The flash file does not exist, so the check fails after one PDID read and never asks for the
// CID.
TEST(CompatibilityCheck, ReadsNothingFromTheChipWhenTheSeriesCheckRefuses) {
    test::TempDir dir;
    IcpRunOptions options;
    options.ProgramEnabled = 1;
    options.FlashFileEnabled = 1;
    options.FlashFilePath = dir / "none.obj";
    ChipConfigList chips = TestChips();
    FakeProbe probe;
    probe.pdidValue = kPdidK334;
    RecordingLog log;
    // An empty IcpCheckSettings means neither skip nor compatible mode.
    IcpCompatibilityCheck check(options, {}, chips, chips[0], "U812K334", &log);
    std::string text;
    EXPECT_EQ(check.IsSuitableBodyNameOnlineMode(1, probe, text), 0);
    EXPECT_EQ(probe.pdidCalls, 1);
    EXPECT_EQ(probe.cidCalls, 0) << "the CID comparison runs only after a passing check";
}

TEST(CompatibilityCheck, WritesItsTraceLines) {
    test::TempDir dir;
    ObjFileSpec spec;
    spec.BodyName = "U812K334";
    spec.Image = Bytes(16, 1);
    test::WriteBytes(dir / "a.obj", BuildObjectFile(spec));
    IcpRunOptions options;
    options.ProgramEnabled = 1;
    options.FlashFileEnabled = 1;
    options.FlashFilePath = dir / "a.obj";
    ChipConfigList chips = TestChips();
    FakeProbe probe;
    probe.cidValue = 0x8944;
    RecordingLog log;
    // With the skip check on and a matching CID, exactly three trace lines are expected, all at
    // kLogTrace. They carry the function name given below, followed by the skip flag and both
    // connection IDs in eight hex digits.
    IcpCompatibilityCheck check(options, kSkip, chips, chips[0], "U812K334", &log);
    std::string text;
    ASSERT_EQ(check.IsSuitableBodyNameOnlineMode(1, probe, text), 1);

    const std::string fn = "CDialogWriterForU812ICPWriter::IsSuitableBodyNameOnlineMode";
    std::vector<std::string> texts;
    for (const auto& r : log.records) {
        EXPECT_EQ(r.level, kLogTrace) << r.text;
        texts.push_back(r.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{fn + ", skip download check = 1",
                                               fn + ", chip connection id = 00008944",
                                               fn + ", object connection id = 00008944"}));
}

// ---------------------------------------------------------------------------
// Serial-number address.

struct AddressCase {
    // By default each case is a readable object file with the serial type in use. The address
    // defaults to 0, which is also what every refusal must leave behind.
    const char* name;
    FlashFile file = FlashFile::Obj;
    bool flashEnabled = true;
    std::optional<uint32_t> page{};
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
    ObjTypeFields type = kSerialNumberObjType;
    bool corrupt = false;
    uint32_t offset = 0;
    int expected = 1;
    uint32_t address = 0;
};

class IncreaseNumberAddress : public ::testing::TestWithParam<AddressCase> {};

// The address is page * 0x1000 + offset. Page 15 with offset 0x10 gives 0xF010, and page 127 with
// offset 0xFFC gives 0x7F000 + 0xFFC = 0x7FFFC.
TEST_P(IncreaseNumberAddress, FollowsTheTrailerWord) {
    const auto& c = GetParam();
    test::TempDir dir;
    IcpRunOptions options;
    options.FlashFileEnabled = c.flashEnabled;
    if (c.file == FlashFile::Obj) {
        ObjFileSpec spec;
        spec.BodyName = "U812K334";
        spec.Image = Bytes(0x100, 0xEE);
        spec.SerialPage = c.page;
        spec.TypeFields = c.type;
        Bytes f = BuildObjectFile(spec);
        // Flipping one bit of byte 300 must make the built file unreadable as an object.
        if (c.corrupt)
            f[300] ^= 1;
        test::WriteBytes(dir / "a.obj", f);
        options.FlashFilePath = dir / "a.obj";
    } else if (c.file == FlashFile::Bin) {
        test::WriteBytes(dir / "a.bin", Bytes(0x10000, 0));
        options.FlashFilePath = dir / "a.bin";
    } else {
        options.FlashFilePath = dir / "missing.obj";
    }
    ChipConfigList chips = TestChips();
    RecordingLog log;
    // The check gets no settings and no board name; only the options and the file matter for the
    // address.
    IcpCompatibilityCheck check(options, {}, chips, chips[0], "", &log);
    // 0xDEAD is never expected, so every case proves the call writes the address, including
    // resetting it to 0 on refusal.
    uint32_t address = 0xDEAD;
    std::string text;
    EXPECT_EQ(check.GetIncreaseNumberAddress(c.offset, address, text), c.expected);
    EXPECT_EQ(address, c.address);
    if (c.expected == 1) {
        char want[64];
        std::snprintf(want, sizeof want, "Get increase Number Flash Start Address 0x%.8X.",
                      c.address);
        EXPECT_EQ(text, want);
    } else {
        EXPECT_EQ(text, "Can't Get Flash Address !!!");
    }
}

// Another type-field triple, a plain object, a bin file, a missing file, an unused flash file and
// a damaged file all give no address. Page 127 plus offset 0xFFFFFFFF does not fit in 32 bits and
// is refused rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Files, IncreaseNumberAddress,
    ::testing::Values(
        AddressCase{.name = "PageFifteenPlusOffset",
                    .page = 15,
                    .offset = 0x10,
                    .expected = 1,
                    .address = 0xF010},
        AddressCase{.name = "PageZeroOffsetZero", .page = 0, .expected = 1, .address = 0},
        AddressCase{
            .name = "HighestPage", .page = 127, .offset = 0xFFC, .expected = 1, .address = 0x7FFFC},
        AddressCase{.name = "OtherSerialVariant",
                    .page = 2,
                    .type = {0x1100, 0x0816C000, 0x3004},
                    .offset = 4,
                    .expected = 1,
                    .address = 0x2004},
        AddressCase{.name = "SisterTypeHasNoAddress",
                    .page = 15,
                    .type = {0x1100, 0x08110000, 0x3001},
                    .expected = 0},
        AddressCase{
            .name = "PlainObjectHasNoAddress", .page = 15, .type = {0, 0, 0}, .expected = 0},
        AddressCase{.name = "BinFileHasNoAddress", .file = FlashFile::Bin, .expected = 0},
        AddressCase{.name = "MissingFileHasNoAddress", .file = FlashFile::Missing, .expected = 0},
        AddressCase{.name = "FlashFileNotInUse", .flashEnabled = false, .page = 15, .expected = 0},
        AddressCase{.name = "DamagedFileHasNoAddress", .page = 15, .corrupt = true, .expected = 0},
        AddressCase{.name = "AddressBeyondThirtyTwoBits",
                    .page = 127,
                    .offset = 0xFFFFFFFF,
                    .expected = 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Series and sizes.

struct SeriesCase {
    const char* name;
    uint32_t pdid;
    uint32_t series;
    const char* seriesName;
};
void PrintTo(const SeriesCase& c, std::ostream* os) {
    *os << c.name;
}

class SeriesFromPdid : public ::testing::TestWithParam<SeriesCase> {};

// Only bits 20..23 are read: 0xFFDFFFFF still gives 0x900004 because its nibble there is D.
// Nibbles F and 0 give series 0, whose name is empty.
TEST_P(SeriesFromPdid, BitsTwentyToTwentyThreeNameTheSeries) {
    EXPECT_EQ(IcpSeriesFromPDID(GetParam().pdid), GetParam().series);
    EXPECT_EQ(IcpSeriesName(GetParam().series), GetParam().seriesName);
}

INSTANTIATE_TEST_SUITE_P(Pdids, SeriesFromPdid,
                         ::testing::Values(SeriesCase{"U812H", 0x00A0001F, 0x900001, "U812H"},
                                           SeriesCase{"U812I", 0x00B00000, 0x900002, "U812I"},
                                           SeriesCase{"U812J", 0x00C00000, 0x900003, "U812J"},
                                           SeriesCase{"U812K", 0xFFDFFFFF, 0x900004, "U812K"},
                                           SeriesCase{"UZW", 0x00500000, 0x900005, "UZW"},
                                           SeriesCase{"UZJ", 0x00600000, 0x900007, "UZJ"},
                                           SeriesCase{"UJ23", 0x00700000, 0x900008, "UJ23"},
                                           SeriesCase{"U812L", 0x00E00000, 0x90000B, "U812L"},
                                           SeriesCase{"NoSeriesForBitsF", 0x00F00000, 0, ""},
                                           SeriesCase{"NoSeriesForBitsZero", 0x0000007F, 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// These series have names but no PDID nibble that leads to them; 0x90000C is past the table and
// has no name.
TEST(SeriesTable, NamesTheSeriesWithoutPdidBits) {
    EXPECT_EQ(IcpSeriesName(0x900006), "UZW_OTP");
    EXPECT_EQ(IcpSeriesName(0x900009), "U811");
    EXPECT_EQ(IcpSeriesName(0x90000A), "U899");
    EXPECT_EQ(IcpSeriesName(0x90000C), "");
}

// The low 7 bits count pages less one: 0 gives one 4 KiB page, 0x1000, and 0x7F gives 128 pages,
// 0x80000. The H293 body reads 8 bits, so 0xFF gives 0x100000. 0x17F reads as 0x7F and gives
// 0x80000, because bit 8 is ignored.
TEST(ChipSize, CountsSevenPdidBitsExceptForTheWideBody) {
    EXPECT_EQ(ChipSizeFromPDID(0x00D00000, "MAINBODY_K334"), 0x1000u);
    EXPECT_EQ(ChipSizeFromPDID(0x00D000FF, "MAINBODY_K334"), 0x80000u);
    EXPECT_EQ(ChipSizeFromPDID(0x00D000FF, "MAINBODY_H293"), 0x100000u);
    EXPECT_EQ(ChipSizeFromPDID(0x00D0017F, "MAINBODY_H293"), 0x80000u);
}

// ---------------------------------------------------------------------------
// Boards.

struct BoardCase {
    const char* name;
    uint32_t cid;
    const char* u812;
    const char* uzw;
    const char* uzj;
    uint32_t size;
};
void PrintTo(const BoardCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardByCid : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardByCid, PartNumberFollowsTheChipFamily) {
    const auto& c = GetParam();
    EXPECT_TRUE(IsIcpBoardCid(c.cid));
    // Family 2 is expected to give the same part as kFamilyU812. The size depends only on the CID.
    const std::vector<std::pair<int, const char*>> families{
        {kFamilyU812, c.u812}, {kFamilyUZW, c.uzw}, {2, c.u812}, {kFamilyUZJ, c.uzj}};
    for (const auto& [family, part] : families) {
        std::string name;
        uint32_t size = 0;
        EXPECT_EQ(GetBoardPartNumberByCID(c.cid, family, name, size), 1);
        EXPECT_EQ(name, part) << "family " << family;
        EXPECT_EQ(size, c.size) << "family " << family;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cids, BoardByCid,
    ::testing::Values(BoardCase{"Cid8908", 0x8908, "U812L333", "UZW333L", "UZJ333L", 0x40000},
                      BoardCase{"Cid8941", 0x8941, "U812H333", "UZW333H", "UZJ333H", 0x60000},
                      BoardCase{"Cid8944", 0x8944, "U812K334", "UZW334K", "UZJ334K", 0x30000},
                      BoardCase{"Cid8948", 0x8948, "U812K335", "UZW335K", "UZJ335K", 0x80000},
                      BoardCase{"Cid8996", 0x8996, "U812H334", "UZW334H", "UZJ334H", 0x100000}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown CID clears the outputs, so the "old" name and size 99 set beforehand must both be
// overwritten.
TEST(BoardByCid, UnknownCidGivesNothing) {
    std::string name = "old";
    uint32_t size = 99;
    EXPECT_EQ(GetBoardPartNumberByCID(0x8945, kFamilyU812, name, size), 0);
    EXPECT_EQ(name, "");
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(IsIcpBoardCid(kNoBoardCid));
    EXPECT_FALSE(IsIcpBoardCid(0x8945));
}

struct BoardInfoCase {
    const char* name;
    IcpBoardReadings readings;
    int family;
    // The text to use as part number for an unknown PDID; the ICE cases pass "UnknowChip", and ICP
    // cases pass an empty string.
    const char* unknown;
    IcpBoardInformation expected;
};
void PrintTo(const BoardInfoCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardInformation : public ::testing::TestWithParam<BoardInfoCase> {};

TEST_P(BoardInformation, IsBuiltFromTheReadings) {
    ChipConfigList chips = TestChips();
    // U812K999 has no APROM size, so its size comes from its PDID: low bits 3 mean 4 pages, which
    // is 0x4000.
    chips.Append(Chip("U812K999", "MAINBODY_K999", 0x00D00003, 0x900004, 0x8944, 0));
    const auto& c = GetParam();
    IcpBoardInformation info = ResolveBoardInformation(c.readings, chips, c.family, c.unknown);
    EXPECT_EQ(info.BoardPartNumber, c.expected.BoardPartNumber);
    EXPECT_EQ(info.CidText, c.expected.CidText);
    EXPECT_EQ(info.PdidText, c.expected.PdidText);
    EXPECT_EQ(info.BoardSize, c.expected.BoardSize);
    EXPECT_EQ(info.LockStatus, c.expected.LockStatus);
}

// A locked chip is identified by its CID and gets that CID's size for the family, such as UZW334K
// at 0x30000, and its PDID shows as 0xFFFFFFFF. A PDID not in the list still gives its PDID size,
// such as 0x20000 for low bits 0x1F, but no part number unless one is passed. A CID that was not
// read leaves the part, CID text and size empty.
INSTANTIATE_TEST_SUITE_P(
    Readings, BoardInformation,
    ::testing::Values(BoardInfoCase{"LockedChipIsIdentifiedByCid",
                                    {true, 0x8944, true, kLockedPdid, true, 0xFFFFFFFE},
                                    kFamilyUZW,
                                    "",
                                    {"UZW334K", "0x8944", "0xFFFFFFFF", 0x30000, "Locked"}},
                      BoardInfoCase{"KnownPdidGivesTheChipItem",
                                    {true, 0x8941, true, kPdidW333, true, 0xFFFFFFFF},
                                    kFamilyU812,
                                    "",
                                    {"UZW333H", "0x8941", "0x0050005F", 0x60000, "UnLocked"}},
                      BoardInfoCase{"ChipItemWithoutSizeTakesThePdidSize",
                                    {true, 0x8944, true, 0x00D00003, false, 0},
                                    kFamilyU812,
                                    "",
                                    {"U812K999", "0x8944", "0x00D00003", 0x4000, ""}},
                      BoardInfoCase{"UnknownPdidInIcpModeHasNoPartNumber",
                                    {true, 0x8944, true, 0x00D0001F, false, 0},
                                    kFamilyU812,
                                    "",
                                    {"", "0x8944", "0x00D0001F", 0x20000, ""}},
                      BoardInfoCase{"UnknownPdidInIceMode",
                                    {true, 0x8944, true, 0x00D000FF, false, 0},
                                    kFamilyU812,
                                    "UnknowChip",
                                    {"UnknowChip", "0x8944", "0x00D000FF", 0x80000, ""}},
                      BoardInfoCase{"LockedChipOnUnknownBoard",
                                    {true, 0x1234, true, kLockedPdid, false, 0},
                                    kFamilyU812,
                                    "UnknowChip",
                                    {"UnknowChip", "0x1234", "0xFFFFFFFF", 0, ""}},
                      BoardInfoCase{"CidNotReadIdentifiesNothing",
                                    {false, 0x8944, true, kPdidK334, true, 1},
                                    kFamilyU812,
                                    "UnknowChip",
                                    {"", "", "0x00D0002F", 0, "UnLocked"}},
                      BoardInfoCase{"PdidZeroIdentifiesNothing",
                                    {true, 0x8944, true, 0, false, 0},
                                    kFamilyU812,
                                    "",
                                    {"", "0x8944", "0x00000000", 0, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Readings that are no valid answers must not give a board size.
struct ReadingsProblemCase {
    const char* name;
    IcpBoardReadings readings;
    const char* problem;
};
void PrintTo(const ReadingsProblemCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardReadings : public ::testing::TestWithParam<ReadingsProblemCase> {};

// An empty text means the readings are valid answers, including the no-board CID with an
// unanswered PDID. Otherwise the text says which answer is missing or invalid.
TEST_P(BoardReadings, AreValidAnswersOrSayWhyNot) {
    EXPECT_EQ(BoardReadingsProblem(GetParam().readings), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BoardReadings,
    ::testing::Values(
        ReadingsProblemCase{"BoardWithItsChip", {true, 0x8941, true, kPdidW333, true, 1}, ""},
        ReadingsProblemCase{"LockedChip", {true, 0x8944, true, kLockedPdid, true, 0}, ""},
        ReadingsProblemCase{"NoBoard", {true, kNoBoardCid, false, 0, false, 0}, ""},
        ReadingsProblemCase{"CidNotAnswered",
                            {false, 0, true, kPdidW333, true, 1},
                            "The chip board did not answer the CID query"},
        ReadingsProblemCase{"CidOfNoBoard",
                            {true, 0x8915, true, 0x00A31315, true, 1},
                            "The chip board's answer is not valid: CID 0x8915 is no chip board of "
                            "this writer"},
        ReadingsProblemCase{"PdidNotAnswered",
                            {true, 0x8941, false, 0, true, 1},
                            "The chip board did not answer the PDID query"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardInformationText, ShowsSizeInKiB) {
    // 0x30000 bytes is 196608, and 196608 / 1024 gives the 192K shown.
    IcpBoardInformation info{"U812K334", "0x8944", "0x00D0002F", 0x30000, "UnLocked"};
    EXPECT_EQ(BoardInformationText(info),
              "Part Number:U812K334\nCID:0x8944\nPDID:0x00D0002F,Size:192K");
}

}  // namespace
}  // namespace bw
