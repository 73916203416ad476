// The speech-chip operations of CU812OnlineICPCmd: single commands on the two
// wires or the one wire, and the ISP of the chip's resource memory. The chip's
// frames come from SpeechFrames; this file moves them through the dongle's
// transport and judges the chip's answers.
#include <algorithm>
#include <cstring>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "writers/icp/SpeechFrames.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw {

namespace {

// Frame limits follow from the 16-byte CDB: a two-wire frame starts at byte 2, which leaves 14
// bytes. A one-wire frame starts at byte 3, after the pull level, which leaves 13. Chip replies
// are at most 16 bytes.
constexpr const char* kClass = "CU812OnlineICPCmd";
constexpr uint32_t kEchoQueryLength = 16;
// Pause after an accepted write start or resource index, and after each page write or read, before
// the chip is asked anything again.
constexpr uint32_t kIspPauseMs = 50;
// Longer pause between sending a multiplay frame and asking the dongle for the chip's echo.
constexpr uint32_t kMultiplayPauseMs = 200;
// Length of the area information reply that AreaQuery decodes; the mass query asks for one byte
// more.
constexpr uint32_t kInformationLength = 12;
constexpr uint32_t kMaxTwoWireFrame = 14;
constexpr uint32_t kMaxOneWireFrame = 13;
constexpr uint32_t kMaxReply = 16;

// Renders exactly 16 CDB bytes as comma-separated two-digit hex for the debug log, so the caller
// must pass a full CDB.
std::string CdbText(const uint8_t* cdb) {
    std::string text = StrFormat("%.2X", cdb[0]);
    for (int i = 1; i < 16; ++i)
        text += StrFormat(",%.2X", cdb[i]);
    return text;
}

}  // namespace

// Logs at info level and, only in console mode with a console callback set, also sends the text
// with an "Information:" prefix and CRLF; speechText_ is left as it is.
void CU812OnlineICPCmd::SpeechInfo(const std::string& text) const {
    GetLogger()->Log("%s: %s", kLogInfo, kClass, text.c_str());
    if (consoleMode_ && consoleText_)
        consoleText_(StrFormat("%s %s %s", "Information:", text.c_str(), "\r\n"));
}

// Keeps the text in speechText_ as the last speech error, logs it with the code in hex, echoes it
// to the console like SpeechInfo, and returns the code unchanged so callers can write return
// SpeechFail(...).
uint32_t CU812OnlineICPCmd::SpeechFail(uint32_t code, const std::string& text) {
    speechText_ = text;
    GetLogger()->Log("%s: %s (0x%X)", kLogError, kClass, text.c_str(), code);
    if (consoleMode_ && consoleText_)
        consoleText_(StrFormat("%s %s %s", "Error:", text.c_str(), "\r\n"));
    return code;
}

// Shared mass-storage path: the whole CDB is copied into the channel's direct CDB and sent with
// cdb[1] as the dongle command, which every caller fills. Callers pass direction 1 to read a reply
// and 0 to send data. A transport error is returned as the transport's own code.
uint32_t CU812OnlineICPCmd::MassSpeechRequest(const std::array<uint8_t, 16>& cdb,
                                              uint32_t direction, uint32_t length,
                                              uint8_t* buffer) {
    CMassStorageChannel& mass = link_.mass();
    std::memcpy(mass.DirectCdb(), cdb.data(), cdb.size());
    const int r = mass.DirectRequest(cdb[1], direction, length, buffer);
    if (r != static_cast<int>(kTransportOk))
        return static_cast<uint32_t>(r);
    // A reply shorter than asked leaves part of the buffer unread: not the chip's.
    if (direction == 1 && mass.directBlock().dataTransferLength < length)
        return kTransportCallFailed;
    return kTransportOk;
}

