#pragma once
// The mass-storage command channel: one open writer drive and the two
// pass-through blocks through which vendor commands travel inside 16-byte
// CDBs. Every mass-storage command class embeds its own channel; nothing is
// shared between channels.
//
// CDB: byte 0 is the vendor operation code 0x06, byte 1 the sub-command,
// bytes 2..5 a flash address (most significant byte first) or operation
// arguments. Each block keeps its own CDB: a request sets byte 0, byte 1 and
// the bytes its operation defines; every other byte keeps what earlier
// requests on the same block left there (0 after construction). Callers put
// extra argument bytes with BufferedCdb()/DirectCdb() before the request.
//
// Error contract: the primitives return kTransportOk (1), kTransportBadArgument
// (5: closed, null buffer, length exactly 1, direction not 0/1, short query
// longer than 512), kTransportCallFailed (7: the pass-through call failed; the
// system's text is logged at level 1 with the source "Global" and kept in
// lastErrorText()) or kTransportOverrun (8, short query only). Nothing throws.
// One thread at a time per channel; no locks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "log/KaLog.h"
#include "transport/DeviceOpen.h"
#include "transport/PassThroughBlock.h"
#include "transport/ScsiBus.h"
#include "transport/TransportResult.h"

namespace bw {

// True when a request's SCSI status means the device did what was asked:
// GOOD, or CHECK CONDITION with sense key NO SENSE or RECOVERED ERROR.
// Otherwise false with the status and sense key in *why.
bool ScsiStatusDone(const ScsiPassThroughBlock& block, std::string* why);

class CMassStorageChannel;

// What a writer drive must report: vendor and product texts, compared
// case-insensitively as prefixes (the drive's text must start with these).
struct MassStorageIdentity {
    std::string vendor;
    std::string product;
    // When not empty, every USB drive inspected is logged at level 5 as
    // "<inspectLogName>, PID = <product>, VID = <vendor>".
    std::string inspectLogName;
};

// The class's own acceptance step, run on a drive whose texts matched while
// the channel holds it open. True accepts the drive.
using DriveConfirmation = std::function<bool(CMassStorageChannel&)>;

class CMassStorageChannel {
public:
    static constexpr uint8_t kVendorOperation = 0x06;
    static constexpr uint32_t kMaxShortQuery = ScsiPassThroughBufferedBlock::kDataAreaSize;
    static constexpr uint32_t kChunk = 0x4000;
    static constexpr uint32_t kOddChunk = 0x3E00;  // used when exactly kChunk + 1 remain
    static constexpr size_t kReplySize = 16;
    static constexpr uint8_t kVersionQuery = 0x22;

    // `bus` may be null (then no drive is ever found). `log` defaults to the
    // process logger.
    explicit CMassStorageChannel(IScsiBus* bus, std::shared_ptr<I_KaLog> log = nullptr);
    ~CMassStorageChannel();
    CMassStorageChannel(const CMassStorageChannel&) = delete;
    CMassStorageChannel& operator=(const CMassStorageChannel&) = delete;

    // Drive discovery: closes what is open, then walks the bus's drives in
    // order, skipping drives not on USB, drives whose texts do not match,
    // drives that fail to open and drives the confirmation refuses (each is
    // closed again). Only matching drives are opened, and opening locks the
    // drive for this run: a drive another run holds is passed over, and when
    // no other drive was accepted the walk is repeated until one frees up,
    // for at most kDeviceLockWaitMs (Clock::Limit). The first accepted drive
    // stays open. Returns 1 when one was kept, 0 otherwise (nothing open,
    // both texts empty); report() then says what was seen, and busy() that a
    // matching drive stayed held by another run.
    // With waitWhileBusy false a held drive is given up at once (a quick
    // check that must not hold a run up).
    int OpenDrive(const MassStorageIdentity& identity, const DriveConfirmation& confirm = {},
                  bool waitWhileBusy = true);
    const DiscoveryReport& report() const { return report_; }
    bool busy() const { return report_.busy; }
    // Closes the drive and empties both texts. Harmless when closed.
    void Close();
    bool IsOpen() const { return device_ != nullptr; }

    const std::string& vendorId() const { return vendorId_; }
    const std::string& productId() const { return productId_; }
    const std::string& devicePath() const { return devicePath_; }
    // The open drive as /ListWriters names it: its port, else its path.
    const std::string& deviceIdentifier() const { return deviceIdentifier_; }

    // The confirmation of the Bank writer classes: short query 0x22 of 16
    // bytes at address 0 must succeed and its reply start with 06 22.
    static bool ConfirmVersionEcho(CMassStorageChannel& channel);

    // --- CDB access (16 bytes each) ---
    uint8_t* BufferedCdb() { return buffered_.header.cdb.data(); }
    uint8_t* DirectCdb() { return direct_.cdb.data(); }
    // Bytes 2..5 of a CDB = value, most significant byte first.
    static void PutAddress(uint8_t* cdb, uint32_t value);

