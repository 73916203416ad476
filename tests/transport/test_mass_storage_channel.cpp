// The mass-storage channel: pass-through blocks, CDB layout and persistence,
// bulk chunking, short-query result codes and drive discovery, against small
// fake drives.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "FakeScsi.h"
#include "LogCapture.h"
#include "transport/MassStorageChannel.h"
#include "transport/StorageDescriptor.h"

namespace bw {
namespace {

using test::FakeDrive;
using test::FakeScsiBus;
using test::LogCapture;

// Reference identity: vendor and product names matched against each drive, plus a third field,
// empty here, used as the label of the per-drive trace lines, as the ICP identity below shows.
const MassStorageIdentity kM4{"Korvane", "M4 BankWriter1.0", ""};

// A channel already holding one USB writer drive.
struct OpenChannel : ::testing::Test {
    void SetUp() override {
        drive = bus.Add("/dev/sg1", "Korvane", "M4 BankWriter1.0");
        ASSERT_EQ(channel.OpenDrive(kM4), 1);
    }
    LogCapture logs;
    FakeScsiBus bus;
    std::shared_ptr<FakeDrive> drive;
    CMassStorageChannel channel{&bus, logs.log};
};

// ---------------------------------------------------------------- blocks

TEST(PassThroughBlock, ConstructedBlocksSerialiseWithTheFixedValues) {
    // Bytes 28..79 hold CDB, filler and sense; the buffered block's data offset 0x50 = 80 points
    // just past byte 79, and its data area holds 512 bytes.
    auto direct = SerializePassThroughBlock(MakeDirectPassThroughBlock());
    auto bufferedBlock = MakeBufferedPassThroughBlock();
    auto buffered = SerializePassThroughBlock(bufferedBlock.header);
    for (const auto* b : {&direct, &buffered}) {
        EXPECT_EQ((*b)[0], 0x2C);
        EXPECT_EQ((*b)[1], 0x00);
        EXPECT_EQ((*b)[4], 1) << "TargetId";
        EXPECT_EQ((*b)[6], 16) << "CdbLength";
        EXPECT_EQ((*b)[7], 32) << "SenseInfoLength";
        EXPECT_EQ((*b)[16], 30) << "TimeOutValue";
        EXPECT_EQ((*b)[24], 0x30) << "SenseInfoOffset";
        for (int i = 28; i < 80; ++i)
            ASSERT_EQ((*b)[i], 0) << "CDB, filler and sense start zeroed, byte " << i;
    }
    EXPECT_EQ(buffered[20], 0x50) << "the data area follows the buffered block";
    EXPECT_EQ(direct[20], 0x00);
    EXPECT_EQ(bufferedBlock.data.size(), 512u);
}

// Traced offsets: status at 2, dataIn at 8, the length 0x00013E00 at 12..15 as 00 3E 01 00, the
// low four bytes of the 64-bit buffer value at 20..23 as 88 77 66 55, the CDB at 28..43 and the
// sense at 48..79, matching the sense offset 0x30 = 48.
TEST(PassThroughBlock, FieldsLandLittleEndianAtTheirOffsets) {
    ScsiPassThroughBlock b = MakeDirectPassThroughBlock();
    b.scsiStatus = 0x02;
    b.dataIn = 1;
    b.dataTransferLength = 0x00013E00;
    b.dataBuffer = 0x1122334455667788ull;
    b.cdb[0] = 0x06;
    b.cdb[15] = 0xEE;
    b.sense[31] = 0x77;
    auto s = SerializePassThroughBlock(b);
    EXPECT_EQ(s[2], 0x02);
    EXPECT_EQ(s[8], 1);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 12, s.begin() + 16),
              (std::vector<uint8_t>{0x00, 0x3E, 0x01, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 20, s.begin() + 24),
              (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55}));
    EXPECT_EQ(s[28], 0x06);
    EXPECT_EQ(s[43], 0xEE);
    EXPECT_EQ(s[79], 0x77);
}

// ---------------------------------------------------------------- bulk chunking

struct ChunkRow {
    const char* name;
    uint32_t length;
    std::vector<uint32_t> chunks;
};
// The case by its name in the test log.
void PrintTo(const ChunkRow& row, std::ostream* os) {
    *os << row.name;
}


class BulkChunking : public OpenChannel, public ::testing::WithParamInterface<ChunkRow> {};

