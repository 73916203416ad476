#pragma once
// The export package: a whole job (project file and the images in use) in one
// ".exp" file that another station unpacks.
//
// Layout (little-endian 32-bit integers, no padding):
//   0   30  signature "BankWriter_V1", zero-filled
//   30  20  sizes of the five blocks: setting, APROM, LDROM, SPI flash, Data Flash
//   50  20  their offsets: 130, then each the previous offset plus its size
//   70  20  their checksums: byte sum modulo 0x10000
//   90  40  zero
//   130     the blocks in that order, each only when its size is not 0
// The setting block is the project file's bytes. Not enciphered.
//
// Error contract: nothing throws on bad input; every failure returns the text
// the operator sees. Thread-safe for different paths and folders.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/job/ProjectFile.h"

namespace bw {

inline constexpr size_t kExportHeaderLength = 130;
inline constexpr const char* kExportSignature = "BankWriter_V1";
inline constexpr size_t kExportSignatureLength = 30;
inline constexpr const char* kExportSuccessText = "Export All Data Success.";
inline constexpr const char* kImportSuccessText = "All Data Import Success.";

enum PackageBlock : int {
    kBlockSetting,
    kBlockAprom,
    kBlockLdrom,
    kBlockSpiFlash,
    kBlockDataFlash
};
inline constexpr int kPackageBlockCount = 5;

// "Setting", "APROM", "LDROM", "SPIFlash", "DataFlash".
const char* PackageBlockName(int block);
// "TempSetting.ini", "TempAPROM.bin", ...
const char* PackageBlockFile(int block);
// The name an image block is extracted under: PackageBlockFile, but ending in
// ".obj" for a block that is an object file ("TempAPROM.obj"), because the
// writers take a file for an object file by that name and would program a
// "TempAPROM.bin" whole, its header included.
std::string ExtractedImageName(int block, bool objectFile);

struct ExportHeader {
    std::array<uint8_t, kExportSignatureLength> signature{};
    std::array<uint32_t, kPackageBlockCount> size{};
    std::array<uint32_t, kPackageBlockCount> offset{};
    std::array<uint32_t, kPackageBlockCount> checksum{};

    // The signature text up to its first zero byte (at most 30 bytes).
    std::string SignatureText() const;
    std::array<uint8_t, kExportHeaderLength> Build() const;
    static ExportHeader Parse(std::span<const uint8_t, kExportHeaderLength> bytes);
};

// Sum of the bytes modulo 0x10000; `sum` carries on from an earlier part.
uint32_t PackageChecksum(std::span<const uint8_t> bytes, uint32_t sum = 0);

// The checks an import makes before it extracts anything, for a package of
// `fileLength` bytes: the signature, then every offset as the layout gives it
// from the sizes ("%s offset is no match."), then the first block in order
// that does not fit in the file ("%s read fail, size no match."). None when
// the header can be trusted.
std::optional<std::string> CheckPackageHeader(const ExportHeader& header, uint64_t fileLength);

struct PackageResult {
    bool ok = false;
    bool stopped = false;  // a stop was asked for: nothing replaced, no text
    std::string text;      // the failure, or the success text
    std::string warning;   // from saving the project file
};

// Asked between the steps of an export or import and last just before the
// package replaces its target: true ends the work there.
using PackageStopTest = std::function<bool()>;

// Packs `job` into `path`: the project file is saved as a fresh file in
// `storeFolder` and read back; each enabled image is the current entry of its
// list. The package is written under a fresh name beside `path` and renamed
// over it only when complete: a failed or stopped export leaves `path` as it was.
PackageResult ExportAll(const std::string& path, const Job& job, const std::string& storeFolder,
                        const PackageStopTest& stop = {});

struct ImportResult : PackageResult {
    std::string projectFile;  // the extracted project file ("TempSetting.ini")
};

// Unpacks `path` into `importFolder` (created private to the user when
// missing, emptied first) and loads the extracted project file into `job`
// (unchanged on failure). Each extracted image is written into the project
// file as FILE9 of its section and becomes the current entry of its list in
// `job`, so the images used are the package's own. A stop leaves `job` as it
// was.
ImportResult ImportAll(const std::string& path, const std::string& importFolder,
                       const ChipConfigList& chips, Job& job, const PackageStopTest& stop = {});

// The folder that holds the images of the job kept as `projectFile`: the
// project file's name with ".images" added.
std::string JobImagesFolder(const std::string& projectFile);

// Unpacks `path` as a job kept for good: the images go into
// JobImagesFolder(projectFile), the project file `projectFile` names them
// there, and `job` is loaded from it. Whole or not at all: the images are
// extracted and checked in a fresh folder beside their place, the project file
// is written under a fresh name; only then does the folder replace an earlier
// one and the project file its earlier file. A failed or stopped import leaves
// both, and `job`, as they were; no other job is touched (each keeps its own
// folder). On success projectFile is `projectFile`.
ImportResult ImportJob(const std::string& path, const std::string& projectFile,
                       const ChipConfigList& chips, Job& job, const PackageStopTest& stop = {});

}  // namespace bw