// Sends one two-wire frame and copies replyLength reply bytes out. speechText_ is cleared first,
// so callers see only this call's text. The frame must be 1 to 14 bytes and the reply 1 to 16;
// otherwise kTransportBadArgument is returned before anything is sent.
uint32_t CU812OnlineICPCmd::RunUZWCmdTwoWire(const uint8_t* frame, uint32_t length, uint8_t* reply,
                                             uint32_t replyLength) {
    speechText_.clear();
    if (!frame || !reply || length == 0 || length > kMaxTwoWireFrame || replyLength == 0 ||
        replyLength > kMaxReply)
        return kTransportBadArgument;
    switch (link_.mode()) {
        case kIcpTransportMass: {
            std::array<uint8_t, 16> cdb{};
            cdb[0] = CMassStorageChannel::kVendorOperation;
            cdb[1] = speech::kDongleTwoWire;
            // The frame fills cdb[2] onward; a 14-byte frame ends exactly at cdb[15].
            std::memcpy(&cdb[2], frame, length);
            GetLogger()->Log("RunUZWCmdTwoWireToFW:%s", kLogDebug, CdbText(cdb.data()).c_str());
            // The transport moves no single bytes: a one-byte answer is read
            // as two, of which the first is the chip's.
            std::array<uint8_t, kMaxReply> answer{};
            // Example: ISPReadStatus asks for 2 bytes and gets 2, but TwoWireIsp's replyLength 1
            // becomes asked 2, and only answer[0] is copied. The 16-byte answer array holds any
            // allowed replyLength.
            const uint32_t asked = std::max<uint32_t>(replyLength, 2);
            uint32_t r = MassSpeechRequest(cdb, 1, asked, answer.data());
            if (r == kTransportOk)
                std::memcpy(reply, answer.data(), replyLength);
            return r;
        }
        case kIcpTransportHid: {
            CHidExchange& hid = link_.hid();
            // In the HID request, byte 4 carries the expected reply length and the frame starts at
            // byte 8. HidTransact receives the same count that is later copied from hid.reply().
            hid.BeginRequest(speech::kDongleTwoWire, 0);
            hid.request()[4] = static_cast<uint8_t>(replyLength);
            std::memcpy(hid.request() + 8, frame, length);
            uint32_t r = link_.HidTransact(replyLength);
            if (r == kTransportOk)
                std::memcpy(reply, hid.reply(), replyLength);
            return r;
        }
        default:
            return 0;
    }
}

// Sends a one-wire frame with a pull level and no reply data. On mass storage the dongle's 2-byte
// acknowledgement must equal speech::kOneWireAck, or kSpeechEchoWrong is returned. On HID only the
// transaction result counts.
uint32_t CU812OnlineICPCmd::RunUZWCmdOneWire(uint8_t pullLevel, const uint8_t* frame,
                                             uint32_t length) {
    speechText_.clear();
    if (!frame || length == 0 || length > kMaxOneWireFrame)
        return kTransportBadArgument;
    switch (link_.mode()) {
        case kIcpTransportMass: {
            std::array<uint8_t, 16> cdb{};
            cdb[0] = CMassStorageChannel::kVendorOperation;
            cdb[1] = speech::kDongleOneWire;
            // The pull level takes cdb[2], so the frame starts at cdb[3]; this is why it is
            // limited to 13 bytes.
            cdb[2] = pullLevel;
            std::memcpy(&cdb[3], frame, length);
            GetLogger()->Log("RunUZWCmdOneWireToFW:%s", kLogDebug, CdbText(cdb.data()).c_str());
            std::array<uint8_t, 2> ack{};
            uint32_t r = MassSpeechRequest(cdb, 1, ack.size(), ack.data());
            if (r != kTransportOk)
                return r;
            // std::array equality compares both acknowledgement bytes.
            return ack == speech::kOneWireAck ? kTransportOk : kSpeechEchoWrong;
        }
        case kIcpTransportHid: {
            CHidExchange& hid = link_.hid();
            hid.BeginRequest(speech::kDongleOneWire, 0);
            hid.request()[8] = pullLevel;
            std::memcpy(hid.request() + 9, frame, length);
            return link_.HidTransact(0);
        }
        default:
            return 0;
    }
}

// Asks the dongle for the chip's echo byte: 16 bytes by mass query or 1 by HID, of which
// reply()[0] is the echo. Any result other than kTransportOk becomes kSpeechEchoQuery, and the
// transport's own code is dropped.
uint32_t CU812OnlineICPCmd::ReadSpeechEcho(uint8_t& answer) {
    uint32_t r = 0;
    switch (link_.mode()) {
        case kIcpTransportMass:
            r = link_.MassQuery(speech::kDongleEcho, kEchoQueryLength);
            break;
        case kIcpTransportHid:
            r = link_.HidQuery(speech::kDongleEcho, 0, 1);
            break;
        default:
            break;
    }
    if (r != kTransportOk)
        return kSpeechEchoQuery;
    answer = link_.reply()[0];
    return kTransportOk;
}

