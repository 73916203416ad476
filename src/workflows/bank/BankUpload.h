#pragma once
// Read-back of a Bank writer's storage flash into a file (the first page
// and the U812 page): the bytes go to a new file beside the target, which is
// renamed onto the target only when every piece was read and written, so a
// failed read-back leaves no file that looks good (an earlier file at the
// target stays as it was).
//
// The writer must be open. One thread at a time; nothing throws.
#include <cstdint>
#include <string>

#include "workflows/bank/BankFlashTransfer.h"
#include "workflows/bank/BankStorageTransfer.h"

namespace bw {

// What to read and where to.
struct BankUploadRequest {
    std::string path;    // the target file
    uint32_t start = 0;  // "Start Position: 0x"
    uint32_t size = 0;   // "Upload: Size 0x"
    int storage = 1;     // 1 "SPIFlash1", 2 "SPIFlash2"
};

// Reads request.size bytes from request.start in 0x4000-byte pieces with
// "Upload data to file" and progress; each piece is read twice and the two
// reads must agree. "Store File to <path> Success!!!"; failures "SPIFlash1
// Read Fail!!!" / "SPIFlash2 Read Fail!!!" (when the reads differed, a second
// line says so), "Create File
// to <path> Fail!!!", "Flash Write Middle File Fail!!!" (the file could not
// be written or put in place).
bool ReadBackToFile(const BankFlashOps& ops, const BankUploadRequest& request,
                    IBankTransferSink& sink, std::string& text);

}  // namespace bw
