// The speech-chip frames as pure functions, and the speech-chip operations of
// CU812OnlineICPCmd against a scripted drive: the busy wait, the refusals
// that send nothing, and the byte counts the transport must move.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "transport/FakeHid.h"
#include "transport/FakeScsi.h"
#include "writers/icp/SpeechFrames.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw {
namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
    // Copies a fixed-size array into Bytes so it can be compared with EXPECT_EQ.
    return Bytes(a.begin(), a.end());
}

template <size_t N>
Bytes Slice(const std::array<uint8_t, N>& a, size_t from, size_t to) {
    // Takes the half-open range [from, to), used to cut the frame bytes out of a CDB.
    return Bytes(a.begin() + from, a.begin() + to);
}

struct FrameCase {
    const char* name;
    Bytes frame;
    Bytes expected;
};
// The case by its name in the test log.
void PrintTo(const FrameCase& row, std::ostream* os) {
    *os << row.name;
}


class SpeechFrame : public ::testing::TestWithParam<FrameCase> {};

// Each built frame must equal the listed bytes, and FrameValid must accept it. In the listed
// frames the bytes sum to 0xFF modulo 256: 0x11 + 0xEE = 0xFF.
TEST_P(SpeechFrame, BytesAddUpToFF) {
    EXPECT_EQ(GetParam().frame, GetParam().expected);
    EXPECT_TRUE(speech::FrameValid(GetParam().frame));
}

// One page of 512 zero bytes, used as page data.
const Bytes kZeroPage(512, 0);