// Sends a multiplay frame: its first two bytes go in the command header and the remaining length-2
// bytes as a data phase. After kMultiplayPauseMs the chip's echo must equal speech::kAccepted.
// Refusals and echo failures are recorded through SpeechFail.
uint32_t CU812OnlineICPCmd::RunUZWCmdMultiplay(const uint8_t* frame, uint32_t length) {
    speechText_.clear();
    if (!frame)
        return kTransportBadArgument;
    // The span hands length to CheckMultiplay; frame[0], frame[1] and length-2 are used below only
    // after it answers Ok.
    std::span<const uint8_t> f(frame, length);
    speech::MultiplayCheck check = speech::CheckMultiplay(f);
    if (check != speech::MultiplayCheck::Ok)
        return SpeechFail(kTransportBadArgument, speech::MultiplayRefusal(check, f));
    uint32_t r = 0;
    switch (link_.mode()) {
        case kIcpTransportMass: {
            CMassStorageChannel& mass = link_.mass();
            // CDB bytes 2 to 15 are zeroed so no bytes of an earlier request go out next to the
            // two header bytes.
            std::fill_n(mass.DirectCdb() + 2, 14, 0);
            mass.DirectCdb()[2] = frame[0];
            mass.DirectCdb()[3] = frame[1];
            r = static_cast<uint32_t>(mass.DirectRequest(speech::kDongleMultiplay, 0, length - 2,
                                                         const_cast<uint8_t*>(frame + 2)));
            break;
        }
        case kIcpTransportHid: {
            CHidExchange& hid = link_.hid();
            hid.BeginRequest(speech::kDongleMultiplay, 0);
            // The HID header carries the data length little-endian in bytes 4 to 7 and the two
            // header bytes at 8 and 9. The data phase, tagged with the command plus 0x10, runs
            // only if the header transaction succeeded. Example: a 10-byte frame sends 8 data
            // bytes.
            StoreLE32(hid.request() + 4, length - 2);
            hid.request()[8] = frame[0];
            hid.request()[9] = frame[1];
            r = link_.HidTransact(0);
            if (r == kTransportOk)
                r = link_.HidWriteData(frame + 2, length - 2, speech::kDongleMultiplay + 0x10);
            break;
        }
        default:
            return 0;
    }
    if (r != kTransportOk)
        return r;
    // The echo is read only after this pause; reading it at once would not give the chip time to
    // answer.
    platform::Clock::Sleep(kMultiplayPauseMs);
    uint8_t echo = 0;
    if (ReadSpeechEcho(echo) != kTransportOk)
        return SpeechFail(kSpeechEchoQuery, "Run UZW ISP multiplay fail, read echo fail.");
    if (echo != speech::kAccepted)
        return SpeechFail(kSpeechNotAccepted,
                          StrFormat("Run UZW ISP multiplay fail, receive RTN 0x%X.", echo));
    return kTransportOk;
}

// One-wire variant of multiplay: frame[0] must be speech::kOneWireMultiPlay and at least one data
// byte must follow the two header bytes. No echo is read afterwards. The refusal text shows
// frame[0], or 0 when the frame is null or empty.
uint32_t CU812OnlineICPCmd::RunUZWCmdOneWireMultiplay(uint8_t pullLevel, const uint8_t* frame,
                                                      uint32_t length) {
    speechText_.clear();
    if (!frame || length < 3 || frame[0] != speech::kOneWireMultiPlay)
        return SpeechFail(kTransportBadArgument,
                          StrFormat("Run UZW ISP multiplay fail, parameter is valid. Command:%X",
                                    frame && length > 0 ? frame[0] : 0));
    switch (link_.mode()) {
        case kIcpTransportMass: {
            CMassStorageChannel& mass = link_.mass();
            std::fill_n(mass.DirectCdb() + 2, 14, 0);
            mass.DirectCdb()[2] = pullLevel;
            mass.DirectCdb()[3] = frame[0];
            mass.DirectCdb()[4] = frame[1];
            // The transport moves no single bytes: one index goes with a pad byte.
            std::vector<uint8_t> data(frame + 2, frame + length);
            // Example: a 3-byte frame has one data byte, which is sent on mass storage as 2 bytes
            // with a zero pad. HID still declares length-2 = 1.
            if (data.size() == 1)
                data.push_back(0);
            return static_cast<uint32_t>(mass.DirectRequest(speech::kDongleOneWireMultiplay, 0,
                                                            static_cast<uint32_t>(data.size()),
                                                            data.data()));
        }
        case kIcpTransportHid: {
            CHidExchange& hid = link_.hid();
            hid.BeginRequest(speech::kDongleOneWireMultiplay, 0);
            StoreLE32(hid.request() + 4, length - 2);
            hid.request()[8] = pullLevel;
            hid.request()[9] = frame[0];
            hid.request()[10] = frame[1];
            uint32_t r = link_.HidTransact(0);
            if (r == kTransportOk)
                r = link_.HidWriteData(frame + 2, length - 2,
                                       speech::kDongleOneWireMultiplay + 0x10);
            return r;
        }
        default:
            return 0;
    }
}