TEST_P(BulkChunking, SplitsIntoRequestsStraightFromTheCallersBuffer) {
    const ChunkRow& row = GetParam();
    // One spare byte keeps data() non-null even for length 0, since a null buffer is refused even
    // at length 0.
    std::vector<uint8_t> buffer(row.length + 1);
    // Starting just below 0x01000000 makes addresses carry into CDB byte 2: the second chunk of a
    // 0x4000 split starts at 0x01003000.
    const uint32_t start = 0x00FFF000;
    ASSERT_EQ(channel.BulkTransfer(0x32, 0, row.length, start, buffer.data()), 1);

    ASSERT_EQ(drive->requests.size(), row.chunks.size());
    uint32_t offset = 0;
    for (size_t i = 0; i < row.chunks.size(); ++i) {
        const auto& r = drive->requests[i];
        EXPECT_EQ(r.length, row.chunks[i]) << "request " << i;
        EXPECT_EQ(r.data, buffer.data() + offset) << "request " << i << " must not copy";
        EXPECT_EQ(r.Address(), start + offset) << "request " << i;
        EXPECT_EQ(r.direction, ScsiDirection::ToDevice);
        EXPECT_EQ(r.cdb[0], 0x06);
        EXPECT_EQ(r.cdb[1], 0x32);
        EXPECT_EQ(r.timeoutMs, 30000u);
        EXPECT_NE(r.length, 1u) << "no request may carry exactly one byte";
        offset += r.length;
    }
    EXPECT_EQ(offset, row.length);
}

