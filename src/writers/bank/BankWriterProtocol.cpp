/*
 * Decodes the 16-byte replies that all the boards share: the version from bytes 2..5, as a
 * big-endian value or as dotted hex, and the SPI flash identification, whose size comes from byte
 * 4. Each reply pointer must cover at least six bytes.
 */
#include "writers/bank/BankWriterProtocol.h"

#include <cmath>

#include "log/StrFormat.h"
#include "platform/ByteOrder.h"

namespace bw {

uint32_t BankVersionOfReply(const uint8_t* reply) {
    return LoadBE32(reply + 2);
}

std::string BankVersionTextOfReply(const uint8_t* reply) {
    return StrFormat("%.2X.%.2X.%.2X.%.2X", reply[2], reply[3], reply[4], reply[5]);
}

std::string BankVersionText(uint32_t version) {
    return StrFormat("%.2X.%.2X.%.2X.%.2X", (version >> 24) & 0xFF, (version >> 16) & 0xFF,
                     (version >> 8) & 0xFF, version & 0xFF);
}

double SpiFlashCapacityBytes(uint8_t capacityByte) {
    // ldexp(1.0, n) is 2 to the power n; for example, 0x18 (24) gives 16777216 bytes, printed as
    // 16.00 MByte.
    return std::ldexp(1.0, capacityByte);
}

std::string SpiFlashInfoTextOfReply(const uint8_t* reply) {
    const double mbytes = SpiFlashCapacityBytes(reply[4]) / 1024.0 / 1024.0;
    return StrFormat("%.2X.%.2X.%.2X.%.2X, %.2f MByte", reply[2], reply[3], reply[4], reply[5],
                     mbytes);
}

}  // namespace bw