// Helper for two-wire commands whose single reply byte must be speech::kAccepted. failFormat takes
// one %X, filled with the chip's answer, or 0 when the transport failed. Every failure returns
// kSpeechNotAccepted, and the transport code is not passed on.
uint32_t CU812OnlineICPCmd::TwoWireIsp(const std::vector<uint8_t>& frame, const char* failFormat) {
    uint8_t answer = 0;
    uint32_t r = RunUZWCmdTwoWire(frame.data(), static_cast<uint32_t>(frame.size()), &answer, 1);
    if (r == kTransportOk && answer == speech::kAccepted)
        return kTransportOk;
    return SpeechFail(kSpeechNotAccepted, StrFormat(failFormat, r == kTransportOk ? answer : 0));
}

// The pause runs only after acceptance, so a refused start returns at once.
uint32_t CU812OnlineICPCmd::ISPWriteStart(uint32_t valueA, uint32_t valueB) {
    uint32_t r = TwoWireIsp(speech::IspWriteStartFrame(valueA, valueB),
                            "Run UZW ISP write start fail, receive RTN 0x%X.");
    if (r == kTransportOk)
        platform::Clock::Sleep(kIspPauseMs);
    return r;
}

uint32_t CU812OnlineICPCmd::ISPWriteEnd() {
    return TwoWireIsp(speech::IspCodeFrame(speech::kIspWriteEnd),
                      "Run UZW ISP write end fail, receive RTN 0x%X.");
}

uint32_t CU812OnlineICPCmd::ISPWritePartialStart() {
    return TwoWireIsp(speech::IspCodeFrame(speech::kIspPartialStart),
                      "Run UZW ISP write partial start fail, receive RTN 0x%X.");
}

uint32_t CU812OnlineICPCmd::ISPWritePartialBackup(uint32_t address) {
    return TwoWireIsp(speech::IspPartialBackupFrame(address),
                      "Run UZW ISP write partial backup fail, receive RTN 0x%X.");
}

uint32_t CU812OnlineICPCmd::ISPReadResourceIndex(uint16_t index) {
    uint32_t r = TwoWireIsp(speech::IspResourceIndexFrame(index),
                            "Run UZW ISP read resource index fail, receive RTN 0x%X.");
    if (r == kTransportOk)
        platform::Clock::Sleep(kIspPauseMs);
    return r;
}

// Reads a 2-byte status whose second byte must be the bitwise complement of the first. Example:
// 0x40,0xBF gives status 0x40. 0xFF,0xFF means busy. Any other pair fails the check, and status is
// written only on success.
uint32_t CU812OnlineICPCmd::ISPReadStatus(uint8_t& status) {
    const std::vector<uint8_t> frame = speech::IspCodeFrame(speech::kReadStatus);
    std::array<uint8_t, 2> reply{};
    uint32_t r = RunUZWCmdTwoWire(frame.data(), static_cast<uint32_t>(frame.size()), reply.data(),
                                  reply.size());
    // While quietStatus_ is nonzero, a failure only sets speechText_ and is neither logged nor
    // shown on the console.
    auto fail = [&](uint32_t code, const std::string& text) {
        if (quietStatus_ == 0)
            return SpeechFail(code, text);
        speechText_ = text;
        return code;
    };
    if (r != kTransportOk)
        return fail(r, "Call read status fail, read status command fail.");
    if (static_cast<uint8_t>(~reply[0]) == reply[1]) {
        status = reply[0];
        return kTransportOk;
    }
    if (reply[0] == 0xFF && reply[1] == 0xFF)
        return fail(kSpeechBusy, StrFormat("Call read status, chip is busy.[0x%.2X,0x%.2X]",
                                           reply[0], reply[1]));
    return fail(kSpeechStatusCheck,
                StrFormat("Call read status fail, checksum is invalid.[0x%.2X,0x%.2X]", reply[0],
                          reply[1]));
}

