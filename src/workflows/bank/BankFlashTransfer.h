#pragma once
// Moving an image between memory and one storage flash of a Bank writer in
// 0x4000-byte pieces (the first page, the U812 and OTP pages), and keeping
// middle files of what was written. The writer is reached through two
// functions (write and read of one piece at an address), so one routine
// serves every writer class and storage.
//
// The functions report status and percentage through the sink and return
// false at the first piece that fails, with its address; they never throw.
// One thread at a time.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "workflows/bank/BankStorageTransfer.h"

namespace bw {

inline constexpr uint32_t kBankPieceSize = 0x4000;

struct BankFlashOps {
    std::function<int(const uint8_t*, uint32_t, uint32_t)> write;  // 1 on success
    std::function<int(uint8_t*, uint32_t, uint32_t)> read;         // 1 on success
};

// The status text of the piece at an offset of the image (may be empty:
// the status is then left as it is).
using BankPieceLabel = std::function<std::string(uint32_t offset)>;

struct BankTransferFault {
    uint32_t address = 0;     // the writer address of the piece that failed
    uint32_t size = 0;        // its size
    bool readFailed = false;  // verify: the read failed (else the bytes differed)
};

// Writes `image` to the storage from `base` on. The percent runs 0..100.
bool WriteFlashPieces(const BankFlashOps& ops, std::span<const uint8_t> image, uint32_t base,
                      IBankTransferSink& sink, const BankPieceLabel& label,
                      BankTransferFault* fault);
// Reads the storage back from `base` and compares it with `image`.
bool VerifyFlashPieces(const BankFlashOps& ops, std::span<const uint8_t> image, uint32_t base,
                       IBankTransferSink& sink, const BankPieceLabel& label,
                       BankTransferFault* fault);

// Writes `bytes` as `name` into `folder` (created when missing; the
// private-folder rules apply), whole or not at all. False when it could not.
bool WriteBankMiddleFile(const std::string& folder, const std::string& name,
                         std::span<const uint8_t> bytes);

}  // namespace bw
