// The four Bank writer command classes against small fake drives: which board
// each one opens, the CDB and data phase of every operation, the reply checks
// with their result codes, and the log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/FakeScsi.h"
#include "transport/LogCapture.h"
#include "writers/bank/BankWriterM4Cmd.h"
#include "writers/bank/BankWriterOTPCmd.h"
#include "writers/bank/BankWriterProtocol.h"
#include "writers/bank/BankWriterU812Cmd.h"
#include "writers/bank/BankWriterU8EECmd.h"

namespace bw {
namespace {

using test::FakeDrive;
using test::FakeScsiBus;
using test::LogCapture;
using test::RecordedRequest;

// A board that answers like the firmware: the version echo 06 22 01 02 03 04,
// the identification 06 sub EF 40 17 00, and for every other query 06 sub 00
// or the bytes `queryReply` (the erase and switch checks are driven through it).
struct FakeBoard {
    // Tests the four Bank writer command classes against fake drives. FakeBoard answers each
    // request by its sub-command byte cdb[1] with the version echo, a fixed flash identification,
    // or a reply that can be set, while its drive records every request. BoardTest puts one board
    // of each family on one bus and keeps the one whose product text matches the class under test,
    // so a test can check that the other boards were never asked. Open records how many requests
    // the handshake took, so later checks look only at what follows. Parameterised suites then
    // cover request shapes, reply checks, power actions and the decoders.
    explicit FakeBoard(std::shared_ptr<FakeDrive> d) : drive(std::move(d)) {
        drive->answer = [this](const ScsiRequest& r) { return Answer(r); };
    }
    // Every request is reported as fully transferred. Only reads that have a buffer get bytes: the
    // buffer is zeroed, then filled with as many reply bytes as fit.
    ScsiReply Answer(const ScsiRequest& r) {
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        // Writes and requests without a buffer get the success reply with no data.
        if (r.direction != ScsiDirection::FromDevice || !r.data)
            return reply;
        std::vector<uint8_t> bytes;
        const uint8_t sub = r.cdb[1];
        // With echo off the first byte becomes 0x15 instead of 0x06, which makes the board one the
        // opening must refuse.
        if (sub == BankWriterSub::Version)
            bytes = echo ? std::vector<uint8_t>{0x06, 0x22, 0x01, 0x02, 0x03, 0x04}
                         : std::vector<uint8_t>{0x15, 0x22, 0x01, 0x02, 0x03, 0x04};
        else if (sub == BankWriterSub::SpiFlash1Info || sub == BankWriterSub::SpiFlash2Info)
            bytes = {0x06, sub, 0xEF, 0x40, 0x17, 0x00};
        else if (queryReply.empty())
            bytes = {0x06, sub, 0x00};
        else
            bytes = queryReply;
        // Zeroing first clears any bytes past the reply, and the copy is clipped to the request
        // length, so a 3-byte reply to a 16-byte read leaves 13 zeros.
        std::memset(r.data, 0, r.length);
        std::memcpy(r.data, bytes.data(), std::min<size_t>(bytes.size(), r.length));
        return reply;
    }
    // The requests after the opening handshake.
    std::vector<RecordedRequest> After(size_t opened) const {
        // `opened` must not exceed the number of recorded requests; it is the count Open stores
        // right after the handshake.
        return {drive->requests.begin() + static_cast<long>(opened), drive->requests.end()};
    }
    std::shared_ptr<FakeDrive> drive;
    bool echo = true;
    std::vector<uint8_t> queryReply;  // empty: 06 sub 00
};

// One fixture per class: the bus holds one board of every family, so each
// class must pick its own by product text.
template <typename Cmd>
struct BoardTest : ::testing::Test {
    // Each board gets a device path built from its product text. Only the one matching
    // Cmd::kProduct becomes `board`, and the rest stay in `others` so their request lists can be
    // checked empty.
    BoardTest() {
        for (const char* product :
             {"M4 BankWriter1.0", "U812 Bank Writer", "M0 Bank Writer", "KaOTP BankWriter"}) {
            auto drive = bus.Add(std::string("/dev/sg-") + product, "Korvane", product);
            if (std::string(product) == Cmd::kProduct)
                board = std::make_unique<FakeBoard>(drive);
            else
                others.push_back(std::make_unique<FakeBoard>(drive));
        }
    }
    void Open() {
        // Opening must give 1; the handshake's requests are then counted so After() can skip them.
        ASSERT_EQ(cmd.OpenDevice(), 1);
        opened = board->drive->requests.size();
    }
    LogCapture logs;
    FakeScsiBus bus;
    std::unique_ptr<FakeBoard> board;
    std::vector<std::unique_ptr<FakeBoard>> others;
    // Members are built in declaration order, so the command is made only after the bus and the
    // log capture exist.
    Cmd cmd{DeviceBuses{&bus, nullptr, {}, {}}, logs.log};
    size_t opened = 0;
};

// ------------------------------------------------------------- opening

template <typename Cmd>
struct Opening : BoardTest<Cmd> {};
using AllClasses =
    ::testing::Types<CBankWriterM4Cmd, CBankWriterU812Cmd, CBankWriterU8EECmd, CBankWriterOTPCmd>;
TYPED_TEST_SUITE(Opening, AllClasses);

// Opening sends its own board exactly one request, the 16-byte version query with sub 0x22, and
// closing empties the product text again.
TYPED_TEST(Opening, KeepsItsOwnBoardConfirmedByTheVersionEcho) {
    ASSERT_EQ(this->cmd.OpenDevice(), 1);
    EXPECT_TRUE(this->cmd.IsOpen());
    EXPECT_EQ(this->cmd.productId(), TypeParam::kProduct);
    ASSERT_EQ(this->board->drive->requests.size(), 1u);
    const auto& q = this->board->drive->requests[0];
    EXPECT_EQ(q.cdb[0], 0x06);
    EXPECT_EQ(q.cdb[1], 0x22);
    EXPECT_EQ(q.length, 16u);
    for (const auto& other : this->others)
        EXPECT_TRUE(other->drive->requests.empty()) << "a board of another family was asked";
    EXPECT_EQ(this->cmd.CloseDevice(), 1);
    EXPECT_FALSE(this->cmd.IsOpen());
    EXPECT_EQ(this->cmd.productId(), "");
}

TYPED_TEST(Opening, ABoardWithoutTheEchoIsNotTaken) {
    this->board->echo = false;
    EXPECT_NE(this->cmd.OpenDevice(), 1);
    EXPECT_FALSE(this->cmd.IsOpen());
    // When the echo is refused, each open of the drive must have been matched by a close.
    EXPECT_EQ(this->board->drive->opened, this->board->drive->closed);
}

TYPED_TEST(Opening, DestructorIsTraced) {
    LogCapture logs;
    { TypeParam cmd(DeviceBuses{&this->bus, nullptr, {}, {}}, logs.log); }
    // The expected destructor name is chosen by product text, and the last branch covers the OTP
    // board.
    const std::string name = std::string(TypeParam::kProduct) == "M4 BankWriter1.0"
                                 ? "CBankWriterM4Cmd::~CBankWriterM4Cmd"
                             : std::string(TypeParam::kProduct) == "U812 Bank Writer"
                                 ? "CBankWriterU812Cmd::~CBankWriterU812Cmd"
                             : std::string(TypeParam::kProduct) == "M0 Bank Writer"
                                 ? "CBankWriterU8EECmd::~CBankWriterU8EECmd"
                                 : "CBankWriterOTPCmd::~CBankWriterOTPCmd";
    EXPECT_NE(logs.Text().find("TRACE:" + name), std::string::npos) << logs.Text();
}

// ------------------------------------------------------------- request shapes

// One operation of one class and the single request it must send.
struct ShapeRow {
    const char* name;
    const char* product;
    std::function<int(DeviceBuses, std::shared_ptr<I_KaLog>, uint8_t*)> run;
    uint8_t sub;
    ScsiDirection direction;
    uint32_t length;
    uint32_t address;  // CDB bytes 2..5
};
// The case by its name in the test log.
void PrintTo(const ShapeRow& row, std::ostream* os) {
    *os << row.name;
}


// A shared 2 KiB buffer of 0x5A serves as the source of every write and the target of every read,
// so its contents change between cases.
std::vector<uint8_t> gBuffer(0x800, 0x5A);

// Wraps an operation so each case builds its own command object on the given bus and opens it
// first. It returns -1 if opening does not give 1, otherwise the operation's result.
template <typename Cmd>
std::function<int(DeviceBuses, std::shared_ptr<I_KaLog>, uint8_t*)> With(
    std::function<int(Cmd&, uint8_t*)> op) {
    return [op](DeviceBuses buses, std::shared_ptr<I_KaLog> log, uint8_t* data) {
        Cmd cmd(buses, log);
        if (cmd.OpenDevice() != 1)
            return -1;
        return op(cmd, data);
    };
}

class RequestShape : public ::testing::TestWithParam<ShapeRow> {};

// Request 0 is the version echo of opening and request 1 is the operation. CDB byte 0 is always
// 0x06, byte 1 is the row's sub-command, and bytes 2..5 are its address.
TEST_P(RequestShape, SendsOneRequestOfTheDocumentedForm) {
    const ShapeRow& row = GetParam();
    LogCapture logs;
    FakeScsiBus bus;
    FakeBoard board(bus.Add("/dev/sg0", "Korvane", row.product));
    ASSERT_EQ(row.run(DeviceBuses{&bus, nullptr, {}, {}}, logs.log, gBuffer.data()), 1);
    ASSERT_EQ(board.drive->requests.size(), 2u) << "the version echo, then the operation";
    const RecordedRequest& q = board.drive->requests[1];
    EXPECT_EQ(q.cdb[0], 0x06);
    EXPECT_EQ(q.cdb[1], row.sub);
    EXPECT_EQ(q.direction, row.direction);
    EXPECT_EQ(q.length, row.length);
    EXPECT_EQ(q.Address(), row.address);
}

using U8 = CBankWriterU8EECmd;
using U812 = CBankWriterU812Cmd;
using M4 = CBankWriterM4Cmd;
using OTP = CBankWriterOTPCmd;
const auto In = ScsiDirection::FromDevice;
const auto Out = ScsiDirection::ToDevice;

// The erase reads four bytes back at the sector address, while chip reset, erase-all and the info
// queries read 16 bytes at address zero. Each write sends its 0x800 bytes out at the given
// address.
INSTANTIATE_TEST_SUITE_P(
    Operations, RequestShape,
    ::testing::Values(
        ShapeRow{"M4EraseSectorAsksFourBytesAtTheAddress", M4::kProduct,
                 With<M4>([](M4& c, uint8_t*) { return c.EraseSPIFlash4K(0x12345000); }), 0x28, In,
                 4, 0x12345000},
        ShapeRow{"M4WriteSpiFlash", M4::kProduct,
                 With<M4>([](M4& c, uint8_t* b) { return c.WriteSPIFlash(b, 0x800, 0x4000); }),
                 0x32, Out, 0x800, 0x4000},
        ShapeRow{"M4ReadSpiFlash", M4::kProduct,
                 With<M4>([](M4& c, uint8_t* b) { return c.ReadSPIFlash(b, 0x800, 0x800); }), 0x30,
                 In, 0x800, 0x800},
        ShapeRow{"U8EESpiFlash1Info", U8::kProduct, With<U8>([](U8& c, uint8_t*) {
                     std::string t;
                     return c.GetSPIFlash1DeviceInfo(t);
                 }),
                 0x23, In, 16, 0},
        ShapeRow{"U8EEWriteSpiFlash1", U8::kProduct,
                 With<U8>([](U8& c, uint8_t* b) { return c.WriteSPIFlash1(b, 0x800, 0x10); }), 0x32,
                 Out, 0x800, 0x10},
        ShapeRow{"U8EEReadSpiFlash1", U8::kProduct,
                 With<U8>([](U8& c, uint8_t* b) { return c.ReadSPIFlash1(b, 0x800, 0x20); }), 0x30,
                 In, 0x800, 0x20},
        ShapeRow{"U8EEWriteSpiFlash2", U8::kProduct,
                 With<U8>([](U8& c, uint8_t* b) { return c.WriteSPIFlash2(b, 0x800, 0x30); }), 0x43,
                 Out, 0x800, 0x30},
        ShapeRow{"U8EEReadSpiFlash2", U8::kProduct,
                 With<U8>([](U8& c, uint8_t* b) { return c.ReadSPIFlash2(b, 0x800, 0x40); }), 0x42,
                 In, 0x800, 0x40},
        ShapeRow{"U8EEReadFirmware", U8::kProduct,
                 With<U8>([](U8& c, uint8_t* b) { return c.ReadFirmware(b, 0x800, 0); }), 0x37, In,
                 0x800, 0},
        ShapeRow{"U8EEChipResetReadsSixteenBytesAtZero", U8::kProduct,
                 With<U8>([](U8& c, uint8_t*) { return c.ChipReset(); }), 0x38, In, 16, 0},
        ShapeRow{"U812SpiFlash2Info", U812::kProduct, With<U812>([](U812& c, uint8_t*) {
                     std::string t;
                     return c.GetSPIFlash2DeviceInfo(t);
                 }),
                 0x40, In, 16, 0},
        ShapeRow{"U812EraseSpiFlash1", U812::kProduct,
                 With<U812>([](U812& c, uint8_t*) { return c.EraseSPIFlash1(); }), 0x27, In, 16, 0},
        ShapeRow{"U812EraseSpiFlash2", U812::kProduct,
                 With<U812>([](U812& c, uint8_t*) { return c.EraseSPIFlash2(); }), 0x41, In, 16, 0},
        ShapeRow{"U812WriteSpiFlash2", U812::kProduct,
                 With<U812>([](U812& c, uint8_t* b) { return c.WriteSPIFlash2(b, 0x800, 0x100); }),
                 0x43, Out, 0x800, 0x100},
        ShapeRow{"U812ChipReset", U812::kProduct,
                 With<U812>([](U812& c, uint8_t*) { return c.ChipReset(); }), 0x38, In, 16, 0},
        ShapeRow{"OtpSpiFlashId", OTP::kProduct, With<OTP>([](OTP& c, uint8_t*) {
                     std::string t;
                     return c.GetSPIFlashDeviceID(t);
                 }),
                 0x23, In, 16, 0},
        ShapeRow{"OtpWriteSpiFlash", OTP::kProduct,
                 With<OTP>([](OTP& c, uint8_t* b) { return c.WriteSPIFlash(b, 0x800, 0x200); }),
                 0x32, Out, 0x800, 0x200},
        ShapeRow{"OtpWriteFirmwareCarriesTheAddress", OTP::kProduct,
                 With<OTP>([](OTP& c, uint8_t* b) { return c.WriteFirmware(b, 0x800, 0x8000); }),
                 0x36, Out, 0x800, 0x8000}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- replies

using M4Board = BoardTest<CBankWriterM4Cmd>;
using U8EEBoard = BoardTest<CBankWriterU8EECmd>;
using U812Board = BoardTest<CBankWriterU812Cmd>;
using OtpBoard = BoardTest<CBankWriterOTPCmd>;

TEST_F(M4Board, VersionTextAndValueMostSignificantFirstWithoutSuccessLog) {
    Open();
    std::string text;
    uint32_t value = 0;
    ASSERT_EQ(cmd.GetFirmwareVersion(text, &value), 1);
    EXPECT_EQ(text, "01.02.03.04");
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(logs.Text().find("GetFirmwareVersion"), std::string::npos);
}

struct EraseReplyRow {
    const char* name;
    std::vector<uint8_t> reply;
    int result;
    const char* logged;  // empty: nothing logged
};
// The case by its name in the test log.
void PrintTo(const EraseReplyRow& row, std::ostream* os) {
    *os << row.name;
}


class EraseReply : public ::testing::TestWithParam<EraseReplyRow> {};

// The erase is answered with queryReply in place of 06 sub 00. An empty `logged` means no line
// naming EraseSPIFlash4K may appear.
TEST_P(EraseReply, OnlyTheAcknowledgeCountsAsErased) {
    LogCapture logs;
    FakeScsiBus bus;
    FakeBoard board(bus.Add("/dev/sg0", "Korvane", M4::kProduct));
    board.queryReply = GetParam().reply;
    CBankWriterM4Cmd cmd(DeviceBuses{&bus, nullptr, {}, {}}, logs.log);
    ASSERT_EQ(cmd.OpenDevice(), 1);
    EXPECT_EQ(cmd.EraseSPIFlash4K(0x1000), GetParam().result);
    if (*GetParam().logged)
        EXPECT_NE(logs.Text().find(GetParam().logged), std::string::npos) << logs.Text();
    else
        EXPECT_EQ(logs.Text().find("EraseSPIFlash4K"), std::string::npos) << logs.Text();
}

// Only 06 28 00 gives 1. A status byte of 1, or a first byte other than 0x06, gives 0x16, and the
// error line prints the three reply bytes in decimal, so 0x28 shows as 40 and 0x15 as 21.
INSTANTIATE_TEST_SUITE_P(
    Replies, EraseReply,
    ::testing::Values(EraseReplyRow{"Acknowledged", {0x06, 0x28, 0x00}, 1, ""},
                      EraseReplyRow{"BoardReportsFailure",
                                    {0x06, 0x28, 0x01},
                                    0x16,
                                    "ERROR:CBankWriterM4Cmd::EraseSPIFlash4K, 6 40 1"},
                      EraseReplyRow{"WrongEcho",
                                    {0x15, 0x28, 0x00},
                                    0x16,
                                    "ERROR:CBankWriterM4Cmd::EraseSPIFlash4K, 21 40 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(M4Board, FailedTransfersAreLoggedByName) {
    Open();
    // Setting failAfter to the handshake count makes every transfer after opening fail; each
    // operation must then return 7 and log its name with that code.
    board->drive->failAfter = static_cast<int>(opened);
    std::vector<uint8_t> data(0x100);
    EXPECT_EQ(cmd.ReadSPIFlash(data.data(), 0x100, 0), 7);
    EXPECT_EQ(cmd.WriteSPIFlash(data.data(), 0x100, 0), 7);
    EXPECT_EQ(cmd.EraseSPIFlash4K(0), 7);
    const std::string log = logs.Text();
    for (const char* op :
         {"ERROR:CBankWriterM4Cmd::ReadSPIFlash, 7", "ERROR:CBankWriterM4Cmd::WriteSPIFlash, 7",
          "ERROR:CBankWriterM4Cmd::EraseSPIFlash4K, 7"})
        EXPECT_NE(log.find(op), std::string::npos) << op << "\n" << log;
}

TEST_F(U8EEBoard, VersionAndSpiFlashTextsWithTheSuccessLog) {
    Open();
    std::string version;
    std::string info;
    ASSERT_EQ(cmd.GetFirmwareVersion(version), 1);
    ASSERT_EQ(cmd.GetSPIFlash1DeviceInfo(info), 1);
    EXPECT_EQ(version, "01.02.03.04");
    EXPECT_EQ(info, "EF.40.17.00, 8.00 MByte");
    EXPECT_NE(logs.Text().find("INFO:CBankWriterU8EECmd::GetFirmwareVersion, 01.02.03.04, 1 2 3 4"),
              std::string::npos)
        << logs.Text();
}

// A 64 KiB write goes out as one request with sub 0x36, while the read is split into four 16 KiB
// requests with sub 0x37 at addresses 0, 0x4000, 0x8000 and 0xC000.
TEST_F(U8EEBoard, FirmwareGoesAsOneRequestAndComesBackInSixteenKiBPieces) {
    Open();
    std::vector<uint8_t> image(0x10000, 0xA5);
    ASSERT_EQ(cmd.WriteFirmware(image.data(), 0x10000, 0), 1);
    ASSERT_EQ(cmd.ReadFirmware(image.data(), 0x10000, 0), 1);
    auto sent = board->After(opened);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].cdb[1], 0x36);
    EXPECT_EQ(sent[0].length, 0x10000u);
    EXPECT_EQ(sent[0].direction, ScsiDirection::ToDevice);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(sent[i].cdb[1], 0x37);
        EXPECT_EQ(sent[i].length, 0x4000u);
        EXPECT_EQ(sent[i].Address(), (i - 1) * 0x4000u);
    }
}

// Without Open, every call returns 5, sends nothing and leaves the text argument as it was, and
// the refused read is logged.
TEST_F(U8EEBoard, EveryOperationRefusesWhileClosed) {
    std::vector<uint8_t> data(16);
    std::string text = "kept";
    EXPECT_EQ(cmd.GetFirmwareVersion(text), 5);
    EXPECT_EQ(cmd.GetSPIFlash1DeviceInfo(text), 5);
    EXPECT_EQ(cmd.WriteSPIFlash1(data.data(), 16, 0), 5);
    EXPECT_EQ(cmd.ReadSPIFlash2(data.data(), 16, 0), 5);
    EXPECT_EQ(cmd.WriteFirmware(data.data(), 16, 0), 5);
    EXPECT_EQ(cmd.ChipReset(), 5);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(board->drive->requests.empty());
    EXPECT_NE(logs.Text().find("ERROR:CBankWriterU8EECmd::ReadSPIFlash2, 5"), std::string::npos);
}

// After opening, every transfer fails with 7, but of these four calls only WriteFirmware writes an
// error line.
TEST_F(U812Board, ReportsByResultAloneExceptAFailedFirmwareWrite) {
    Open();
    board->drive->failAfter = static_cast<int>(opened);
    std::vector<uint8_t> data(0x100);
    std::string text;
    EXPECT_EQ(cmd.GetFirmwareVersion(text), 7);
    EXPECT_EQ(cmd.EraseSPIFlash1(), 7);
    EXPECT_EQ(cmd.ReadSPIFlash2(data.data(), 0x100, 0), 7);
    EXPECT_EQ(cmd.WriteFirmware(data.data(), 0x100, 0), 7);
    const std::string log = logs.Text();
    EXPECT_NE(log.find("ERROR:CBankWriterU812Cmd::WriteFirmware, 7"), std::string::npos) << log;
    EXPECT_EQ(log.find("CBankWriterU812Cmd::GetFirmwareVersion"), std::string::npos) << log;
    EXPECT_EQ(log.find("CBankWriterU812Cmd::EraseSPIFlash1"), std::string::npos) << log;
    EXPECT_EQ(log.find("CBankWriterU812Cmd::ReadSPIFlash2"), std::string::npos) << log;
}

// The twelve power actions: their switch, the state in CDB byte 2.
struct PowerRow {
    const char* name;
    int action;
    uint8_t sub;
    uint8_t state;
};
// The case by its name in the test log.
void PrintTo(const PowerRow& row, std::ostream* os) {
    *os << row.name;
}


class PowerAction : public ::testing::TestWithParam<PowerRow> {};

// A reply of 0x4A is the one the switches accept. The last request must carry the switch's sub in
// byte 1, 1 to enable or 0 to disable in byte 2, and zero in address bytes 3..5.
TEST_P(PowerAction, ReachesItsSwitchWithTheStateInCdbByteTwo) {
    LogCapture logs;
    FakeScsiBus bus;
    FakeBoard board(bus.Add("/dev/sg0", "Korvane", OTP::kProduct));
    board.queryReply = {0x4A};
    CBankWriterOTPCmd cmd(DeviceBuses{&bus, nullptr, {}, {}}, logs.log);
    ASSERT_EQ(cmd.OpenDevice(), 1);
    EXPECT_STREQ(OtpPowerActionName(GetParam().action), GetParam().name);
    ASSERT_EQ(cmd.RunPowerAction(GetParam().action), 1);
    const RecordedRequest& q = board.drive->requests.back();
    EXPECT_EQ(q.cdb[1], GetParam().sub);
    EXPECT_EQ(q.cdb[2], GetParam().state);
    EXPECT_EQ(q.cdb[3] | q.cdb[4] | q.cdb[5], 0);
    EXPECT_EQ(q.length, 16u);
}

// Actions come in pairs: even numbers enable with state 1 and odd numbers disable with state 0,
// and each pair shares one sub between 0x3A and 0x3F.
INSTANTIATE_TEST_SUITE_P(
    Actions, PowerAction,
    ::testing::Values(PowerRow{"VA_ENABLE", 0, 0x3A, 1}, PowerRow{"VA_DISABLE", 1, 0x3A, 0},
                      PowerRow{"VB_ENABLE", 2, 0x3D, 1}, PowerRow{"VB_DISABLE", 3, 0x3D, 0},
                      PowerRow{"VPPA_ENABLE", 4, 0x3B, 1}, PowerRow{"VPPA_DISABLE", 5, 0x3B, 0},
                      PowerRow{"VPPB_ENABLE", 6, 0x3E, 1}, PowerRow{"VPPB_DISABLE", 7, 0x3E, 0},
                      PowerRow{"VDDA_ENABLE", 8, 0x3C, 1}, PowerRow{"VDDA_DISABLE", 9, 0x3C, 0},
                      PowerRow{"VDDB_ENABLE", 10, 0x3F, 1}, PowerRow{"VDDB_DISABLE", 11, 0x3F, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply whose first byte is not 0x4A gives 2 and an error line. Actions outside 0..11 give 5.
TEST_F(OtpBoard, ASwitchWhoseReplyIsNotAcknowledgedReturnsTwo) {
    Open();
    board->queryReply = {0x00};
    EXPECT_EQ(cmd.SetVPPA(1), 2);
    EXPECT_NE(logs.Text().find("ERROR:CBankWriterOTPCmd::SetVPPA"), std::string::npos);
    board->queryReply = {0x4A};
    EXPECT_EQ(cmd.SetVPPA(0), 1);
    EXPECT_EQ(cmd.RunPowerAction(12), 5);
    EXPECT_EQ(cmd.RunPowerAction(-1), 5);
}

// ------------------------------------------------------------- pure decoding

struct CapacityRow {
    const char* name;
    uint8_t capacity;
    const char* text;
};
// The case by its name in the test log.
void PrintTo(const CapacityRow& row, std::ostream* os) {
    *os << row.name;
}


class SpiFlashText : public ::testing::TestWithParam<CapacityRow> {};

// Reply bytes 2..5 become the dotted identifier, and byte 4 is the size as a power of two: 0x13 is
// 2^19 bytes, shown as 0.50 MByte, while 0x00 is one byte and rounds to 0.00.
TEST_P(SpiFlashText, SizeIsTwoToThePowerOfTheCapacityByte) {
    uint8_t reply[16] = {0x06, 0x23, 0xC8, 0x40, GetParam().capacity, 0x00};
    EXPECT_EQ(SpiFlashInfoTextOfReply(reply), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SpiFlashText,
    ::testing::Values(CapacityRow{"EightMiB", 0x17, "C8.40.17.00, 8.00 MByte"},
                      CapacityRow{"HalfMiB", 0x13, "C8.40.13.00, 0.50 MByte"},
                      CapacityRow{"SixteenMiB", 0x18, "C8.40.18.00, 16.00 MByte"},
                      CapacityRow{"ZeroGivesOneByte", 0x00, "C8.40.00.00, 0.00 MByte"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the value and the text read reply bytes 2..5 most significant first, so FE 01 00 7F gives
// 0xFE01007F.
TEST(BankVersion, TextOfAValueIsMostSignificantByteFirst) {
    EXPECT_EQ(BankVersionText(0x0A0B0C0D), "0A.0B.0C.0D");
    const uint8_t reply[16] = {0x06, 0x22, 0xFE, 0x01, 0x00, 0x7F};
    EXPECT_EQ(BankVersionOfReply(reply), 0xFE01007Fu);
    EXPECT_EQ(BankVersionTextOfReply(reply), "FE.01.00.7F");
}

}  // namespace
}  // namespace bw
