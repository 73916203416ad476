// The speech-chip console operations end to end: a copy of the staged station
// against a bench whose ICP dongle carries a simulated UZW speech chip, over
// both transports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IcpBench.h"

namespace bw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// kProject and kChipPdid are the values MakeResource hands to mkres as hex text and UpdateResource
// hands to the console, so the header that Image builds matches the one mkres writes.
constexpr uint32_t kProject = 0x12345678;
constexpr uint32_t kChipPdid = 0x8953405F;
// The size of a full resource dump: the checks on an untouched resource compare against this many
// 0xFF bytes, and each background load fills exactly this length.
constexpr uint32_t kResourceSize = 0x40000;
// Resource 2 of the chip's table: it begins 0x180 bytes before a page end,
// in the page where resource 1 ends.
constexpr uint32_t kRes2 = 0x4480;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The image mkres makes of a --segment: Project ID, Chip PDID and the
// image's length, big-endian, then the file's bytes.
Bytes Image(const Bytes& payload) {
    // The header is three 32-bit words, high byte first; the length word counts the 12 header
    // bytes too, so a 3000-byte payload gives 3012 = 0xBC4, written as 00 00 0B C4.
    Bytes image;
    for (uint32_t v : {kProject, kChipPdid, static_cast<uint32_t>(12 + payload.size())})
        for (int shift = 24; shift >= 0; shift -= 8)
            image.push_back(static_cast<uint8_t>(v >> shift));
    // The payload follows the header unchanged, so an image is always 12 bytes longer than its
    // payload.
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

// Writes two uppercase hex digits per byte, separated by commas with none at the end, so {0x0A,
// 0xFF} gives "0A,FF" and an empty vector gives an empty string.
std::string HexList(const Bytes& bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ',';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// The fixture is parameterised by the transport name given at instantiation ("mass" or "hid"), so
// each test runs once per transport.
class SpeechConsole : public IcpConsole, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        IcpConsole::SetUp();
        // Each test attaches the dongle with its speech chip before it runs; the tests that expect
        // an all-0xFF dump rely on the resource flash being erased after this attach.
        Sim({bench(), "attach", "icp-dongle", "--transport", GetParam(), "--cid", kCid, "--pdid",
             kPdid, "--speech-chip"});
    }
    // Writes the bytes under work and returns the path; reusing a name overwrites the earlier
    // file.
    std::string File(const std::string& name, const Bytes& bytes) {
        WriteBytes(work / name, bytes);
        return work / name;
    }
    // An update-resource file of `segments` (ISP address, payload of a
    // --segment; raw: the bytes as the whole image).
    std::string MakeResource(const std::vector<std::pair<uint32_t, Bytes>>& segments,
                             bool raw = false) {
        // The IDs are given as hex without a prefix; they are the same values as kProject and
        // kChipPdid.
        std::vector<std::string> args{"mkres", "--project-id", "12345678", "--pdid", "8953405F"};
        for (size_t i = 0; i < segments.size(); ++i) {
            const std::string name = File("segment" + std::to_string(i), segments[i].second);
            char address[16];
            std::snprintf(address, sizeof address, "%X", segments[i].first);
            // With raw set, --image makes the file's bytes the whole image with no header added;
            // the raw tests therefore pass Image(...) themselves, or deliberately pass bytes with
            // no header.
            args.push_back(raw ? "--image" : "--segment");
            args.push_back(std::string(address) + ":" + name);
        }
        args.push_back("--out");
        // The output is always work/res.bin, so each call replaces the previous resource file.
        args.push_back(work / "res.bin");
        Sim(args);
        return work / "res.bin";
    }
    // The product and chip IDs passed to the console are the same as those in every image header
    // MakeResource writes.
    RunResult UpdateResource(const std::string& file) {
        return Burn({"/Console", "/UZWUpdateResource:" + file, "/UZWProductID:12345678",
                     "/UZWChipPID:8953405F"});
    }
    // Splits the bench's speech-log output at each '\n', one sent command per line; empty output
    // gives an empty vector.
    std::vector<std::string> CommandLog() {
        auto r = Sim({bench(), "speech-log", "icp0"});
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < r.out.size()) {
            size_t end = r.out.find('\n', start);
            lines.push_back(r.out.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
};

TEST_P(SpeechConsole, UpdateResourceWritesEverySegment) {
    // a and b are the images mkres writes for these payloads, header included, so the flash at
    // each ISP address must hold the whole image.
    const Bytes a = Image(Pattern(3000, 1));
    const Bytes b = Image(Pattern(700, 2));
    auto r = UpdateResource(MakeResource({{0x1000, Pattern(3000, 1)}, {0x8000, Pattern(700, 2)}}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Information: Run UZW ISP update resource process success. \r\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "Information: Get checksum[0x"));
    const Bytes flash = Dump("resource");
    ASSERT_EQ(flash.size(), kResourceSize);
    EXPECT_EQ(Bytes(flash.begin() + 0x1000, flash.begin() + 0x1000 + a.size()), a);
    EXPECT_EQ(Bytes(flash.begin() + 0x8000, flash.begin() + 0x8000 + b.size()), b);
    // Past a segment's end its last page holds erased bytes, not stale ones.
    EXPECT_EQ(flash[0x1000 + a.size()], 0xFF);
    // The byte just before the second segment is never written, so it stays at its erased value.
    EXPECT_EQ(flash[0x8000 - 1], 0xFF);
}

TEST_P(SpeechConsole, SegmentLargerThanTheBoardIsSkippedAndTheOthersWritten) {
    // With raw set, these 0x5A bytes are the whole image. The expected message reports
    // Size:0x20001 against a board of 0x20000 bytes, so it is one byte larger than the board.
    Bytes large(kChipSize + 1, 0x5A);
    const Bytes small = Image(Pattern(600, 3));
    auto r = UpdateResource(MakeResource({{0x20000, large}, {0x1000, small}}, true));
    // Not everything the file holds was written.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out,
                    "Error: Segment 0 (ISPAddress:0x20000, Size:0x20001) is larger than "
                    "the board (0x20000 bytes) and is not written. \r\n"))
        << r.out;
    const Bytes flash = Dump("resource");
    EXPECT_EQ(Bytes(flash.begin() + 0x1000, flash.begin() + 0x1000 + small.size()), small);
    // The skipped segment's address is left erased.
    EXPECT_EQ(flash[0x20000], 0xFF);
}

