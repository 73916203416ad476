#pragma once
// The programming package of the M4 Bank writer (the second Bank writer
// page): a 16 KiB information block followed by the LDROM, APROM, Data Flash
// and SPI Flash images, each padded with 0xFF to whole CRC blocks, the whole
// padded to 4 KiB. The writer keeps the package in its storage flash and
// programs the chips in its sockets from it.
//
// Information block (all values little-endian u32 unless noted; unset bytes 0xFF):
//   0x000 "Korvane\0"          0x010 chip name + NUL (at most 14 characters)
//   0x020 ChipPID              0x024 ChipIDMask         0x060 UCID[4]
//   0x100 SPI Flash ID         0x104 SPI Flash size     0x108 Bypass (1 byte)
//   0x10C SPI image size (1 KiB units)                  0x110 SPI image offset
//   0x130 APROM capacity       0x134 APROM image size (4 KiB units)  0x138 its offset
//   0x140 Data Flash image size (512-byte units)        0x144 its offset
//   0x148 CONFIG1 (the Data Flash base)                 0x150 LDROM capacity
//   0x154 LDROM image size (1 KiB units)                0x158 its offset (0x4000)
//   0x160 CONFIG0              0x164 CONFIG1            0x168 flags
//   0x170..0x17C block sizes: APROM, Data Flash, LDROM, SPI Flash
//   0x180..0x18C total CRCs:  APROM, LDROM, Data Flash, SPI Flash
//   0x200 / 0x400 / 0x600 / 0x800 block CRC tables (128 entries each) of
//   APROM / Data Flash / LDROM / SPI Flash; unused entries 0xFFFFFFFF.
// Flags: bit 0 APROM, bit 1 Data Flash, bit 2 LDROM, bit 3 Program Config,
// bit 4 SPI Flash, bit 5 Whole Chip Erase.
//
// CRCs are CRC-32 of IEEE 802.3 (zlib's crc32). The block size of an image
// starts at its initial size and grows to (rounded size / 128) so that at
// most 128 blocks cover the image; each block CRC covers a full block, the
// part past the end of the file counting as 0xFF, and the total CRC covers
// the rounded size the same way.
//
// Functions here are pure apart from reading the image files through the
// given BankFileAccess; they are thread-safe for distinct arguments. Each
// reports failure through its result and an error text as documented.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ChipConfigInfo.h"
#include "config/ConfigWords.h"
#include "workflows/bank/BankFileAccess.h"
#include "writers/chipinfo/ChipInfoRecord.h"

namespace bw {

struct BankInfoBlock {
    static constexpr uint32_t kSize = 0x4000;
    static constexpr uint32_t kSignature = 0x000;
    static constexpr uint32_t kChipName = 0x010;
    static constexpr uint32_t kMaxChipName = 14;
    static constexpr uint32_t kChipPid = 0x020;
    static constexpr uint32_t kChipIdMask = 0x024;
    static constexpr uint32_t kUcid = 0x060;
    static constexpr uint32_t kSpiFlashId = 0x100;
    static constexpr uint32_t kSpiFlashSize = 0x104;
    static constexpr uint32_t kBypass = 0x108;
    static constexpr uint32_t kSpiImageSize = 0x10C;
    static constexpr uint32_t kSpiImageOffset = 0x110;
    static constexpr uint32_t kApromCapacity = 0x130;
    static constexpr uint32_t kApromImageSize = 0x134;
    static constexpr uint32_t kApromImageOffset = 0x138;
    static constexpr uint32_t kDataFlashImageSize = 0x140;
    static constexpr uint32_t kDataFlashImageOffset = 0x144;
    static constexpr uint32_t kDataFlashBase = 0x148;
    static constexpr uint32_t kLdromCapacity = 0x150;
    static constexpr uint32_t kLdromImageSize = 0x154;
    static constexpr uint32_t kLdromImageOffset = 0x158;
    static constexpr uint32_t kConfig0 = 0x160;
    static constexpr uint32_t kConfig1 = 0x164;
    static constexpr uint32_t kFlags = 0x168;
    static constexpr uint32_t kApromBlockSize = 0x170;
    static constexpr uint32_t kDataFlashBlockSize = 0x174;
    static constexpr uint32_t kLdromBlockSize = 0x178;
    static constexpr uint32_t kSpiBlockSize = 0x17C;
    static constexpr uint32_t kApromTotalCrc = 0x180;
    static constexpr uint32_t kLdromTotalCrc = 0x184;
    static constexpr uint32_t kDataFlashTotalCrc = 0x188;
    static constexpr uint32_t kSpiTotalCrc = 0x18C;
    static constexpr uint32_t kApromCrcTable = 0x200;
    static constexpr uint32_t kDataFlashCrcTable = 0x400;
    static constexpr uint32_t kLdromCrcTable = 0x600;
    static constexpr uint32_t kSpiCrcTable = 0x800;
    static constexpr uint32_t kCrcTableEntries = 128;

    static constexpr uint32_t kFlagAprom = 0x01;
    static constexpr uint32_t kFlagDataFlash = 0x02;
    static constexpr uint32_t kFlagLdrom = 0x04;
    static constexpr uint32_t kFlagProgramConfig = 0x08;
    static constexpr uint32_t kFlagSpiFlash = 0x10;
    static constexpr uint32_t kFlagWholeChipErase = 0x20;