    // --- Short query (buffered block) ---
    // Sets CDB bytes 0 and 1 and asks for `length` (0..512, not 1) bytes from
    // the device. On 1 the returned bytes are in dest, at most
    // min(returned, length, destSize) of them: a device that reports more than
    // was asked (with SCSI status 0) has the excess dropped. Bytes of dest
    // past the copied count are left as they were.
    int ShortQuery(uint8_t sub, uint32_t length, uint8_t* dest, size_t destSize);
    // The same with CDB bytes 2..5 = argument first (0 for plain queries).
    int ShortQueryAt(uint8_t sub, uint32_t argument, uint32_t length, uint8_t* dest,
                     size_t destSize);
    // Into the 16-byte reply buffer (argument bytes as left in the CDB).
    int ShortQuery(uint8_t sub, uint32_t length);
    // Whether the device answered the last short query itself, judged by its
    // SCSI status as bulk transfers are (a short query's result ignores it):
    // false with the status and sense key in *why for BUSY or a CHECK
    // CONDITION other than NO SENSE / RECOVERED ERROR, whose reply bytes are
    // not the device's answer.
    bool LastQueryAnswered(std::string* why = nullptr) const;

    // --- Bulk transfer (direct block) ---
    // direction 0 = host to device, 1 = device to host. Moves `length` bytes
    // in requests of 0x4000 bytes straight from/into `buffer` (never copied),
    // CDB bytes 2..5 = address of each request. A remaining count of exactly
    // 0x4001 goes as 0x3E00 + 0x201 so that no request carries one byte;
    // length 0 sends one empty request. A failed request ends the transfer
    // with 7; the part already moved stays moved. A request answered with a
    // SCSI status other than GOOD also ends it with 7 (BUSY or CHECK
    // CONDITION means the device did not take or give that chunk), except a
    // CHECK CONDITION whose sense key is NO SENSE or RECOVERED ERROR: the
    // chunk went through. A device-to-host request that brings fewer bytes
    // than it asked for also ends the transfer with 7: the rest of the
    // caller's buffer would otherwise pass for data read from the device.
    int BulkTransfer(uint8_t sub, uint32_t direction, uint32_t length, uint32_t address,
                     uint8_t* buffer);
    // Host-to-device form for callers holding const data (the device only
    // reads the buffer in that direction).
    int BulkWrite(uint8_t sub, const uint8_t* buffer, uint32_t length, uint32_t address);
    int BulkRead(uint8_t sub, uint8_t* buffer, uint32_t length, uint32_t address);
    // The fixed 16-byte device-to-host read at address 0 into the reply buffer.
    int DirectRead16(uint8_t sub);
    // One direct request of any length (not chunked), CDB bytes 2..15 as the
    // caller left them. Same refusals and status judgement as BulkTransfer.
    int DirectRequest(uint8_t sub, uint32_t direction, uint32_t length, uint8_t* buffer);

    // --- State for class operations, the debug log and tests ---
    const uint8_t* reply() const { return reply_.data(); }
    const ScsiPassThroughBlock& directBlock() const { return direct_; }
    const ScsiPassThroughBufferedBlock& bufferedBlock() const { return buffered_; }
    const std::string& lastErrorText() const { return lastErrorText_; }
    // The last request was not answered within its time limit (the drive
    // stopped answering; asking it again would wait as long once more).
    bool lastCallTimedOut() const { return lastCallTimedOut_; }
    I_KaLog& log() { return *log_; }

private:
    int CheckDirect(uint32_t direction, uint32_t length, const uint8_t* buffer) const;
    // Sends the direct block's current request; 1 or 7.
    int ExecuteDirect(uint8_t* data, uint32_t length);
    // 1 when the direct block's last answer let the chunk through, else 7
    // (logged, text kept).
    int JudgeStatus(uint32_t address);
    // One walk over the drives; 1 when a drive was accepted.
    int TryDrives(const MassStorageIdentity& identity, const DriveConfirmation& confirm,
                  bool& sawBusy);
    int Transfer(uint8_t sub, uint32_t direction, uint32_t length, uint32_t address,
                 uint8_t* buffer, bool requireFullReads);
    void ReportCallFailure(const ScsiReply& reply);
    static void StoreReply(ScsiPassThroughBlock& block, const ScsiReply& reply);

    IScsiBus* bus_;
    std::shared_ptr<I_KaLog> log_;
    std::unique_ptr<IScsiDevice> device_;
    std::string vendorId_;
    std::string productId_;
    std::string devicePath_;
    std::string deviceIdentifier_;
    std::string lastErrorText_;
    bool lastCallTimedOut_ = false;
    DiscoveryReport report_;
    ScsiPassThroughBlock direct_ = MakeDirectPassThroughBlock();
    ScsiPassThroughBufferedBlock buffered_ = MakeBufferedPassThroughBlock();
    std::array<uint8_t, kReplySize> reply_{};
};

// The sense key of fixed (0x70/0x71) or descriptor (0x72/0x73) format sense
// data; 0 (NO SENSE) when there is none.
uint8_t SenseKeyOf(const uint8_t* sense, size_t length);

// Case-insensitive prefix match over the length of `reference` (a shorter
// text never matches a longer reference).
bool MatchesPrefixNoCase(const std::string& text, const std::string& reference);

}  // namespace bw