// A code frame is the code plus 0xFF minus the code, so 0xD1 gets 0x2E. WriteStart carries D0, the
// high half of the second argument, then the four bytes of the first. Its check 0x3F brings the
// sum to 0xFF. The CDB frames sit at bytes 2 onward.
INSTANTIATE_TEST_SUITE_P(
    Frames, SpeechFrame,
    ::testing::Values(
        FrameCase{"ReadStatus", speech::IspCodeFrame(0x11), {0x11, 0xEE}},
        FrameCase{"WriteEnd", speech::IspCodeFrame(0xD1), {0xD1, 0x2E}},
        FrameCase{"Checksum", speech::IspCodeFrame(0xD4), {0xD4, 0x2B}},
        FrameCase{"PartialStart", speech::IspCodeFrame(0xD7), {0xD7, 0x28}},
        // D0, the high half of the PDID, the Project ID, most significant first.
        FrameCase{"WriteStart",
                  speech::IspWriteStartFrame(0x12345678, 0x8953405F),
                  {0xD0, 0x89, 0x53, 0x12, 0x34, 0x56, 0x78, 0x3F}},
        FrameCase{"ResourceIndex", speech::IspResourceIndexFrame(0x0102), {0xD5, 0x01, 0x02, 0x27}},
        FrameCase{"PartialBackup",
                  speech::IspPartialBackupFrame(0x123456),
                  {0xD8, 0x12, 0x34, 0x56, 0x8B}},
        // The check byte closes the CDB of a read; a write's follows its data.
        FrameCase{"ReadPageCdb",
                  Slice(speech::ReadPageCdb(0x000200), 2, 7),
                  {0xD3, 0x00, 0x02, 0x00, 0x2A}},
        FrameCase{"ReadPartialCdb",
                  Slice(speech::ReadPartialCdb(0x000010, 3), 2, 9),
                  {0xDA, 0x00, 0x00, 0x10, 0x00, 0x03, 0x12}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechFrames, ZeroPageAtZeroHasCheck2DAfterItsData) {
    // 512 data bytes plus one check byte. Header and data are all zero apart from 0xD2, so the
    // check is 0xFF - 0xD2 = 0x2D.
    const Bytes data = speech::WriteData(speech::PageHeader(0xD2, 0), kZeroPage);
    ASSERT_EQ(data.size(), 513u);
    EXPECT_EQ(data.back(), 0x2D);
    const auto cdb = speech::WritePageCdb(0x012345);
    // The write CDB carries 06 B0, the frame code and the three address bytes, then zeros; its
    // check byte travels after the data instead.
    EXPECT_EQ(B(cdb), (Bytes{0x06, 0xB0, 0xD2, 0x01, 0x23, 0x45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SpeechFrames, HidPageAndPartialRequestLayout) {
    uint8_t request[16] = {};
    // The check 0x29 comes from 0xFF - (0xD2 + 0x04), since the 512 data bytes are all zero.
    speech::HidWritePageRequest(request, 0x000400, kZeroPage);
    // Length 0x200 LSB first, the check over frame and data at 8, the frame at 9.
    EXPECT_EQ(Bytes(request + 3, request + 13),
              (Bytes{0x00, 0x00, 0x02, 0x00, 0x00, 0x29, 0xD2, 0x00, 0x04, 0x00}));
    uint8_t read[16] = {};
    // A 2-byte partial read at 0x400. Its frame DA 00 04 00 00 02 sums to 0xE0, so the check is
    // 0x1F.
    speech::HidReadPartialRequest(read, 0x000400, 2);
    EXPECT_EQ(Bytes(read + 3, read + 16),
              (Bytes{0x50, 0x02, 0, 0, 0, 0, 0xDA, 0x00, 0x04, 0x00, 0x00, 0x02, 0x1F}));
}

TEST(SpeechFrames, CommandTablesFindRowsInOrderAndByRange) {
    // One row per code: its expected name in the two-wire table and in the one-wire table.
    struct Row {
        uint8_t code;
        const char* twoWire;  // nullptr: no row
        const char* oneWire;
    };
    // The codes sample both sides of table boundaries such as 0xDF/0xE0 and 0xEF/0xF0. This checks
    // that a lookup by range puts each code on the right side. 0xF4 and 0x00 are in neither table.
    for (const Row& row :
         {Row{0x11, "READ_STATUS", "PLAY"}, Row{0x7D, "MULTI_PLAY", "PLAY"},
          Row{0xDF, nullptr, "PLAY"}, Row{0xE0, nullptr, "SET_VOL"}, Row{0xEF, nullptr, "SET_VOL"},
          Row{0xF0, "SET_VOL", "PLAY_INDEX"}, Row{0xF1, "GET_VOL", "MULTI_PLAY"},
          Row{0xF4, nullptr, nullptr}, Row{0x00, nullptr, nullptr}}) {
        const auto* two = speech::FindTwoWireCommand(row.code);
        const auto* one = speech::FindOneWireCommand(row.code);
        EXPECT_EQ(two ? std::string(two->name) : "-", row.twoWire ? row.twoWire : "-")
            << int(row.code);
        EXPECT_EQ(one ? std::string(one->name) : "-", row.oneWire ? row.oneWire : "-")
            << int(row.code);
    }
    const auto* status = speech::FindTwoWireCommand(0x11);
    // The read-status entry sends two bytes and expects a two-byte reply that carries data.
    EXPECT_EQ(status->sendLength, 2);
    EXPECT_EQ(status->replyLength, 2);
    EXPECT_TRUE(status->dataReply);
    EXPECT_EQ(speech::FindTwoWireCommand(0xF0)->sendLength, 3);
    // Pins the two-wire table at 31 entries, so an added or lost row fails here.
    EXPECT_EQ(speech::TwoWireCommands().size(), 31u);
}

TEST(SpeechFrames, MultiplayLengthRules) {
    using C = speech::MultiplayCheck;
    struct Case {
        Bytes frame;
        C expected;
    };
    // Three one-byte indexes after 0x7D and the count 3 make a good six-byte frame, and one byte
    // fewer is a count mismatch. 0x7A with two-byte indexes needs nine bytes. A count of 0 is too
    // short, and 0x7F is no multiplay.
    for (const Case& c :
         {Case{{0x7D, 3, 1, 2, 3, 0}, C::Ok}, Case{{0x7D, 3, 1, 2, 0}, C::CountMismatch},
          Case{{0x7A, 3, 0, 1, 0, 2, 0, 3, 0}, C::Ok},
          Case{{0x7A, 3, 0, 1, 0, 2, 0, 3}, C::CountMismatch2B}, Case{{0x7D, 0, 0}, C::TooShort},
          Case{{0x7F, 1, 1, 0}, C::NotMultiplay}})
        EXPECT_EQ(speech::CheckMultiplay(c.frame), c.expected) << c.frame.size();
    // The refusal text quotes the declared number, 3, and the two indexes the five-byte frame
    // actually holds.
    EXPECT_EQ(speech::MultiplayRefusal(C::CountMismatch, Bytes{0x7D, 3, 1, 2, 0}),
              "Run UZW ISP multiplay fail, parameter is valid. Number:3, Multiply Index count:2");
}

// A drive whose two-wire relay answers from a script of replies (the last
// one repeats); every other request is accepted with zeros.
class SpeechDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // A scale of 0 makes the busy polling take no real time; TearDown sets it back to 1 for
        // other tests.
        platform::Clock::SetScale(0);
        drive_ = scsi_.Add("sg0", "KORVANE", "USB-ICE V1.1 /B5");
        // Every request succeeds with its full length. Reads are zeroed first, so whatever a reply
        // does not cover arrives as zeros.
        drive_->answer = [this](const ScsiRequest& r) {
            ScsiReply out;
            out.ok = true;
            out.transferred = r.length;
            if (r.direction == ScsiDirection::FromDevice && r.data) {
                std::fill(r.data, r.data + r.length, 0);
                Bytes reply;
                // 0xEF in cdb[1] marks the two-wire relay. Each such read is counted and takes the
                // front of the script. The last reply is never popped, so it repeats for all later
                // reads.
                if (r.cdb[1] == 0xEF) {
                    ++twoWire_;
                    reply = script_.front();
                    if (script_.size() > 1)
                        script_.pop_front();
                } else if (r.cdb[1] == 0xB3) {
                    reply = oneWireAck_;
                }
                // A reply longer than the request is cut to the request length.
                std::copy_n(reply.begin(), std::min<size_t>(reply.size(), r.length), r.data);
            }
            return out;
        };
        // The command gets the fake SCSI and HID buses and a console sink that appends to
        // console_. OpenDevice must succeed, and the console is cleared so each test sees only its
        // own output.
        cmd_ = std::make_unique<CU812OnlineICPCmd>(
            DeviceBuses{&scsi_, &hid_, {}, {}}, true,
            [this](const std::string& line) { console_ += line; }, "", "");
        ASSERT_EQ(cmd_->OpenDevice(), 1u);
        console_.clear();
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    test::FakeScsiBus scsi_;
    test::FakeHidBus hid_;
    std::shared_ptr<test::FakeDrive> drive_;
    // The default script answers every two-wire read with a single 0xA5.
    std::deque<Bytes> script_{{0xA5}};
    Bytes oneWireAck_{0xC3, 0x06};
    int twoWire_ = 0;
    std::string console_;
    std::unique_ptr<CU812OnlineICPCmd> cmd_;
};

TEST_F(SpeechDrive, WaitNotBusyEndsAtReadyPollsWhileBusyStopsAtABadCheck) {
    struct Case {
        const char* name;
        std::deque<Bytes> script;
        uint32_t result;
        int reads;
    };
    // A wait that never sees ready makes one first read plus kNotBusyPolls polls.
    const int limit = 1 + static_cast<int>(CU812OnlineICPCmd::kNotBusyPolls);
    // 0x40 with 0xBF is ready, with a check that sums to 0xFF. 0xC0, FF FF and a clear ready bit
    // keep it polling to the limit. 0x40 with 0xBE fails the check and stops after one read.
    for (const Case& c :
         {Case{"ready", {{0x40, 0xBF}}, 1, 1},
          Case{"busy then ready", {{0xC0, 0x3F}, {0xFF, 0xFF}, {0x40, 0xBF}}, 1, 3},
          Case{"busy bit", {{0xC0, 0x3F}}, 0, limit}, Case{"busy FF FF", {{0xFF, 0xFF}}, 0, limit},
          Case{"ready bit clear", {{0x00, 0xFF}}, 0, limit},
          Case{"wrong check byte", {{0x40, 0xBE}}, 0, 1}}) {
        // The script and the read count are reset for each case, since the fixture is shared
        // across the loop.
        script_ = c.script;
        twoWire_ = 0;
        EXPECT_EQ(cmd_->ISPWaitNotBusy(), c.result) << c.name;
        EXPECT_EQ(twoWire_, c.reads) << c.name;
    }
}

TEST_F(SpeechDrive, StatusMessagesOnlyOutsideWakeUp) {
    // 0x40 + 0xBE = 0xFE, so the status check fails and the raw bytes are printed in the message.
    script_ = {{0x40, 0xBE}};
    uint8_t status = 0;
    EXPECT_EQ(cmd_->ISPReadStatus(status), CU812OnlineICPCmd::kSpeechStatusCheck);
    EXPECT_EQ(console_, "Error: Call read status fail, checksum is invalid.[0x40,0xBE] \r\n");
    console_.clear();
    // The same bad reply repeats, yet wake-up returns 1 and prints nothing.
    EXPECT_EQ(cmd_->ISPWakeUp(), 1u);
    EXPECT_EQ(console_, "");
    script_ = {{0xFF, 0xFF}};
    // FF FF maps to the busy code rather than to a checksum error.
    EXPECT_EQ(cmd_->ISPReadStatus(status), CU812OnlineICPCmd::kSpeechBusy);
}

TEST_F(SpeechDrive, RefusedFramesSendNothing) {
    const Bytes page(512, 0x11);
    uint8_t buffer[512];
    // The request count is taken here, so at the end it shows that none of the refused calls
    // reached the drive.
    const size_t before = drive_->requests.size();
    // A 512-byte partial write and a zero-length one are both refused.
    EXPECT_EQ(cmd_->ISPWritePartial(0x1000, page.data(), 512), kTransportBadArgument);
    EXPECT_EQ(cmd_->ISPWritePartial(0x1000, page.data(), 0), kTransportBadArgument);
    EXPECT_EQ(cmd_->ISPReadPartial(0x1000, buffer, 512), CU812OnlineICPCmd::kSpeechReadParameter);
    const Bytes shortMultiplay{0x7D, 3, 1, 2, 0};
    // The five-byte multiplay fails the count check before anything is sent, and its refusal text
    // reaches the console.
    EXPECT_EQ(cmd_->RunUZWCmdMultiplay(shortMultiplay.data(), 5), kTransportBadArgument);
    EXPECT_NE(console_.find("Error: Run UZW ISP multiplay fail, parameter is valid. Number:3, "
                            "Multiply Index count:2 \r\n"),
              std::string::npos)
        << console_;
    const Bytes notOneWireMultiplay{0xF0, 1, 2};
    // 0xF0 is a valid frame but not a one-wire multiplay, so this call refuses it.
    EXPECT_EQ(cmd_->RunUZWCmdOneWireMultiplay(1, notOneWireMultiplay.data(), 3),
              kTransportBadArgument);
    EXPECT_EQ(drive_->requests.size(), before);
}

TEST_F(SpeechDrive, OneByteAnswerIsReadAsTwoAndAckJudged) {
    const Bytes play{0x7F, 0x01, 0x00, 0x7F};
    uint8_t reply = 0;
    // The caller asks for one reply byte. The first byte of the scripted reply, 0xA5, is what it
    // gets.
    ASSERT_EQ(cmd_->RunUZWCmdTwoWire(play.data(), 4, &reply, 1), 1u);
    EXPECT_EQ(reply, 0xA5);
    const auto& last = drive_->requests.back();
    EXPECT_EQ(last.length, 2u);  // the transport never moves a single byte
    // The CDB holds the relay code 0xEF, then the four frame bytes as given.
    EXPECT_EQ(Bytes(last.cdb + 1, last.cdb + 6), (Bytes{0xEF, 0x7F, 0x01, 0x00, 0x7F}));

    const Bytes vol{0xE5};
    EXPECT_EQ(cmd_->RunUZWCmdOneWire(1, vol.data(), 1), 1u);
    // One-wire commands go out as 0xB3, the first argument, then the frame byte.
    EXPECT_EQ(Bytes(drive_->requests.back().cdb + 1, drive_->requests.back().cdb + 4),
              (Bytes{0xB3, 0x01, 0xE5}));
    // The acknowledgement's second byte changes from 0x06 to 0x00, which is judged as a wrong
    // echo.
    oneWireAck_ = {0xC3, 0x00};
    EXPECT_EQ(cmd_->RunUZWCmdOneWire(1, vol.data(), 1), CU812OnlineICPCmd::kSpeechEchoWrong);
}

TEST_F(SpeechDrive, ChecksumMatchesOnlyAValidEqualReply) {
    struct Case {
        Bytes reply;
        uint32_t result;
    };
    // 12 34 B9 sums to 0xFF and repeats the sent bytes, so it matches. 12 35 B8 is valid but
    // different. 12 34 B8 is equal but fails its check. Both of the last two give 0x22.
    for (const Case& c : {Case{{0x12, 0x34, 0xB9}, 1}, Case{{0x12, 0x35, 0xB8}, 0x22},
                          Case{{0x12, 0x34, 0xB8}, 0x22}}) {
        script_ = {c.reply};
        EXPECT_EQ(cmd_->ISPChecksum(0x12, 0x34), c.result);
    }
}

TEST_F(SpeechDrive, PageReadRejectsAWrongDataCheck) {
    // Every read brings zeros: a zero check byte is wrong for 512 zeros (FF).
    script_ = {{0x40, 0xBF}};
    uint8_t page[512];
    // The zeroed reads give data whose expected check is FF but whose check byte is 0. The page
    // read returns the data-check code and names both values in its message.
    EXPECT_EQ(cmd_->ISPReadPage(0, page), CU812OnlineICPCmd::kSpeechDataCheck);
    EXPECT_NE(console_.find("check checksum fail(FF is difference with 0)"), std::string::npos)
        << console_;
}

}  // namespace
}  // namespace bw
