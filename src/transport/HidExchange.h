#pragma once
// The request/response exchange of the ICP dongle over HID, shared by the ICP
// command classes (each embeds its own). Owns the CHidIO, the 2048-byte
// request and response report buffers, the three report lengths copied at
// open and the 16-byte reply buffer.
//
// Report header: byte 0 report id 0; request byte 1 = 0x5C, byte 2 = command,
// byte 3 = argument (0x50 when the command returns bulk data), bytes 4..7
// length and 8..11 address (least significant byte first). Response byte 1 =
// 0x5A after a request, 0x6A after a data report; byte 2 = command + 0x10 when
// done, 0x01 while busy; reply data from byte 3.
//
// Error contract: HidGetResponse and SendRequest return 1 or 0; Transact,
// WriteData and ReadData return 1 or a kHid* code of TransportResult.h. The
// reason is always left in `text` (CHidIO's texts, "Chip is busy",
// "Header check fail, [1]:0x%X", "Header check fail, [2]:0x%X",
// "WriteFile Size is 0", "ReadFile Size is 0"). One thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/HidIO.h"
#include "transport/TransportResult.h"

namespace bw {

class CHidExchange {
public:
    static constexpr size_t kReportBufferSize = 2048;
    static constexpr size_t kReplySize = 16;
    static constexpr uint32_t kBusyAttempts = 20;
    static constexpr uint32_t kBusyPauseMs = 10;
    static constexpr uint8_t kRequestMarker = 0x5C;
    static constexpr uint8_t kAnswerMarker = 0x5A;
    static constexpr uint8_t kDataAnswerMarker = 0x6A;
    static constexpr uint8_t kBusyStatus = 0x01;
    static constexpr uint8_t kDoneOffset = 0x10;
    static constexpr uint8_t kBulkToHost = 0x50;
    static constexpr size_t kReplyOffset = 3;

    explicit CHidExchange(IHidBus* bus);

    // Opens the dongle (first match in enumeration order) and copies its
    // three report lengths. A device whose feature report is shorter than the
    // 3-byte header, or whose reports do not fit the 2048-byte buffers, is
    // closed again: 0 with "Report length is not supported, ..." in text.
    // waitWhileBusy: as CHidIO::Open.
    int Open(uint16_t vendorId, uint16_t productId, std::string& text, bool waitWhileBusy = true);
    // Closes the device and zeroes the three report lengths.
    void Close();
    bool IsOpen() const { return io_.IsOpen(); }
    CHidIO& io() { return io_; }
    const CHidIO& io() const { return io_; }

    uint16_t featureReportByteLength() const { return featureLength_; }
    uint16_t inputReportByteLength() const { return inputLength_; }
    uint16_t outputReportByteLength() const { return outputLength_; }

    uint8_t* request() { return request_.data(); }
    const uint8_t* response() const { return response_.data(); }
    const uint8_t* reply() const { return reply_.data(); }

    // Zeroes both report buffers and writes the request header.
    void BeginRequest(uint8_t command, uint8_t argument = 0);
    // Request bytes 4..7 = length, 8..11 = address, least significant first.
    void PutLengthAndAddress(uint32_t length, uint32_t address);
    // Sends the request buffer as a feature report of FeatureReportByteLength.
    int SendRequest(std::string& text);

    // Fetches the response feature report and checks marker (byte 1) and
    // status (byte 2), waiting out the busy status: up to 20 attempts 10 ms
    // apart, then "Chip is busy". On 1, when copyLength > 0, the reply buffer
    // is zeroed and receives copyLength bytes from byte 3 (at most 16, and no
    // more than the feature report holds).
    int HidGetResponse(uint8_t marker, uint8_t status, uint32_t copyLength, std::string& text);

    // SendRequest, then HidGetResponse(0x5A, command + 0x10, copyLength).
    // 1, kHidRequestNotSent or kHidResponseMismatch.
    uint32_t Transact(uint32_t copyLength, std::string& text);

    // Host-to-device data after an accepted request: output reports of
    // OutputReportByteLength carrying OutputReportByteLength - 1 data bytes
    // from byte 1 (the last one zero-padded), each answered with marker 0x6A
    // and `status`. 1, kHidWriteFailed or kHidResponseMismatch.
    uint32_t WriteData(const uint8_t* data, uint32_t length, uint8_t status, std::string& text);
    // Device-to-host data: input reports of InputReportByteLength whose bytes
    // from byte 1 go to `data`, each answered with marker 0x6A and `status`.
    // A report without data bytes ends the transfer. 1, kHidReadFailed or
    // kHidResponseMismatch.
    uint32_t ReadData(uint8_t* data, uint32_t length, uint8_t status, std::string& text);

private:
    CHidIO io_;
    uint16_t featureLength_ = 0;
    uint16_t inputLength_ = 0;
    uint16_t outputLength_ = 0;
    std::array<uint8_t, kReportBufferSize> request_{};
    std::array<uint8_t, kReportBufferSize> response_{};
    std::array<uint8_t, kReplySize> reply_{};
};

}  // namespace bw