// Polls the status until bit 0x40 is set and bit 0x80 clear, then returns 1. A busy answer, or a
// good status without that pattern, is polled again after kNotBusyPauseMs. Any other error returns
// 0 at once. As poll is checked after each read, at most kNotBusyPolls+1 reads happen before 0 is
// returned.
uint32_t CU812OnlineICPCmd::ISPWaitNotBusy() {
    for (uint32_t poll = 0;; ++poll) {
        uint8_t status = 0;
        uint32_t r = ISPReadStatus(status);
        if (r == kTransportOk && (status & 0x40) != 0 && (status & 0x80) == 0)
            return 1;
        if (r != kTransportOk && r != kSpeechBusy)
            return 0;
        if (poll >= kNotBusyPolls)
            return 0;
        platform::Clock::Sleep(kNotBusyPauseMs);
    }
}

// Runs the busy wait with status failures kept quiet, ignores its outcome, clears any text it
// left, and returns 1 in every case.
uint32_t CU812OnlineICPCmd::ISPWakeUp() {
    quietStatus_ = 1;
    ISPWaitNotBusy();
    quietStatus_ = 0;
    speechText_.clear();
    return 1;
}

// Reads a 3-byte checksum reply: high, low and a check byte equal to the low 8 bits of
// ~(high+low). Example: 0x12,0x34 sum to 0x46, so the check must be 0xB9. A transport failure is
// also reported as kSpeechChecksum, with the zeroed reply bytes in the text.
uint32_t CU812OnlineICPCmd::ISPChecksum(uint8_t checksumHigh, uint8_t checksumLow) {
    const std::vector<uint8_t> frame = speech::IspCodeFrame(speech::kIspChecksum);
    std::array<uint8_t, 3> reply{};
    uint32_t r = RunUZWCmdTwoWire(frame.data(), static_cast<uint32_t>(frame.size()), reply.data(),
                                  reply.size());
    if (r != kTransportOk || static_cast<uint8_t>(~(reply[0] + reply[1])) != reply[2])
        return SpeechFail(
            kSpeechChecksum,
            StrFormat("Call ISP checksum fail, checksum is invalid.[0x%.2X,0x%.2X,0x%.2X]",
                      reply[0], reply[1], reply[2]));
    if (reply[0] != checksumHigh || reply[1] != checksumLow)
        return SpeechFail(
            kSpeechChecksum,
            StrFormat("Get checksum[0x%.2X,0x%.2X] is not match with file checksum[0x%.2X,0x%.2X].",
                      reply[0], reply[1], checksumHigh, checksumLow));
    SpeechInfo(StrFormat("Get checksum[0x%.2X,0x%.2X] is match with file checksum[0x%.2X,0x%.2X].",
                         reply[0], reply[1], checksumHigh, checksumLow));
    return kTransportOk;
}