    static constexpr const char* kMaker = "Korvane";
};

inline constexpr uint32_t kPackageAlign = 0x1000;

// Rounding units and initial CRC block sizes of the four images.
struct BankImageRule {
    uint32_t unit;
    uint32_t initialBlockSize;
};
inline constexpr BankImageRule kApromRule{0x1000, 0x1000};
inline constexpr BankImageRule kLdromRule{0x400, 0x400};
inline constexpr BankImageRule kDataFlashRule{0x200, 0x200};
inline constexpr BankImageRule kSpiFlashRule{0x400, 0x400};

struct BankImageSource {
    bool enabled = false;
    std::string path;
};

// Everything the package is made of.
struct BankPackageJob {
    ChipConfigInfo chip;  // ChipName, ChipPID, ChipIDMask, UCID, Bypass
    uint32_t spiFlashId = 0;
    uint32_t spiFlashSize = 0;
    uint32_t config0 = 0xFFFFFFFF;
    uint32_t config1 = 0xFFFFFFFF;
    bool programConfig = false;
    bool wholeChipErase = false;
    BankImageSource aprom;
    BankImageSource ldrom;
    BankImageSource dataFlash;
    BankImageSource spiFlash;
};

// One image as it stands in the package: its rounded size (0 when it takes
// no part), CRC block size and total CRC.
struct BankImageLayout {
    uint32_t size = 0;
    uint32_t blockSize = 0;
    uint32_t totalCrc = 0;
    // The image's bytes as they were read for its CRCs (images up to
    // kKeptImageLimit): the package is written from them, so it holds exactly
    // the bytes its CRCs describe and each file is read once. Null: the
    // package reads the file again.
    std::shared_ptr<const std::vector<uint8_t>> bytes;

    // The layout itself; the kept bytes are not part of it.
    bool operator==(const BankImageLayout& other) const {
        return size == other.size && blockSize == other.blockSize && totalCrc == other.totalCrc;
    }
};

// The largest image kept in memory between its CRCs and the package.
inline constexpr uint64_t kKeptImageLimit = 64u << 20;

struct BankPackageLayout {
    BankImageLayout aprom{0, kApromRule.initialBlockSize, 0, nullptr};
    BankImageLayout ldrom{0, kLdromRule.initialBlockSize, 0, nullptr};
    BankImageLayout dataFlash{0, kDataFlashRule.initialBlockSize, 0, nullptr};
    BankImageLayout spiFlash{0, kSpiFlashRule.initialBlockSize, 0, nullptr};
    uint32_t flags = 0;

    // The length of the package: the block, the four images, padded to 4 KiB.
    uint64_t PackageSize() const;
    bool operator==(const BankPackageLayout&) const = default;
};

// `size` rounded up to a multiple of `unit` (unit > 0).
uint64_t RoundUpTo(uint64_t size, uint32_t unit);
// The CRC block size of an image of `roundedSize` bytes.
uint32_t CrcBlockSize(uint32_t initialBlockSize, uint32_t roundedSize);

// The CONFIG0/CONFIG1 pair the package carries for a chip series: the P27333
// words for 0x00100001 and 0x00100006, the U803 words for 0x00400002,
// 0x00500002, 0x00500003 and 0x00800002; none for any other series.
std::optional<std::pair<uint32_t, uint32_t>> ConfigPairForSeries(uint32_t seriesEnum,
                                                                 const ConfigWords& words);

// Block CRC table of a file: one CRC per `blockSize` bytes of the file (the
// last block filled up with 0xFF), at most `maxEntries` of them; *totalCrc
// (when given) receives the CRC of the blocks together followed by 0xFF up
// to `roundedSize`. The file is opened with the retry rule of `access`.
// False with one of "File is not exist!!!", "Read File fail, <name>",
// "File Data Read Fail!!!", "File Data Read Size No Match!!!" or "Too many
// CRC blocks!!!" in `error`; the open failure is also logged at level 1.
// With `content` given and a file of at most kKeptImageLimit bytes, a call
// that succeeds leaves the file's bytes in *content (else it is empty).
bool GetFileCRCBlock(const std::string& path, uint32_t blockSize, uint32_t maxEntries,
                     uint32_t roundedSize, const BankFileAccess& access,
                     std::vector<uint32_t>& crcs, uint32_t* totalCrc, std::string& error,
                     std::vector<uint8_t>* content = nullptr);

// CRC of a file over `roundedSize` bytes (0xFF past its end), read in 64 KiB
// pieces. False with "Path is not exist", "Read File fail, <name>", "File
// Data Read Fail!!!" or "File Data Read Size No Match!!!" in `error`.
bool GetFileTotalCRCBlock(const std::string& path, uint32_t roundedSize,
                          const BankFileAccess& access, uint32_t& crc, std::string& error);

// Builds the information block (`block` becomes 0x4000 bytes) and the layout
// of the package for `job` with the chip's capacities. Returns true when
// every enabled image is usable. Otherwise false, with every problem found
// appended to `error` in the order SPI Flash, APROM, Data Flash, LDROM:
// "<image> File is not exist.\n", "APROM File size need smaller than %d\n",
// "DataFlash File size is too big. Please check the configuration setting\n",
// "LDROM File size need smaller than %d\n", "SPIFlash File size is too big.\n",
// a CRC error text, or "Chip name is too long.\n" (more than 14 characters).
bool BuildInformationBlock(const BankPackageJob& job, const ChipCapacities& capacities,
                           const BankFileAccess& access, std::vector<uint8_t>& block,
                           BankPackageLayout& layout, std::string& error);

// One line per image in the package (size not 0), in the order APROM,
// LDROM, Data Flash, SPI Flash: "APROM Total Size CRC:0x%X, Size: 0x%X\r\n" ...
std::string CrcSummaryText(const BankPackageLayout& layout);

}  // namespace bw