// Requests hold at most 0x4000 bytes and never exactly 1: 0x4001 would leave a lone byte, so it
// goes as 0x3E00 + 0x201; 0x8001 sends one full chunk first and then the same pair; 0x4002 leaves
// 2 bytes, which may go alone; a zero length still sends one empty request.
INSTANTIATE_TEST_SUITE_P(
    Table, BulkChunking,
    ::testing::Values(
        ChunkRow{"Exactly0x4001GoesAs3E00And201", 0x4001, {0x3E00, 0x201}},
        ChunkRow{"Exactly0x8001GoesAs4000_3E00_201", 0x8001, {0x4000, 0x3E00, 0x201}},
        ChunkRow{"OneFullChunk", 0x4000, {0x4000}}, ChunkRow{"ZeroSendsOneEmptyRequest", 0, {0}},
        ChunkRow{"SixtyFourKiBIsFourChunks", 0x10000, {0x4000, 0x4000, 0x4000, 0x4000}},
        ChunkRow{"TwoBytesOverAChunk", 0x4002, {0x4000, 2}}, ChunkRow{"SixteenBytes", 16, {16}}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x5000 bytes are read as 0x4000 + 0x1000, both from the device, with dataIn set on the direct
// block.
TEST_F(OpenChannel, DeviceToHostSetsDataInAndTheFromDeviceDirection) {
    std::vector<uint8_t> buffer(0x5000);
    ASSERT_EQ(channel.BulkRead(0x30, buffer.data(), 0x5000, 0), 1);
    ASSERT_EQ(drive->requests.size(), 2u);
    for (const auto& r : drive->requests)
        EXPECT_EQ(r.direction, ScsiDirection::FromDevice);
    EXPECT_EQ(channel.directBlock().dataIn, 1);
}

// direction 0 sends to the device, 1 reads from it and 2 is refused; closed closes the channel
// before the calls.
struct RefusalRow {
    const char* name;
    uint32_t direction;
    uint32_t length;
    bool nullBuffer;
    bool closed;
};
// The case by its name in the test log.
void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}


class BulkRefusal : public OpenChannel, public ::testing::WithParamInterface<RefusalRow> {};

// Both entry points check their arguments before sending anything: a length of exactly 1,
// direction 2, a null buffer even at length 0, or a closed channel each give 5.
TEST_P(BulkRefusal, Returns5AndSendsNothing) {
    const RefusalRow& row = GetParam();
    if (row.closed)
        channel.Close();
    std::vector<uint8_t> buffer(64);
    uint8_t* p = row.nullBuffer ? nullptr : buffer.data();
    EXPECT_EQ(channel.BulkTransfer(0x32, row.direction, row.length, 0, p), 5);
    EXPECT_EQ(channel.DirectRequest(0x36, row.direction, row.length, p), 5);
    EXPECT_TRUE(drive->requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BulkRefusal,
                         ::testing::Values(RefusalRow{"LengthOfExactlyOne", 0, 1, false, false},
                                           RefusalRow{"DirectionTwo", 2, 16, false, false},
                                           RefusalRow{"NullBuffer", 1, 16, true, false},
                                           RefusalRow{"NullBufferEvenForZero", 0, 0, true, false},
                                           RefusalRow{"ChannelClosed", 0, 16, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With failAfter 2 the third of the four 0x4000 requests fails, so the result is 7, no fourth
// request goes out, and the drive's text is kept and logged as an error.
TEST_F(OpenChannel, FailedChunkEndsTheTransferWith7AndLogsTheSystemText) {
    drive->failAfter = 2;
    std::vector<uint8_t> buffer(0x10000);
    EXPECT_EQ(channel.BulkTransfer(0x32, 0, 0x10000, 0, buffer.data()), 7);
    EXPECT_EQ(drive->requests.size(), 3u) << "the third request failed, no fourth was sent";
    EXPECT_EQ(channel.lastErrorText(), "Input/output error");
    std::string log = logs.Text();
    EXPECT_NE(log.find("ERROR:Input/output error(Global:"), std::string::npos) << log;
}

// Each reply reports half the length: the first 0x4000 read brings 8192 of 16384 bytes, which ends
// the read with 7 and logs the shortfall with its address 0.
TEST_F(OpenChannel, AShortBulkReadFailsButAShortFixedReplyDoesNot) {
    // The drive brings half of what each request asks for.
    drive->answer = [](const ScsiRequest& r) {
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length / 2;
        return reply;
    };
    std::vector<uint8_t> buffer(0x8000);
    EXPECT_EQ(channel.BulkRead(0x30, buffer.data(), 0x8000, 0), 7);
    EXPECT_EQ(drive->requests.size(), 1u) << "the transfer ended at the short request";
    EXPECT_NE(logs.Text().find("short read, 8192 of 16384 bytes at 0x0"), std::string::npos);
    // Host to device, the count moved is not judged; nor is the reply of the
    // fixed 16-byte reads, which no command examines.
    EXPECT_EQ(channel.BulkWrite(0x32, buffer.data(), 0x8000, 0), 1);
    // DirectRead16 succeeds although only 8 of its 16 bytes came.
    EXPECT_EQ(channel.DirectRead16(0x27), 1);
}

// A chunk the device answered with a refusing status did not get there (or
// back): the transfer fails, in both directions, unless the sense says the
// device did the work (NO SENSE, RECOVERED ERROR).
struct StatusRow {
    const char* name;
    uint8_t status;
    std::vector<uint8_t> sense;
    bool passes;
};
// The case by its name in the test log.
void PrintTo(const StatusRow& row, std::ostream* os) {
    *os << row.name;
}


class ChunkStatus : public OpenChannel, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(ChunkStatus, DecidesWhetherTheTransferGoesOn) {
    const StatusRow& row = GetParam();
    // The second request of each transfer gets the answer under test.
    size_t seen = 0;
    // Counts calls within one transfer; 0xC000 bytes make three 0x4000 chunks, and the second call
    // gets the status under test.
    drive->answer = [&](const ScsiRequest& r) {
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        if (++seen % 3 == 2) {
            reply.scsiStatus = row.status;
            if (!row.sense.empty())
                std::memcpy(reply.sense, row.sense.data(), row.sense.size());
            reply.senseLength = static_cast<uint8_t>(row.sense.size());
        }
        return reply;
    };
    std::vector<uint8_t> buffer(0xC000);
    for (uint32_t direction : {0u, 1u}) {
        SCOPED_TRACE(direction == 0 ? "write" : "read");
        size_t before = drive->requests.size();
        EXPECT_EQ(channel.BulkTransfer(0x32, direction, 0xC000, 0, buffer.data()),
                  row.passes ? 1 : 7);
        EXPECT_EQ(drive->requests.size() - before, row.passes ? 3u : 2u)
            << "a refused chunk ends the transfer there";
        // Reset so the next transfer's second call is hit again; after a refused transfer the
        // count stands at 2, and without the reset the third call would be hit instead.
        seen = 0;
    }
    if (!row.passes) {
        EXPECT_NE(logs.Text().find("SCSI status 0x"), std::string::npos) << logs.Text();
    }
}

// The sense key sits in byte 2 of fixed-format sense (0x70) and byte 1 of descriptor format
// (0x72): keys 0x04 and 0x05 refuse, 0x01 and 0x00 pass. Check condition 0x02 without sense, busy
// 0x08 and reservation conflict 0x18 refuse.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkStatus,
    ::testing::Values(
        StatusRow{"Good", 0x00, {}, true}, StatusRow{"Busy", 0x08, {}, false},
        StatusRow{"HardwareError", 0x02, {0x70, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x44}, false},
        StatusRow{"IllegalRequest", 0x02, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24}, false},
        StatusRow{"RecoveredError", 0x02, {0x70, 0, 0x01, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x17}, true},
        StatusRow{"NoSense", 0x02, {0x70, 0, 0x00, 0, 0, 0, 0, 10}, true},
        StatusRow{"RecoveredInDescriptorFormat", 0x02, {0x72, 0x01, 0x17, 0}, true},
        StatusRow{"CheckConditionWithoutSense", 0x02, {}, false},
        StatusRow{"ReservationConflict", 0x18, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- CDB layout

TEST_F(OpenChannel, AddressGoesMostSignificantByteFirstAndOtherBytesPersist) {
    std::vector<uint8_t> buffer(0x20);
    channel.DirectCdb()[6] = 0xA5;
    channel.DirectCdb()[15] = 0x5A;
    ASSERT_EQ(channel.BulkTransfer(0xE6, 0, 0x20, 0x12345678, buffer.data()), 1);
    // A later request that sets only bytes 0..5 leaves 6..15 as they were.
    ASSERT_EQ(channel.BulkTransfer(0xE7, 1, 0x20, 0x00000100, buffer.data()), 1);
    ASSERT_EQ(drive->requests.size(), 2u);
    const uint8_t first[16] = {0x06, 0xE6, 0x12, 0x34, 0x56, 0x78, 0xA5, 0,
                               0,    0,    0,    0,    0,    0,    0,    0x5A};
    const uint8_t second[16] = {0x06, 0xE7, 0x00, 0x00, 0x01, 0x00, 0xA5, 0,
                                0,    0,    0,    0,    0,    0,    0,    0x5A};
    EXPECT_EQ(0, std::memcmp(drive->requests[0].cdb, first, 16));
    EXPECT_EQ(0, std::memcmp(drive->requests[1].cdb, second, 16));
}

// Byte 9 set on the direct CDB must not show in the buffered block's query; a byte set on the
// buffered CDB stays for the following queries until ShortQueryAt writes address 0 over bytes
// 2..5.
TEST_F(OpenChannel, TheTwoBlocksKeepSeparateCdbs) {
    channel.DirectCdb()[9] = 0x99;
    uint8_t reply[16];
    ASSERT_EQ(channel.ShortQuery(0xAA, 16, reply, sizeof reply), 1);
    EXPECT_EQ(drive->requests.back().cdb[9], 0) << "buffered CDB untouched by the direct one";
    channel.BufferedCdb()[2] = 1;  // e.g. a power switch argument
    ASSERT_EQ(channel.ShortQuery(0x3A, 16, reply, sizeof reply), 1);
    EXPECT_EQ(drive->requests.back().cdb[2], 1);
    ASSERT_EQ(channel.ShortQuery(0x3B, 16, reply, sizeof reply), 1);
    EXPECT_EQ(drive->requests.back().cdb[2], 1) << "an argument byte persists until overwritten";
    ASSERT_EQ(channel.ShortQueryAt(0x22, 0, 16, reply, sizeof reply), 1);
    EXPECT_EQ(drive->requests.back().cdb[2], 0) << "a query at address 0 clears bytes 2..5";
}

// DirectRequest writes only bytes 0 and 1, the fixed 0x06 and the command, leaving bytes 2..15 as
// the caller filled them.
TEST_F(OpenChannel, DirectRequestLeavesTheArgumentBytesAsTheCallerPutThem) {
    uint8_t buffer[16] = {};
    for (int i = 2; i < 16; ++i)
        channel.DirectCdb()[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_EQ(channel.DirectRequest(0xEF, 1, 16, buffer), 1);
    const auto& r = drive->requests.back();
    EXPECT_EQ(r.cdb[0], 0x06);
    EXPECT_EQ(r.cdb[1], 0xEF);
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ(r.cdb[i], 0x10 + i) << "byte " << i;
}

// The bulk transfer leaves 0xABCDEF00 in the direct CDB's address bytes; DirectRead16 must
// overwrite them with 0.
TEST_F(OpenChannel, DirectRead16ReadsSixteenBytesAtAddressZeroIntoTheReply) {
    std::vector<uint8_t> buffer(0x20);
    ASSERT_EQ(channel.BulkTransfer(0x32, 0, 0x20, 0xABCDEF00, buffer.data()), 1);
    // Fills the data phase with 0xC0 upward, so the 16 reply bytes run from 0xC0 to 0xCF.
    drive->answer = [](const ScsiRequest& r) {
        for (uint32_t i = 0; i < r.length; ++i)
            r.data[i] = static_cast<uint8_t>(0xC0 + i);
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        return reply;
    };
    ASSERT_EQ(channel.DirectRead16(0x38), 1);
    const auto& r = drive->requests.back();
    EXPECT_EQ(r.length, 16u);
    EXPECT_EQ(r.direction, ScsiDirection::FromDevice);
    EXPECT_EQ(r.Address(), 0u);
    EXPECT_EQ(r.cdb[1], 0x38);
    EXPECT_EQ(channel.reply()[0], 0xC0);
    EXPECT_EQ(channel.reply()[15], 0xCF);
}

// ---------------------------------------------------------------- short query

// A drive whose replies fill the data phase with a pattern and report `count`
// bytes moved with `status`.
std::function<ScsiReply(const ScsiRequest&)> Answer(uint32_t count, uint8_t status,
                                                    uint8_t first = 0x06) {
    // The pattern fills the whole requested length whatever count is reported, so only the count
    // decides how much the channel takes.
    return [=](const ScsiRequest& r) {
        for (uint32_t i = 0; i < r.length; ++i)
            r.data[i] = static_cast<uint8_t>(first + i);
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = count;
        reply.scsiStatus = status;
        return reply;
    };
}

TEST_F(OpenChannel, ShortQueryAsksForTheLengthIntoTheDataAreaAndCopiesTheReply) {
    drive->answer = Answer(16, 0);
    uint8_t reply[16] = {};
    ASSERT_EQ(channel.ShortQuery(0x22, 16, reply, sizeof reply), 1);
    const auto& r = drive->requests.back();
    EXPECT_EQ(r.direction, ScsiDirection::FromDevice);
    EXPECT_EQ(r.length, 16u);
    // The data phase lands in the buffered block's own data area, not in the caller's array, and
    // is copied from there; reply[15] is 0x06 + 15.
    EXPECT_EQ(r.data, channel.bufferedBlock().data.data());
    EXPECT_EQ(channel.bufferedBlock().header.dataIn, 1);
    EXPECT_EQ(reply[0], 0x06);
    EXPECT_EQ(reply[15], 0x06 + 15);
}

// copied counts the leading destination bytes that must hold the drive's pattern; every later
// byte, including the 8-byte canary, must stay 0xEE.
struct QueryRow {
    const char* name;
    uint32_t length;       // requested
    uint32_t transferred;  // reported by the drive
    uint8_t status;
    size_t destSize;
    int expected;
    size_t copied;  // bytes of dest overwritten
};
// The case by its name in the test log.
void PrintTo(const QueryRow& row, std::ostream* os) {
    *os << row.name;
}


class ShortQueryReply : public OpenChannel, public ::testing::WithParamInterface<QueryRow> {};

TEST_P(ShortQueryReply, ResultAndCopiedBytes) {
    const QueryRow& row = GetParam();
    drive->answer = Answer(row.transferred, row.status, 0x40);
    std::vector<uint8_t> dest(row.destSize + 8, 0xEE);  // canary after the destination
    EXPECT_EQ(channel.ShortQuery(0x23, row.length, dest.data(), row.destSize), row.expected);
    for (size_t i = 0; i < dest.size(); ++i) {
        if (i < row.copied)
            ASSERT_EQ(dest[i], static_cast<uint8_t>(0x40 + i))
                << "byte " << i << " should be copied";
        else
            ASSERT_EQ(dest[i], 0xEE) << "byte " << i << " should be untouched";
    }
}

// A reported count above the request is an overrun: with a bad status the result is 8 and nothing
// is copied, with status 0 only the requested 16 bytes are copied, even into 64 bytes of room. A
// short count copies only what came, a 4-byte destination bounds the copy, and 512 is the largest
// query accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortQueryReply,
    ::testing::Values(QueryRow{"FullReply", 16, 16, 0, 16, 1, 16},
                      QueryRow{"ShortReplyCopiesOnlyWhatCame", 16, 2, 0, 16, 1, 2},
                      QueryRow{"StatusWithoutOverrunStillSucceeds", 16, 16, 2, 16, 1, 16},
                      QueryRow{"OverrunWithBadStatusIs8", 16, 600, 2, 16, 8, 0},
                      QueryRow{"OverrunWithStatusZeroDropsTheExcess", 16, 600, 0, 16, 1, 16},
                      QueryRow{"OverrunNeverCopiesPastTheRequestedBytes", 16, 600, 0, 64, 1, 16},
                      QueryRow{"DestinationSmallerThanReplyBoundsTheCopy", 16, 16, 0, 4, 1, 4},
                      QueryRow{"TwoByteStatusQuery", 2, 2, 0, 16, 1, 2},
                      QueryRow{"LargestQuery", 512, 512, 0, 512, 1, 512}),
    [](const auto& info) { return std::string(info.param.name); });

// The first query leaves its pattern in the data area; the second drive reports 16 bytes moved but
// writes none.
TEST_F(OpenChannel, ShortQueryZeroesTheRequestedDataAreaFirst) {
    drive->answer = Answer(16, 0);
    uint8_t reply[16];
    ASSERT_EQ(channel.ShortQuery(0x22, 16, reply, sizeof reply), 1);
    // A drive that moves nothing into the data area but reports 16 bytes:
    // the caller must see zeros, not the previous reply.
    drive->answer = [](const ScsiRequest&) {
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = 16;
        return reply;
    };
    ASSERT_EQ(channel.ShortQuery(0x22, 16, reply, sizeof reply), 1);
    for (uint8_t b : reply)
        ASSERT_EQ(b, 0);
}

// Lengths 1 and 513 are refused like a null destination or a closed channel, and no request
// reaches the drive; queries of 2 and 512 bytes pass elsewhere.
TEST_F(OpenChannel, ShortQueryRefusesBadArgumentsWith5) {
    uint8_t reply[16];
    EXPECT_EQ(channel.ShortQuery(0x22, 1, reply, sizeof reply), 5) << "length 1";
    EXPECT_EQ(channel.ShortQuery(0x22, 513, reply, sizeof reply), 5) << "over 512";
    EXPECT_EQ(channel.ShortQuery(0x22, 16, nullptr, 16), 5) << "null destination";
    channel.Close();
    EXPECT_EQ(channel.ShortQuery(0x22, 16, reply, sizeof reply), 5) << "closed";
    EXPECT_EQ(channel.DirectRead16(0x38), 5) << "closed";
    EXPECT_TRUE(drive->requests.empty());
}

TEST_F(OpenChannel, FailedShortQueryIs7WithTheSystemTextLoggedUnderGlobal) {
    // failAfter 0 fails the very first request.
    drive->failAfter = 0;
    uint8_t reply[16];
    EXPECT_EQ(channel.ShortQuery(0x22, 16, reply, sizeof reply), 7);
    std::string log = logs.Text();
    EXPECT_NE(log.find("ERROR:Input/output error(Global:"), std::string::npos) << log;
}

// ---------------------------------------------------------------- discovery

// Drives that answer the 0x22 version query with `b0 b1`.
void AnswerVersion(FakeDrive& d, uint8_t b0, uint8_t b1) {
    // Only a request with command 0x22 in CDB byte 1 and room for two bytes gets the pair; all
    // others succeed with their data untouched.
    d.answer = [=](const ScsiRequest& r) {
        if (r.length >= 2 && r.cdb[1] == 0x22) {
            r.data[0] = b0;
            r.data[1] = b1;
        }
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        return reply;
    };
}

// Vendor and product the fake drive reports, and whether OpenDrive must accept it against kM4.
struct DiscoveryRow {
    const char* name;
    std::string vendor;
    std::string product;
    bool matches;
};
// The case by its name in the test log.
void PrintTo(const DiscoveryRow& row, std::ostream* os) {
    *os << row.name;
}


class DriveNames : public ::testing::TestWithParam<DiscoveryRow> {};

// Each reported name must start with the reference name, ignoring case: a longer vendor or product
// matches, a shorter or different one does not, and empty names never do.
TEST_P(DriveNames, VendorThenProductAreCaseInsensitivePrefixes) {
    const DiscoveryRow& row = GetParam();
    FakeScsiBus bus;
    auto drive = bus.Add("/dev/sg3", row.vendor, row.product);
    LogCapture logs;
    CMassStorageChannel channel(&bus, logs.log);
    EXPECT_EQ(channel.OpenDrive(kM4), row.matches ? 1 : 0);
    EXPECT_EQ(channel.IsOpen(), row.matches);
    EXPECT_EQ(drive->opened, row.matches ? 1 : 0) << "only a matching drive is opened (locked)";
    // The channel is still open here, so no handle has been released yet.
    EXPECT_EQ(drive->closed, 0);
    if (row.matches) {
        EXPECT_EQ(channel.vendorId(), row.vendor);
        EXPECT_EQ(channel.productId(), row.product);
    } else {
        EXPECT_EQ(channel.vendorId(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriveNames,
    ::testing::Values(
        DiscoveryRow{"ExactNames", "Korvane", "M4 BankWriter1.0", true},
        DiscoveryRow{"UpperCaseVendor", "KORVANE", "M4 BankWriter1.0", true},
        DiscoveryRow{"LowerCaseProduct", "Korvane", "m4 bankwriter1.0", true},
        DiscoveryRow{"ProductWithMoreCharacters", "Korvane", "M4 BankWriter1.01", true},
        DiscoveryRow{"VendorWithMoreCharacters", "KorvaneX", "M4 BankWriter1.0", true},
        DiscoveryRow{"VendorShorterThanReference", "Korvan", "M4 BankWriter1.0", false},
        DiscoveryRow{"OtherProduct", "Korvane", "U812 Bank Writer", false},
        DiscoveryRow{"OtherVendor", "Generic", "M4 BankWriter1.0", false},
        DiscoveryRow{"EmptyTexts", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The non-USB drive with the same names is not even tried: it is absent from openedPaths.
TEST(DriveDiscovery, NonUsbDrivesAreNeverOpened) {
    FakeScsiBus bus;
    auto sata = bus.Add("/dev/sg0", "Korvane", "M4 BankWriter1.0", /*usb=*/false);
    auto usb = bus.Add("/dev/sg1", "Korvane", "M4 BankWriter1.0", /*usb=*/true);
    CMassStorageChannel channel(&bus);
    ASSERT_EQ(channel.OpenDrive(kM4), 1);
    EXPECT_EQ(channel.devicePath(), "/dev/sg1");
    EXPECT_EQ(bus.openedPaths, (std::vector<std::string>{"/dev/sg1"}));
    EXPECT_EQ(sata->opened, 0);
}

// Four matching drives: sg1 answers the query with 06 23, differing from the accepted 06 22 in its
// second byte; sg2 cannot be opened; sg3 is accepted; sg4 must not be reached.
TEST(DriveDiscovery, ConfirmationFailureClosesTheDriveAndMovesOn) {
    FakeScsiBus bus;
    auto wrongEcho = bus.Add("/dev/sg1", "Korvane", "M4 BankWriter1.0");
    auto unopenable = bus.Add("/dev/sg2", "Korvane", "M4 BankWriter1.0");
    bus.entries[1].openFails = true;
    auto right = bus.Add("/dev/sg3", "Korvane", "M4 BankWriter1.0");
    auto later = bus.Add("/dev/sg4", "Korvane", "M4 BankWriter1.0");
    AnswerVersion(*wrongEcho, 0x06, 0x23);
    AnswerVersion(*right, 0x06, 0x22);
    AnswerVersion(*later, 0x06, 0x22);
    CMassStorageChannel channel(&bus);
    ASSERT_EQ(channel.OpenDrive(kM4, CMassStorageChannel::ConfirmVersionEcho), 1);
    EXPECT_EQ(channel.devicePath(), "/dev/sg3");
    EXPECT_EQ(wrongEcho->closed, 1);
    EXPECT_EQ(right->closed, 0);
    EXPECT_EQ(later->opened, 0) << "the first accepted drive ends the scan";
    // The confirmation was a 16-byte short query 0x22 at address 0.
    ASSERT_EQ(right->requests.size(), 1u);
    const auto& q = right->requests[0];
    EXPECT_EQ(q.cdb[0], 0x06);
    EXPECT_EQ(q.cdb[1], 0x22);
    EXPECT_EQ(q.Address(), 0u);
    EXPECT_EQ(q.length, 16u);
}

TEST(DriveDiscovery, ConfirmationThatCannotBeSentRefusesTheDrive) {
    FakeScsiBus bus;
    auto dead = bus.Add("/dev/sg1", "Korvane", "M4 BankWriter1.0");
    // The confirmation query itself fails, which rejects and closes the drive just as a wrong
    // answer does.
    dead->failAfter = 0;
    CMassStorageChannel channel(&bus);
    EXPECT_EQ(channel.OpenDrive(kM4, CMassStorageChannel::ConfirmVersionEcho), 0);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(dead->closed, 1);
}

TEST(DriveDiscovery, OpeningAgainClosesThePreviousDriveFirst) {
    FakeScsiBus bus;
    auto drive = bus.Add("/dev/sg1", "Korvane", "M4 BankWriter1.0");
    CMassStorageChannel channel(&bus);
    ASSERT_EQ(channel.OpenDrive(kM4), 1);
    // The confirmation callback issues a request, so this check runs inside the second OpenDrive.
    drive->answer = [&](const ScsiRequest& r) {
        // During the second scan the first handle is already released.
        EXPECT_EQ(drive->opened - drive->closed, 1);
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        return reply;
    };
    // Any callable taking the channel can confirm a drive; here a 16-byte read must succeed.
    ASSERT_EQ(
        channel.OpenDrive(kM4, [](CMassStorageChannel& c) { return c.DirectRead16(0x38) == 1; }),
        1);
    EXPECT_EQ(drive->opened, 2);
    EXPECT_EQ(drive->closed, 1);
    // Close releases the second handle and clears the vendor and product.
    channel.Close();
    EXPECT_EQ(drive->closed, 2);
    EXPECT_EQ(channel.vendorId(), "");
    EXPECT_EQ(channel.productId(), "");
}

// A writer another run holds: the discovery takes a free one of the same
// kind at once, waits (bounded) for a held one otherwise, and says busy.
TEST(DriveDiscovery, AHeldDriveIsPassedOverForAFreeOneOrReportedBusy) {
    FakeScsiBus bus;
    auto held = bus.Add("/dev/sg1", "Korvane", "M4 BankWriter1.0");
    bus.entries[0].busy = true;
    auto other = bus.Add("/dev/sg2", "Korvane", "M4 BankWriter1.0");
    CMassStorageChannel channel(&bus);
    // The held sg1 is passed over at once in favour of the free sg2.
    ASSERT_EQ(channel.OpenDrive(kM4), 1);
    EXPECT_EQ(channel.devicePath(), "/dev/sg2");
    EXPECT_FALSE(channel.busy());

    bus.entries[1].busy = true;
    bus.openedPaths.clear();
    // With both drives held, the default call keeps retrying them for a bounded time, never gets a
    // handle to the held sg1, and ends with 0 and busy set.
    EXPECT_EQ(channel.OpenDrive(kM4), 0);
    EXPECT_TRUE(channel.busy());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_GT(bus.openedPaths.size(), 2u) << "the held drives were tried again while waiting";
    EXPECT_EQ(held->opened, 0);

    bus.openedPaths.clear();
    // No confirmation and waitWhileBusy false: each of the two paths is attempted once.
    EXPECT_EQ(channel.OpenDrive(kM4, {}, /*waitWhileBusy=*/false), 0);
    EXPECT_TRUE(channel.busy());
    EXPECT_EQ(bus.openedPaths.size(), 2u) << "a quick check tries each drive once";
}

TEST(DriveDiscovery, TheReportListsTheNodesSeenAndThoseRefusedForPermission) {
    FakeScsiBus bus;
    bus.Add("/dev/sg0", "ATA", "Some Disk", /*usb=*/false);
    bus.Add("/dev/sg3", "Korvane", "M4 BankWriter1.0");
    bus.entries[1].openFails = true;  // permission denied
    CMassStorageChannel channel(&bus);
    EXPECT_EQ(channel.OpenDrive(kM4), 0);
    EXPECT_FALSE(channel.busy());
    // seen lists every node the bus returned, the non-USB disk included; denied lists only the
    // node refused for permission.
    EXPECT_EQ(channel.report().seen, (std::vector<std::string>{"/dev/sg0", "/dev/sg3"}));
    EXPECT_EQ(channel.report().denied, std::vector<std::string>{"/dev/sg3"});
    // Passing no HID report leaves the hidraw part out of the text.
    std::string text = NoWriterFoundText("a Bank writer", &channel.report(), nullptr,
                                         "/usr/lib/udev/rules.d/70-burnwright.rules");
    EXPECT_NE(text.find("looked for a Bank writer."), std::string::npos) << text;
    EXPECT_NE(text.find("SCSI generic nodes seen: /dev/sg0, /dev/sg3."), std::string::npos);
    EXPECT_NE(text.find("No permission to open /dev/sg3: install the udev rules "
                        "/usr/lib/udev/rules.d/70-burnwright.rules"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("hidraw"), std::string::npos) << "HID was not searched";
}

TEST(DriveDiscovery, NoBusFindsNothing) {
    // A channel without a bus finds no drive and refuses queries with 5.
    CMassStorageChannel channel(nullptr);
    EXPECT_EQ(channel.OpenDrive(kM4), 0);
    uint8_t reply[16];
    EXPECT_EQ(channel.ShortQuery(0x22, 16, reply, 16), 5);
}

// Both drives are USB, so each gets a trace line with the identity's label even though the first
// does not match; the descriptor dumps show the matched drive's names.
TEST(DriveDiscovery, LogsBothDescriptorBlocksAndEachInspectedUsbDrive) {
    FakeScsiBus bus;
    bus.Add("/dev/sg1", "Generic", "Flash Disk");
    bus.Add("/dev/sg2", "korVane", "USB-ICE V1.1 /B5");
    LogCapture logs;
    CMassStorageChannel channel(&bus, logs.log);
    MassStorageIdentity icp{"korVane", "USB-ICE V1.1 /B5", "CU812OnlineICPCmd::OpenDevice"};
    ASSERT_EQ(channel.OpenDrive(icp), 1);
    std::string log = logs.Text();
    for (const char* expected :
         {"DEBUG:***** STORAGE ADAPTER DESCRIPTOR DATA *****",
          "DEBUG:***** STORAGE DEVICE DESCRIPTOR DATA *****", "       AdapterUsesPio: False",
          "             Bus Type: Usb", "            Vendor Id: korVane",
          "           Product Id: USB-ICE V1.1 /B5",
          "TRACE:CU812OnlineICPCmd::OpenDevice, PID = Flash Disk, VID = Generic",
          "TRACE:CU812OnlineICPCmd::OpenDevice, PID = USB-ICE V1.1 /B5, VID = korVane"}) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
}

// Indexes 0..8 have names; 9 and anything above give Not Defined.
TEST(StorageDescriptor, BusTypeNames) {
    const char* names[] = {"Unknown", "Scsi",  "Atapi", "Ata", "1394",
                           "Ssa",     "Fibre", "Usb",   "RAID"};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(BusTypeName(i), names[i]) << i;
    EXPECT_STREQ(BusTypeName(9), "Not Defined");
    EXPECT_STREQ(BusTypeName(0xFFFFFFFF), "Not Defined");
}

// A drive with empty identification yields false, clears both outputs from their old values, and
// logs that no device descriptor is supported.
TEST(StorageDescriptor, DriveWithoutIdentificationHasNoDeviceDescriptor) {
    LogCapture logs;
    std::string product = "old";
    std::string vendor = "old";
    ScsiDriveInfo drive{"/dev/sg9", "", "", "", true, ""};
    EXPECT_FALSE(QueryPropertyForDevice(product, vendor, drive, *logs.log));
    EXPECT_EQ(product, "");
    EXPECT_EQ(vendor, "");
    EXPECT_NE(logs.Text().find("QueryPropertyForDevice - No device descriptor supported on the "
                               "device"),
              std::string::npos);
}

}  // namespace
}  // namespace bw
