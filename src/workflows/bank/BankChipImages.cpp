/*
 * Builds the byte images that the first page and the U812 page keep in their writers, and reads an
 * image file whole with the operator texts of a BankImageTexts. LoadBankImageFile opens through
 * the BankFileAccess open function and reads with ReadFully. The Sonaric1 helpers choose the
 * configuration words and the Data Flash base by series code. PlaceSonaric1DataFlash and
 * FillSonaric1InfoBlock then write into an image the caller has already sized to
 * kSonaric1ImageSize. BuildU812ChipImage sizes and fills its own image, with U812Checksum giving
 * three fields of its information block.
 */
#include "workflows/bank/BankChipImages.h"

#include <algorithm>

#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"

namespace bw {
namespace {

constexpr size_t kReadPiece = 0xFFFF;

}  // namespace

bool LoadBankImageFile(const BankImageTexts& texts, const std::string& path, uint64_t maxSize,
                       const BankFileAccess& files, std::vector<uint8_t>& out, std::string& text) {
    // out is emptied first, so it is empty after every early failure below.
    out.clear();
    if (path.empty() || !platform::FileExists(path)) {
        text = StrFormat("%s File is not exist!!!", texts.label);
        return false;
    }
    FileHandle file = files.Open(path, "rb");
    if (!file) {
        text = StrFormat("Open %s File fail!!!", texts.label);
        return false;
    }
    // The size is taken from the open stream rather than the path, so it belongs to the file
    // actually read. The limit is checked before the buffer grows.
    const auto size = FileSizeOf(file.get());
    if (!size) {
        text = StrFormat("%s File Size is unknown!!!", texts.label);
        return false;
    }
    if (*size > maxSize) {
        text = StrFormat("%s File Size is too big!!!", texts.label);
        return false;
    }
    out.resize(static_cast<size_t>(*size));
    for (size_t done = 0; done < out.size();) {
        // A 0x20000-byte file is read as 0xFFFF, 0xFFFF and then 2 bytes.
        const size_t want = std::min(kReadPiece, out.size() - done);
        bool failed = false;
        // Any count short of want gives the read failure text, whether it comes from a read error
        // or from a file that shrank after its size was taken.
        if (ReadFully(file.get(), out.data() + done, want, &failed) != want) {
            out.clear();
            text = texts.readFail;
            return false;
        }
        done += want;
    }
    return true;
}

std::pair<uint32_t, uint32_t> Sonaric1ConfigPair(uint32_t seriesEnum, const ConfigWords& words) {
    switch (seriesEnum) {
        case 0x00400001:
        case 0x00500001:
            return {words.U803.Config0, words.U803.Config1};
        case 0x00600001:
            return {words.U808.Config0, words.U808.Config1};
        case 0x00200001:
            return {words.U805M398.Config0, 0xFFFFFFFF};
        case 0x00200002:
            return {words.U805.Config0, 0xFFFFFFFF};
        default:
            return {0xFFFFFFFF, 0xFFFFFFFF};
    }
}

int Sonaric1InfoBlockWords(uint32_t seriesEnum) {
    switch (seriesEnum) {
        case 0x00400001:
        case 0x00500001:
        case 0x00600001:
            return 2;
        case 0x00200001:
        case 0x00200002:
            return 1;
        default:
            return 0;
    }
}

std::optional<uint32_t> Sonaric1DataFlashBase(uint32_t seriesEnum, const ConfigWords& words) {
    switch (seriesEnum) {
        case 0x00400001:
        case 0x00500001:
        case 0x00800001:
            return words.U803.DataFlashAddress;
        case 0x00600001:
            return words.U808.DataFlashAddress;
        default:
            return std::nullopt;
    }
}

bool PlaceSonaric1DataFlash(std::vector<uint8_t>& image, std::span<const uint8_t> dataFlash,
                            std::optional<uint32_t> base, uint32_t apromFileSize,
                            uint32_t apRomSize, std::string& text) {
    // The Data Flash shares the chip's APROM area and the image's APROM room.
    const uint64_t room = std::min<uint64_t>(apRomSize, kSonaric1LdromOffset);
    // The overlap check needs both a base and a known APROM file size; an apromFileSize of 0 skips
    // it.
    if (base && apromFileSize != 0 && *base < apromFileSize) {
        text = "DataFlash Start Address is overlapping with APROM Data!!!";
        return false;
    }
    // room is the smaller of the chip's APROM and the LDROM offset, so the Data Flash never
    // reaches the LDROM part. With apRomSize 0x50000, room is 0x40000, and base 0x3F000 with a
    // 0x2000-byte file ends at 0x41000 and is refused.
    if (!base || uint64_t{*base} + dataFlash.size() > room) {
        text = "DataFlash is too big!!!";
        return false;
    }
    // image must already be at least room bytes long; the copy itself checks nothing.
    std::copy(dataFlash.begin(), dataFlash.end(), image.begin() + *base);
    return true;
}

void FillSonaric1InfoBlock(std::vector<uint8_t>& image, const ChipConfigInfo& chip,
                           uint32_t spiFlashId, const Sonaric1Files& files,
                           std::pair<uint32_t, uint32_t> config) {
    uint8_t* block = image.data() + kSonaric1InfoOffset;
    // Bit 0x08 is set whatever files are in use. The lambda adds 0x01, 0x02, 0x04 or 0x10 for each
    // file present, and gives a size of 0 for an absent one.
    uint32_t flags = 0x08;
    auto size = [&flags](const std::optional<uint32_t>& file, uint32_t bit) -> uint32_t {
        if (!file)
            return 0;
        flags |= bit;
        return *file;
    };
    StoreLE32(block + 0x00, chip.ChipPID);
    StoreLE32(block + 0x04, spiFlashId);
    StoreLE32(block + 0x08, size(files.aprom, 0x01));
    StoreLE32(block + 0x0C, size(files.dataFlash, 0x02));
    StoreLE32(block + 0x10, size(files.ldrom, 0x04));
    StoreLE32(block + 0x14, chip.ConfigSize);
    StoreLE32(block + 0x18, size(files.spiFlash, 0x10));
    // flags is stored only after all four size calls have run, so it carries every bit they set.
    StoreLE32(block + 0x1C, flags);
    StoreLE32(block + 0x20, config.first);
    StoreLE32(block + 0x24, config.second);
}

uint16_t U812Checksum(std::span<const uint8_t> bytes) {
    // The sum wraps at 8 bits, and its negation is cut back to 8 bits. Bytes 0x01 and 0x02 give
    // 0xFD, so the bytes plus the checksum sum to 0 mod 256.
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(0u - sum);
}

uint32_t U812FallbackOptionWord(const U812ConfigBytes& bytes) {
    // Bytes 0x12 and 0x34 give 0xFFFF3412.
    return 0xFFFF0000u | (uint32_t{bytes.Bytes[1]} << 8) | bytes.Bytes[0];
}

bool BuildU812ChipImage(const U812ImageInput& input, std::vector<uint8_t>& image,
                        std::string& text) {
    if (input.flash && input.flash->size() > kU812MaxFlashData) {
        text = "Flash File Size is too big!!!";
        return false;
    }
    // Bytes not written below stay 0xFF. Flash data of the full kU812MaxFlashData fill everything
    // up to the information block at 0x100000.
    image.assign(kU812ImageSize, 0xFF);
    uint8_t* info = image.data() + kU812InfoOffset;
    uint32_t flags = 0x02;
    // Empty spans stand for missing files, so their size fields and checksums come out 0.
    std::span<const uint8_t> flash;
    std::span<const uint8_t> spi;
    if (input.flash) {
        flash = *input.flash;
        std::copy(flash.begin(), flash.end(), image.begin());
        flags |= 0x01;
    }
    if (input.spi) {
        // The SPI data feed only the size and checksum fields; they are not copied into the image.
        spi = *input.spi;
        flags |= 0x04;
    }
    StoreLE32(info + 0x00, input.chipPid);
    StoreLE32(info + 0x04, input.spiFlashId);
    StoreLE32(info + 0x08, static_cast<uint32_t>(flash.size()));
    StoreLE32(info + 0x0C, 4);
    StoreLE32(info + 0x10, static_cast<uint32_t>(spi.size()));
    StoreLE32(info + 0x14, flags);
    // The option word has to be stored before the checksum at 0x1C, because that checksum is
    // computed over these four bytes of the image.
    StoreLE32(info + 0x24, input.optionWord);
    StoreLE32(info + 0x18, U812Checksum(flash));
    StoreLE32(info + 0x1C, U812Checksum(std::span<const uint8_t>(info + 0x24, 4)));
    StoreLE32(info + 0x20, U812Checksum(spi));
    std::copy(kU812FixedBytes.begin(), kU812FixedBytes.end(), info + 0x80);
    return true;
}

}  // namespace bw
