/*
 * Carries the dongle's feature-report protocol over a CHidIO. A command is built in request_ with
 * BeginRequest and PutLengthAndAddress; Transact then sends it and polls for the answer through
 * HidGetResponse. Bulk data follows with WriteData or ReadData, and each data report is
 * acknowledged by another polled feature report. request_ and response_ are shared by all these
 * steps: WriteData overwrites the request header and each HidGetResponse overwrites the last
 * response. A caller therefore reads reply() or response() before taking the next step.
 */
#include "transport/HidExchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/SystemError.h"

namespace bw {

CHidExchange::CHidExchange(IHidBus* bus) : io_(bus) {}

int CHidExchange::Open(uint16_t vendorId, uint16_t productId, std::string& text,
                       bool waitWhileBusy) {
    // Closing first releases any device still open and resets the lengths, so a failed open leaves
    // nothing stale.
    Close();
    if (!io_.Open(vendorId, productId, &text, waitWhileBusy))
        return 0;
    const HidCaps& caps = io_.capabilities();
    // The feature report must reach past the 3-byte header, and every report must fit the
    // 2048-byte buffers that the feature and data reports are copied into.
    if (caps.featureReportByteLength <= kReplyOffset ||
        caps.featureReportByteLength > kReportBufferSize ||
        caps.inputReportByteLength > kReportBufferSize ||
        caps.outputReportByteLength > kReportBufferSize) {
        text = StrFormat(
            "Report length is not supported, FeatureReportByteLength=%d, "
            "InputReportByteLength=%d, OutputReportByteLength=%d",
            caps.featureReportByteLength, caps.inputReportByteLength, caps.outputReportByteLength);
        io_.Close();
        return 0;
    }
    featureLength_ = caps.featureReportByteLength;
    inputLength_ = caps.inputReportByteLength;
    outputLength_ = caps.outputReportByteLength;
    return 1;
}

void CHidExchange::Close() {
    io_.Close();
    featureLength_ = 0;
    inputLength_ = 0;
    outputLength_ = 0;
}

void CHidExchange::BeginRequest(uint8_t command, uint8_t argument) {
    // Unused request bytes go out as zero, and byte 0 stays the report id 0.
    request_.fill(0);
    response_.fill(0);
    request_[1] = kRequestMarker;
    request_[2] = command;
    request_[3] = argument;
}

void CHidExchange::PutLengthAndAddress(uint32_t length, uint32_t address) {
    StoreLE32(request_.data() + 4, length);
    StoreLE32(request_.data() + 8, address);
}

int CHidExchange::SendRequest(std::string& text) {
    // Only featureLength_ bytes are sent, not the whole buffer.
    return io_.SetFeature(request_.data(), featureLength_, text);
}

int CHidExchange::HidGetResponse(uint8_t marker, uint8_t status, uint32_t copyLength,
                                 std::string& text) {
    uint32_t busyAttempts = 0;
    for (;;) {
        // Byte 0 selects report id 0 before every fetch.
        response_[0] = 0;  // report id
        if (!io_.GetFeature(response_.data(), featureLength_, text))
            return 0;
        if (response_[1] != marker) {
            text = StrFormat("Header check fail, [1]:0x%X", response_[1]);
            return 0;
        }
        if (response_[2] == status) {
            if (copyLength > 0) {
                reply_.fill(0);
                // Example: a 9-byte feature report with copyLength 16 copies 6 bytes, and the rest
                // of reply_ stays zero.
                size_t n = std::min<size_t>(
                    {copyLength, kReplySize, static_cast<size_t>(featureLength_) - kReplyOffset});
                std::memcpy(reply_.data(), response_.data() + kReplyOffset, n);
            }
            return 1;
        }
        if (response_[2] != kBusyStatus) {
            text = StrFormat("Header check fail, [2]:0x%X", response_[2]);
            return 0;
        }
        // The pause comes before the count is checked. Twenty busy answers therefore take about
        // 200 ms, and the last one still pauses before "Chip is busy".
        ++busyAttempts;
        platform::Clock::Sleep(kBusyPauseMs);
        if (busyAttempts >= kBusyAttempts) {
            text = "Chip is busy";
            return 0;
        }
    }
}

uint32_t CHidExchange::Transact(uint32_t copyLength, std::string& text) {
    if (!SendRequest(text))
        return kHidRequestNotSent;
    // The done status wraps within a byte: command 0x21 expects 0x31.
    uint8_t done = static_cast<uint8_t>(request_[2] + kDoneOffset);
    if (!HidGetResponse(kAnswerMarker, done, copyLength, text))
        return kHidResponseMismatch;
    return kTransportOk;
}

uint32_t CHidExchange::WriteData(const uint8_t* data, uint32_t length, uint8_t status,
                                 std::string& text) {
    if (length > 0 && !data) {
        text = platform::SystemErrorText(EINVAL);
        return kHidWriteFailed;
    }
    if (length > 0 && outputLength_ < 2) {
        text = StrFormat("OutputReportByteLength=%d carries no data", outputLength_);
        return kHidWriteFailed;
    }
    // Example: an OutputReportByteLength of 65 with a length of 100 sends two reports, carrying 64
    // and 36 data bytes; the second is padded with 28 zeros. A length of 0 sends nothing and
    // succeeds.
    const uint32_t perReport = outputLength_ - 1u;
    uint32_t done = 0;
    while (done < length) {
        uint32_t chunk = std::min(length - done, perReport);
        request_[0] = 0;
        std::memcpy(request_.data() + 1, data + done, chunk);
        if (chunk < perReport)
            std::memset(request_.data() + 1 + chunk, 0, perReport - chunk);
        uint32_t written = 0;
        if (!io_.WriteReport(request_.data(), outputLength_, written, text))
            return kHidWriteFailed;
        if (written == 0) {
            text = "WriteFile Size is 0";
            return kHidWriteFailed;
        }
        done += chunk;
        // A copyLength of 0 leaves reply_ as the request's answer left it.
        if (!HidGetResponse(kDataAnswerMarker, status, 0, text))
            return kHidResponseMismatch;
    }
    return kTransportOk;
}

uint32_t CHidExchange::ReadData(uint8_t* data, uint32_t length, uint8_t status, std::string& text) {
    if (length > 0 && !data) {
        text = platform::SystemErrorText(EINVAL);
        return kHidReadFailed;
    }
    if (length > 0 && inputLength_ < 2) {
        text = StrFormat("InputReportByteLength=%d carries no data", inputLength_);
        return kHidReadFailed;
    }
    uint32_t done = 0;
    while (done < length) {
        uint32_t read = 0;
        // Input reports land in response_, which the acknowledgement below then overwrites, so the
        // data is copied out first.
        if (!io_.ReadReport(response_.data(), inputLength_, read, text))
            return kHidReadFailed;
        if (read <= 1) {
            // Only the report id (or nothing) came back: no progress is
            // possible, so the transfer ends here rather than spinning.
            text = "ReadFile Size is 0";
            return kHidReadFailed;
        }
        // read counts the report id, so a 65-byte report carries 64 data bytes. Bytes beyond the
        // requested length are dropped.
        uint32_t chunk = std::min(read - 1, length - done);
        std::memcpy(data + done, response_.data() + 1, chunk);
        done += chunk;
        if (!HidGetResponse(kDataAnswerMarker, status, 0, text))
            return kHidResponseMismatch;
    }
    return kTransportOk;
}

}  // namespace bw