TEST_P(SpeechConsole, WrongFileChecksumWritesNothing) {
    Bytes file = ReadBytes(MakeResource({{0x1000, Pattern(900, 4)}}));
    // Flipping one bit of a data byte breaks the sum kept in the file's last two bytes. That check
    // comes before any page is written, so the whole resource stays erased.
    file[40] ^= 0x01;
    auto r = UpdateResource(File("bad.bin", file));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "Error: Check file data checksum fail. \r\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Error: Run UZW ISP update resource process fail. \r\n"));
    const Bytes flash = Dump("resource");
    EXPECT_EQ(flash, Bytes(kResourceSize, 0xFF));
}

TEST_P(SpeechConsole, AnEmptySegmentWritesNothing) {
    // A background pattern makes bytes that must stay unchanged tell apart from bytes the update
    // erased.
    const Bytes background = Pattern(kResourceSize, 13);
    WriteBytes(work / "background.bin", background);
    Sim({bench(), "load", "icp0", "resource", work / "background.bin"});
    const Bytes b = Image(Pattern(700, 2));
    // In raw mode the first segment is an empty image and the second is b exactly as built.
    auto r = UpdateResource(MakeResource({{0x1000, Bytes{}}, {0x8000, b}}, true));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out,
                    "Information: Segment 0 (ISPAddress:0x1000) is empty: nothing is "
                    "written. \r\n"))
        << r.out;
    Bytes expected = background;
    std::copy(b.begin(), b.end(), expected.begin() + 0x8000);
    // b is 712 bytes and ends at 0x82C8; from there up to 0x8400 the page is erased, and every
    // other byte keeps the background, including around 0x1000.
    std::fill(expected.begin() + 0x8000 + static_cast<long>(b.size()),
              expected.begin() + 0x8000 + 0x400, 0xFF);  // the rest of its last page
    EXPECT_EQ(Dump("resource"), expected);
}

TEST_P(SpeechConsole, ADamagedLaterSegmentWritesNotEvenTheFirst) {
    // Two segments; the later one is damaged below while the first stays intact.
    Bytes file = ReadBytes(MakeResource({{0x1000, Pattern(900, 4)}, {0x8000, Pattern(600, 5)}}));
    // A byte of the last segment's data changes, and the file's own sum is
    // made to match again: only the segment's sum tells.
    file[file.size() - 10] ^= 0x01;
    // The file's sum is every byte except the last two, added up and stored in those two bytes
    // high byte first; only its low 16 bits are kept.
    uint32_t sum = 0;
    for (size_t i = 0; i + 2 < file.size(); ++i)
        sum += file[i];
    file[file.size() - 2] = static_cast<uint8_t>(sum >> 8);
    file[file.size() - 1] = static_cast<uint8_t>(sum);
    auto r = UpdateResource(File("bad.bin", file));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "Error: ISP segment data check checksum fail. \r\n")) << r.out;
    // Not even the intact first segment is written: the sums of all segments are checked before
    // any page is written.
    EXPECT_EQ(Dump("resource"), Bytes(kResourceSize, 0xFF));
}

