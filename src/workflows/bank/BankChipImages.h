#pragma once
// The chip images that the first page and the U812 page keep in storage
// flash 2 of their writers, which then program the chips from them, and the
// reading of the image files with the texts the operator sees.
//
// Pure functions apart from LoadBankImageFile, which reads one file; all
// multi-byte fields are little-endian. Thread-safe.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/ChipConfigInfo.h"
#include "config/ConfigWords.h"
#include "workflows/bank/BankFileAccess.h"

namespace bw {

// ---- reading an image file ----

// What the texts of one image file call it and the text of a failed read.
struct BankImageTexts {
    const char* label;     // "APROM", "LDROM", "DataFlash", "SPIFlash"
    const char* readFail;  // "APROM ReadFile Fail!!!", "SPIFlash Data ReadFile Fail!!!"
};

// Reads a whole image file of at most `maxSize` bytes (read in pieces of at
// most 0xFFFF bytes). Failures: "<label> File is not exist!!!", "<label> File
// Size is unknown!!!", "<label> File Size is too big!!!", "Open <label> File
// fail!!!", the read failure text (also for a file that shrank meanwhile).
bool LoadBankImageFile(const BankImageTexts& texts, const std::string& path, uint64_t maxSize,
                       const BankFileAccess& files, std::vector<uint8_t>& out, std::string& text);

// ---- the first page (M0 Bank writer) ----

inline constexpr uint32_t kSonaric1LdromOffset = 0x40000;
inline constexpr uint32_t kSonaric1InfoOffset = 0x60000;
// The image ends with the piece that holds the information block.
inline constexpr uint32_t kSonaric1ImageSize = 0x64000;

// The configuration words of the information block: the U803 pair for
// 0x00400001 and 0x00500001, the U808 pair for 0x00600001, only CONFIG0 of
// the U805M398 (0x00200001) or U805 (0x00200002) word; 0xFFFFFFFF otherwise.
std::pair<uint32_t, uint32_t> Sonaric1ConfigPair(uint32_t seriesEnum, const ConfigWords& words);
// How many of the two words the information block carries for the series
// (2, 1: CONFIG0 alone, or 0), as Sonaric1ConfigPair takes them.
int Sonaric1InfoBlockWords(uint32_t seriesEnum);
// Where the series' configuration editor puts the Data Flash (the U803
// editor for 0x00400001, 0x00500001 and 0x00800001, the U808 editor for
// 0x00600001); none for a series without Data Flash.
std::optional<uint32_t> Sonaric1DataFlashBase(uint32_t seriesEnum, const ConfigWords& words);

// Places the Data Flash file at `base`: it must start above the last APROM
// byte ("DataFlash Start Address is overlapping with APROM Data!!!") and
// end within the chip's APROM ("DataFlash is too big!!!"; also for a series
// without Data Flash, which has no room for one).
bool PlaceSonaric1DataFlash(std::vector<uint8_t>& image, std::span<const uint8_t> dataFlash,
                            std::optional<uint32_t> base, uint32_t apromFileSize,
                            uint32_t apRomSize, std::string& text);

// What the information block says about the files (sizes of the files in use).
struct Sonaric1Files {
    std::optional<uint32_t> aprom, dataFlash, ldrom, spiFlash;  // none: not in use
};

// Fills the information block at 0x60000 of `image` (kSonaric1ImageSize bytes).
void FillSonaric1InfoBlock(std::vector<uint8_t>& image, const ChipConfigInfo& chip,
                           uint32_t spiFlashId, const Sonaric1Files& files,
                           std::pair<uint32_t, uint32_t> config);

// ---- the U812 page ----

inline constexpr uint32_t kU812ImageSize = 0x120000;
inline constexpr uint32_t kU812InfoOffset = 0x100000;
inline constexpr uint32_t kU812MaxFlashData = 0x100000;
inline constexpr std::array<uint8_t, 20> kU812FixedBytes{0xA0, 0x10, 0xFF, 0xFF, 0xA9, 0x01, 0x8D,
                                                         0xAF, 0x0F, 0xA9, 0x01, 0x8D, 0x96, 0x0F,
                                                         0x80, 0xF9, 0xFF, 0x00, 0x00, 0xFF};

// The checksum of the image's information block: the two's complement of the
// 8-bit sum of the bytes (0 for none), in a 16-bit field.
uint16_t U812Checksum(std::span<const uint8_t> bytes);
// The option word when the flash file gives none: the two configuration
// bytes low, 0xFF 0xFF high.
uint32_t U812FallbackOptionWord(const U812ConfigBytes& bytes);

struct U812ImageInput {
    uint32_t chipPid = 0;
    uint32_t spiFlashId = 0;
    std::optional<std::vector<uint8_t>> flash;  // the flash file's data (at most 1 MiB)
    std::optional<std::vector<uint8_t>> spi;    // the SPI Flash file's data
    uint32_t optionWord = 0xFFFFFFFF;
};

// The 0x120000-byte image; false with "Flash File Size is too big!!!" when
// the flash data exceed 1 MiB.
bool BuildU812ChipImage(const U812ImageInput& input, std::vector<uint8_t>& image,
                        std::string& text);

}  // namespace bw
