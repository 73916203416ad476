#pragma once
// Writing the package file "Temp_PrepareSendBuffer.bin" into the store
// folder: the information block, then the LDROM, APROM, Data Flash and SPI
// Flash images copied block by block and padded with 0xFF to whole CRC
// blocks, then 0xFF up to the next multiple of 4 KiB. The writer's storage
// receives this file byte for byte.
//
// Both functions return false with the step's text in `error` (texts below)
// and write failures of the open retry rule to the log at level 1. Handles
// are released on every path. Thread-safe for distinct files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "workflows/bank/BankFileAccess.h"
#include "workflows/bank/BankPackage.h"

namespace bw {

inline constexpr const char* kPackageFileName = "Temp_PrepareSendBuffer.bin";

// Appends one image file to `out`, padded with 0xFF to a multiple of
// `blockSize`; *written receives the padded size. Errors: "Can't get file
// size, <path>", "Read File Fail, <name>" (after the retries), "Data ReadFile
// Fail!!!", "Data ReadFile Size No Match!!!", "Data Write Fail!!!", "Data
// Write Black Fail!!!".
bool WriteBuffer(std::FILE* out, const std::string& path, uint32_t blockSize,
                 const BankFileAccess& access, uint64_t* written, std::string& error);

// The package a run built: its path (for the operator and the log) and the
// run's own handle on it. The later steps read the package through the
// handle, never by its name, so two runs sharing a store folder each send
// their own package.
struct PreparedPackage {
    std::string path;
    FileHandle file;  // opened for reading and writing
};

// Creates the package file anew in `storeFolder` (which ends with '/'; it is
// created when missing and must pass the private-folder rules): written under
// a fresh name and renamed to "Temp_PrepareSendBuffer.bin" once complete, so
// the operator finds the whole package there and nothing that stood under
// that name (a link included) is written through. Writes the package of
// `job` whose information block and layout were built by
// BuildInformationBlock. On success *package holds the path and the open
// file. Errors: "Create File Fail, <path>" (preceded by the folder's refusal
// on its own line when the folder was refused), "Store Information Block
// Failed!!!\n", a WriteBuffer text, "File size changed, <name>" (an image no
// longer has the size the information block gives it), "Write Buffer for
// align fail!!!".
bool WritePrepareSendBuffer(const std::string& storeFolder, const std::vector<uint8_t>& block,
                            const BankPackageJob& job, const BankPackageLayout& layout,
                            const BankFileAccess& access, PreparedPackage* package,
                            std::string& error);

}  // namespace bw