TEST_P(SpeechConsole, PartialUpdateKeepsTheNeighboursOfItsPages) {
    struct Case {
        const char* name;
        std::vector<Bytes> data;  // type-2 chunks in file order; the last one counts
    };
    const Bytes background = Pattern(kResourceSize, 9);
    // Resource 2 starts at kRes2, 0x180 bytes before a page end. 100 bytes stay inside that first
    // page; 0x180 + 1024 bytes fill it and two 512-byte pages exactly, ending at 0x4A00; with two
    // chunks, only the 700-byte second one may land.
    for (const Case& c :
         {Case{"shorter than the first page", {Pattern(100, 5)}},
          Case{"first page and whole pages", {Pattern(0x180 + 2 * 512, 6)}},
          Case{"two chunks, the second wins", {Pattern(1500, 7), Pattern(700, 8)}}}) {
        SCOPED_TRACE(c.name);
        // The background is reloaded in each case so that no case sees the writes of another.
        WriteBytes(work / "background.bin", background);
        Sim({bench(), "load", "icp0", "resource", work / "background.bin"});
        // A chunk of another type first: it is stepped over.
        std::vector<std::string> args{"mkpartial", "--chunk",
                                      "1:" + File("other.bin", Bytes{1, 2, 3})};
        for (size_t i = 0; i < c.data.size(); ++i) {
            args.push_back("--data");
            args.push_back(File("data" + std::to_string(i), c.data[i]));
        }
        args.push_back("--out");
        args.push_back(work / "part.bin");
        Sim(args);
        auto r =
            Burn({"/Console", "/UZWUpdatePartialResource:" + work / "part.bin", "/ResIndex:2"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(
            Has(r.out, "Information: Run UZW ISP update partial resource process success. \r\n"));
        Bytes expected = background;
        // Unlike a whole update, the bytes that share pages with the written range keep the
        // background, and the longer first chunk of the third case leaves nothing behind.
        std::copy(c.data.back().begin(), c.data.back().end(), expected.begin() + kRes2);
        EXPECT_EQ(Dump("resource"), expected);
    }
}

TEST_P(SpeechConsole, UserDataSavedIsLoadedByAnotherProcess) {
    // 700 bytes is one 512-byte page plus 188 bytes; this matches the Size: 0x200 a failing page
    // reports in the next tests.
    const Bytes data = Pattern(700, 11);  // a whole page and a partial one
    const std::string list = HexList(data);
    auto save = Burn({"/Console", "/UZWSaveUserData:" + list});
    EXPECT_EQ(save.status, 0) << save.out;
    EXPECT_TRUE(Has(save.out, "Information: UZW ISP save user data success. \r\n"));
    // The load runs as a separate console process and asks for exactly 700 bytes; its result must
    // repeat the same hex list that was saved.
    auto load = Burn({"/Console", "/UZWLoadUserData:700"});
    EXPECT_EQ(load.status, 0) << load.out;
    EXPECT_TRUE(Has(load.out, "Information: UZW ISP load user data result:" + list + "\r\n"))
        << load.out;
    const Bytes user = Dump("userdata");
    // Only the first 700 bytes of the user-data dump are compared.
    EXPECT_EQ(Bytes(user.begin(), user.begin() + data.size()), data);
}

TEST_P(SpeechConsole, AByteListWithASlipIsRefusedAndWritesNothing) {
    const Bytes before = Dump("userdata");
    // An odd number of digits, an empty item between commas, an empty list and a trailing comma:
    // each is refused with status 2 before any save is attempted, so the dump stays as it was.
    for (const char* list : {"AAA", "AA,,BB", "", "AA,BB,"}) {
        SCOPED_TRACE(list);
        auto r = Burn({"/Console", std::string("/UZWSaveUserData:") + list});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r.out, "Error: Can't support the value ")) << r.out;
        EXPECT_FALSE(Has(r.out, "save user data")) << r.out;
        EXPECT_EQ(Dump("userdata"), before);
    }
}