// Queries kDongleInformation for one area. Mass storage packs code into bits 24 to 31 and check
// into bits 16 to 23 of the query parameter, and also fails when the channel reports the query
// unanswered. HID packs check into bits 8 to 15 and code into bits 0 to 7.
uint32_t CU812OnlineICPCmd::AreaQuery(uint8_t code, uint8_t check, SpeechArea& area) {
    uint32_t r = 0;
    switch (link_.mode()) {
        case kIcpTransportMass:
            r = link_.MassQuery(speech::kDongleInformation, kInformationLength + 1,
                                static_cast<uint32_t>(code) << 24 | static_cast<uint32_t>(check)
                                                                        << 16);
            if (r == kTransportOk && !link_.mass().LastQueryAnswered())
                r = kTransportCallFailed;
            break;
        case kIcpTransportHid:
            r = link_.HidQuery(speech::kDongleInformation, 0, kInformationLength,
                               static_cast<uint32_t>(check) << 8 | code);
            break;
        default:
            break;
    }
    if (r != kTransportOk)
        return r;
    const uint8_t* b = link_.reply();
    GetLogger()->Log("Get Buffer: %X,%X,%X,%X,%X,%X,%X,%X,%X,%X,%X,%X\n", kLogDebug, b[0], b[1],
                     b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    // Space and address are 24-bit big-endian values (example: 01 20 00 gives 0x012000), followed
    // by three 16-bit big-endian fields. area is written only on success.
    area.space = static_cast<uint32_t>(b[0]) << 16 | LoadBE16(b + 1);
    area.address = static_cast<uint32_t>(b[3]) << 16 | LoadBE16(b + 4);
    area.firstPageBytes = LoadBE16(b + 6);
    area.pageCount = LoadBE16(b + 8);
    area.lastPageBytes = LoadBE16(b + 10);
    return kTransportOk;
}

uint32_t CU812OnlineICPCmd::ISPReadResourceInformation(SpeechArea& area) {
    speechText_.clear();
    if (AreaQuery(speech::kIspResourceInfo, 0x29, area) != kTransportOk)
        return SpeechFail(kSpeechInformation, "Run UZW ISP read resource information fail.");
    return kTransportOk;
}

uint32_t CU812OnlineICPCmd::ISPGetUserSpaceInformation(SpeechArea& area) {
    speechText_.clear();
    if (AreaQuery(speech::kIspUserSpaceInfo, 0x24, area) != kTransportOk)
        return SpeechFail(kSpeechUserSpace, "Run UZW ISP get user space Information fail");
    SpeechInfo(StrFormat("Run UZW ISP get user space Information success(Space:0x%X, Address:0x%X)",
                         area.space, area.address));
    return kTransportOk;
}

// Shared by page and partial writes. The 24-bit address is read from header bytes 1 to 3. Mass
// storage sends header and data together in one request built by speech::WriteData. HID sends a
// header built by the speech helpers, then the data tagged with the command plus 0x10. A transport
// failure keeps the transport's code. After a pause, HID alone waits until not busy; then the echo
// must be speech::kAccepted.
uint32_t CU812OnlineICPCmd::PageWrite(uint8_t command, const std::array<uint8_t, 16>& cdb,
                                      std::span<const uint8_t> header, const uint8_t* data,
                                      uint32_t size) {
    const bool page = command == speech::kDongleWritePage;
    const uint32_t address = static_cast<uint32_t>(header[1]) << 16 | LoadBE16(&header[2]);
    const std::string what = page ? "Run UZW ISP write page fail" : "Run UZW write partial fail";
    // A mode of none is refused here because the branch below treats every non-mass mode as HID.
    if (!data || link_.mode() == kIcpTransportNone)
        return SpeechFail(kTransportBadArgument, what + ", parameter is valid.");
    SpeechInfo(StrFormat(page ? "Run UZW ISP write page(Address:0x%X, Size:0x%X)."
                              : "Run UZW ISP write partial(Address:0x%X, Size:0x%X).",
                         address, size));
    std::span<const uint8_t> bytes(data, size);
    uint32_t r = 0;
    if (link_.mode() == kIcpTransportMass) {
        std::vector<uint8_t> out = speech::WriteData(header, bytes);
        r = MassSpeechRequest(cdb, 0, static_cast<uint32_t>(out.size()), out.data());
    } else {
        CHidExchange& hid = link_.hid();
        hid.BeginRequest(command, 0);
        if (page)
            speech::HidWritePageRequest(hid.request(), address, bytes);
        else
            speech::HidPartialRequest(hid.request(), address, bytes);
        r = link_.HidTransact(0);
        if (r == kTransportOk)
            r = link_.HidWriteData(data, size, static_cast<uint8_t>(command + 0x10));
    }
    if (r != kTransportOk)
        return SpeechFail(r, what + ", read echo fail.");
    platform::Clock::Sleep(kIspPauseMs);
    if (link_.mode() == kIcpTransportHid && ISPWaitNotBusy() != 1)
        return SpeechFail(kSpeechNotReady, what + ", wait not busy timeout.");
    uint8_t echo = 0;
    if (ReadSpeechEcho(echo) != kTransportOk)
        return SpeechFail(kSpeechEchoQuery, what + ", read echo fail.");
    if (echo != speech::kAccepted)
        return SpeechFail(kSpeechNotAccepted,
                          what + StrFormat(", read echo is invalid (%X).", echo));
    return kTransportOk;
}

// Always writes speech::kPageSize bytes from data, so the caller must supply a full page.
uint32_t CU812OnlineICPCmd::ISPWritePage(uint32_t address, const uint8_t* data) {
    speechText_.clear();
    return PageWrite(speech::kDongleWritePage, speech::WritePageCdb(address),
                     speech::PageHeader(speech::kIspWritePage, address), data, speech::kPageSize);
}

uint32_t CU812OnlineICPCmd::ISPWritePartial(uint32_t address, const uint8_t* data, uint32_t size) {
    speechText_.clear();
    // Partial sizes run from 1 to kPageSize-1; a full page goes through ISPWritePage. The size is
    // narrowed to 16 bits for the header and CDB.
    if (size == 0 || size >= speech::kPageSize)
        return SpeechFail(kTransportBadArgument, "Run UZW write partial fail, parameter is valid.");
    const auto header =
        speech::PartialHeader(speech::kIspWritePartial, address, static_cast<uint16_t>(size));
    return PageWrite(speech::kDongleWritePartial,
                     speech::WritePartialCdb(address, static_cast<uint16_t>(size)), header, data,
                     size);
}

// Reads size data bytes plus one trailing check byte. The address is taken from CDB bytes 3 to 5.
// On HID the check byte comes from the response at kReplyOffset after the data phase. Unlike
// PageWrite, both transports wait until not busy. The caller's buffer is written only when
// speech::CheckByte over the data matches the trailing byte, so it is untouched on every failure.
uint32_t CU812OnlineICPCmd::PageRead(uint8_t command, const std::array<uint8_t, 16>& cdb,
                                     uint8_t* data, uint32_t size, const char* what) {
    const uint32_t address = static_cast<uint32_t>(cdb[3]) << 16 | LoadBE16(&cdb[4]);
    if (!data || link_.mode() == kIcpTransportNone)
        return SpeechFail(kSpeechReadParameter,
                          StrFormat("Run UZW ISP read %s fail, parameter is invalid.", what));
    // For size N, bytes 0 to N-1 hold the data and byte N holds the check byte.
    std::vector<uint8_t> buffer(size + 1, 0);
    uint32_t r = 0;
    if (link_.mode() == kIcpTransportMass) {
        r = MassSpeechRequest(cdb, 1, size + 1, buffer.data());
    } else {
        CHidExchange& hid = link_.hid();
        hid.BeginRequest(command, CHidExchange::kBulkToHost);
        if (command == speech::kDongleReadPage)
            speech::HidReadPageRequest(hid.request(), address);
        else
            speech::HidReadPartialRequest(hid.request(), address, static_cast<uint16_t>(size));
        r = link_.HidTransact(0);
        if (r == kTransportOk)
            r = link_.HidReadData(buffer.data(), size, static_cast<uint8_t>(command + 0x10));
        if (r == kTransportOk)
            buffer[size] = hid.response()[CHidExchange::kReplyOffset];
    }
    if (r != kTransportOk)
        return SpeechFail(r, StrFormat("Run UZW ISP read %s fail, read data fail.", what));
    platform::Clock::Sleep(kIspPauseMs);
    if (ISPWaitNotBusy() != 1)
        return SpeechFail(kSpeechNotReady,
                          StrFormat("Run UZW ISP read %s fail, wait not busy timeout.", what));
    const uint8_t computed = speech::CheckByte(std::span<const uint8_t>(buffer.data(), size));
    if (computed != buffer[size])
        return SpeechFail(kSpeechDataCheck,
                          StrFormat("Run UZW ISP read %s fail, check checksum fail(%X is "
                                    "difference with %X).",
                                    what, computed, buffer[size]));
    std::memcpy(data, buffer.data(), size);
    return kTransportOk;
}

// Reads a whole page, so data must have room for speech::kPageSize bytes.
uint32_t CU812OnlineICPCmd::ISPReadPage(uint32_t address, uint8_t* data) {
    speechText_.clear();
    return PageRead(speech::kDongleReadPage, speech::ReadPageCdb(address), data, speech::kPageSize,
                    "page");
}

uint32_t CU812OnlineICPCmd::ISPReadPartial(uint32_t address, uint8_t* data, uint32_t size) {
    speechText_.clear();
    // Same 1 to kPageSize-1 range as ISPWritePartial; a full page goes through ISPReadPage.
    if (size == 0 || size >= speech::kPageSize)
        return SpeechFail(kSpeechReadParameter,
                          "Run UZW ISP read partial fail, parameter is invalid.");
    return PageRead(speech::kDongleReadPartial,
                    speech::ReadPartialCdb(address, static_cast<uint16_t>(size)), data, size,
                    "partial");
}

}  // namespace bw