TEST_P(SpeechConsole, AFailedUserDataPageNamesItsAddressAndSize) {
    // The speech-echo fault makes the chip's page-write echo wrong; it is cleared right after the
    // run, before any ASSERT can return early.
    Sim({bench(), "fault", "icp0", "speech-echo"});
    auto r = Burn({"/Console", "/UZWSaveUserData:" + HexList(Pattern(700, 11))});
    Sim({bench(), "fault", "icp0", "clear"});
    EXPECT_EQ(r.status, 1) << r.out;
    const auto at = r.out.find("Error: Verify data fail(Address: 0x");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The error line is cut at its '\n'. A '%' in it would mean a format was never filled in, and
    // 0x200 is one page's size.
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_EQ(line.find('%'), std::string::npos) << line;
    EXPECT_NE(line.find(", Size: 0x200)"), std::string::npos) << line;
    EXPECT_TRUE(Has(r.out, "Error: Run UZW ISP write page fail, read echo is invalid (5A). \r\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "Error: UZW ISP save user data fail. \r\n")) << r.out;
}

TEST_P(SpeechConsole, TwoWireCommandReachesTheChipAndASizeMismatchSendsNothing) {
    // SET_VOL takes three bytes and only two are given, so the command is refused with status 2
    // and the chip's log stays empty.
    auto refused = Burn({"/Console", "/UZWCmdTwoWire:F0,05"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Has(refused.out, "Error: UZW command send size no match on SET_VOL(3, 2) ... \r\n"))
        << refused.out;
    EXPECT_TRUE(CommandLog().empty());

    auto play = Burn({"/Console", "/UZWCmdTwoWire:7F,01,00,7F"});
    EXPECT_EQ(play.status, 0) << play.out;
    // A5 is the simulated chip's reply to the play command.
    EXPECT_TRUE(Has(play.out, "Information: UZW command result:A5\r\n")) << play.out;
    auto volume = Burn({"/Console", "/UZWCmdTwoWire:F0,05,0A"});
    EXPECT_EQ(volume.status, 0) << volume.out;
    auto oneWire = Burn({"/Console", "/UZWCmdOneWire:E5", "/UZWOneWirePullHighLow:1"});
    EXPECT_EQ(oneWire.status, 0) << oneWire.out;
    EXPECT_TRUE(Has(oneWire.out, "Information: UZW command result:1\r\n"));
    // The log holds only the three accepted commands, in the order they were sent.
    EXPECT_EQ(CommandLog(), (std::vector<std::string>{"PLAY 7F 01 00 7F", "SET_VOL F0 05 0A",
                                                      "1W SET_VOL E5 pull 1"}));
}

TEST_P(SpeechConsole, FaultsEndTheUpdateWithItsTextAndFreeTheDongle) {
    // One resource file serves every fault case.
    const std::string file = MakeResource({{0x1000, Pattern(2000, 12)}});
    struct Case {
        std::vector<std::string> fault;
        const char* text;
    };
    // Each case sets a fault and expects its text. The busy text is only the common ending, and
    // the disconnect case checks only the common "Run UZW ISP" prefix.
    for (const Case& c :
         {Case{{"speech-busy"}, " fail, wait not busy timeout. \r\n"},
          Case{{"speech-check"}, "Error: Call read status fail, checksum is invalid.[0x"},
          Case{{"speech-echo"},
               "Error: Run UZW ISP write page fail, read echo is invalid (5A). \r\n"},
          Case{{"disconnect", "20"}, "Error: Run UZW ISP "}}) {
        SCOPED_TRACE(c.fault[0]);
        std::vector<std::string> args{bench(), "fault", "icp0"};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        Sim(args);
        auto r = UpdateResource(file);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r.out, c.text)) << r.out;
        EXPECT_TRUE(Has(r.out, "Error: Run UZW ISP update resource process fail. \r\n"));
        // The fault is cleared before the follow-up run, so that run can succeed only if the
        // dongle was freed.
        Sim({bench(), "fault", "icp0", "clear"});
        // The dongle was closed and its lock released: the next run has it.
        auto again = Burn({"/Console", "/UZWGetResDataInfo", "/ResIndex:1"});
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_TRUE(Has(again.out,
                        "Information: Resource Index 1: ISP Address:0x3100, Space "
                        "Size:0x1380 \r\n"))
            << again.out;
    }
}

// Each test's name ends with its transport string.
INSTANTIATE_TEST_SUITE_P(Transports, SpeechConsole, ::testing::Values("mass", "hid"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace bw::test
