/*
 * Builds the information block that heads a Bank writer package, with the zlib CRC32 values that
 * describe each image file in it. BuildInformationBlock writes the identity fields, then places
 * each enabled image through PlaceImage. PlaceImage rounds the image size, picks the CRC block
 * size and calls GetFileCRCBlock to fill the CRC table and total CRC. The sizes recorded in
 * BankPackageLayout then give the image offsets and PackageSize. Throughout, a file counts as
 * padded with 0xFF up to its rounded size.
 */
#include "workflows/bank/BankPackage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"

namespace bw {
namespace {

constexpr uint32_t kTotalCrcPiece = 0x10000;
// An SPI Flash image larger than this cannot be addressed in the package.
constexpr uint64_t kMaxSpiImage = 0x80000000;

uint32_t Crc(uint32_t crc, const uint8_t* data, size_t length) {
    while (length > 0) {
        // zlib takes the length as uInt, so longer buffers are fed in pieces of at most 0x40000000
        // bytes, with the CRC carried across them.
        const uInt n = static_cast<uInt>(std::min<size_t>(length, 0x40000000));
        crc = static_cast<uint32_t>(crc32(crc, data, n));
        data += n;
        length -= n;
    }
    return crc;
}

// crc continued over `count` bytes of 0xFF.
uint32_t CrcOfErased(uint32_t crc, uint64_t count) {
    // One shared buffer of 0x10000 bytes of 0xFF, made on first use, is run over as many times as
    // count needs.
    static const std::vector<uint8_t> erased(kTotalCrcPiece, 0xFF);
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, erased.size()));
        crc = Crc(crc, erased.data(), n);
        count -= n;
    }
    return crc;
}

void PutTable(std::vector<uint8_t>& block, uint32_t offset, const std::vector<uint32_t>& crcs) {
    // block must have room for 4 bytes per entry, starting at offset.
    for (size_t i = 0; i < crcs.size(); ++i)
        StoreLE32(&block[offset + 4 * i], crcs[i]);
}

// How one image is described in the block.
struct ImageSlots {
    // The rounding unit and the initial CRC block size for this kind of image.
    BankImageRule rule;
    // The offsets in the block of this image's size word, CRC table and total CRC.
    uint32_t sizeField;
    uint32_t tableField;
    uint32_t totalField;
};

// Sizes, CRC table and total CRC of one enabled image whose size is known.
bool PlaceImage(const std::string& path, uint64_t fileSize, const ImageSlots& slots,
                const BankFileAccess& access, std::vector<uint8_t>& block, BankImageLayout& image,
                std::string& error) {
    // With a unit of 0x200, a 0x1234-byte file is recorded as 0x1400 bytes.
    const auto rounded = static_cast<uint32_t>(RoundUpTo(fileSize, slots.rule.unit));
    const uint32_t blockSize = CrcBlockSize(slots.rule.initialBlockSize, rounded);
    StoreLE32(&block[slots.sizeField], rounded);
    std::vector<uint32_t> crcs;
    uint32_t total = 0;
    std::string why;
    auto content = std::make_shared<std::vector<uint8_t>>();
    if (!GetFileCRCBlock(path, blockSize, BankInfoBlock::kCrcTableEntries, rounded, access, crcs,
                         &total, why, content.get())) {
        // A failure adds GetFileCRCBlock's text as one line of the running error, so several
        // images can report in one text.
        error += why;
        if (why.empty() || why.back() != '\n')
            error += '\n';
        return false;
    }
    PutTable(block, slots.tableField, crcs);
    StoreLE32(&block[slots.totalField], total);
    image.size = rounded;
    image.blockSize = blockSize;
    image.totalCrc = total;
    // The bytes are kept only when they were read whole. A file above kKeptImageLimit leaves
    // content empty, and image.bytes stays unset.
    if (content->size() == fileSize)
        image.bytes = std::move(content);
    return true;
}

}  // namespace

uint64_t RoundUpTo(uint64_t size, uint32_t unit) {
    // Rounds up to a multiple of unit: 0x1234 with unit 0x200 gives 0x1400, and 0 stays 0.
    return (size + unit - 1) / unit * unit;
}

uint32_t CrcBlockSize(uint32_t initialBlockSize, uint32_t roundedSize) {
    // Small images keep the initial block size. Once the rounded size spread over the table
    // entries is larger, the blocks grow so the table still covers the image.
    const uint32_t spread = roundedSize / BankInfoBlock::kCrcTableEntries;
    return spread > initialBlockSize ? spread : initialBlockSize;
}

uint64_t BankPackageLayout::PackageSize() const {
    // The block and the four images back to back, rounded up to kPackageAlign.
    const uint64_t raw =
        uint64_t{BankInfoBlock::kSize} + ldrom.size + aprom.size + dataFlash.size + spiFlash.size;
    return RoundUpTo(raw, kPackageAlign);
}

std::optional<std::pair<uint32_t, uint32_t>> ConfigPairForSeries(uint32_t seriesEnum,
                                                                 const ConfigWords& words) {
    switch (seriesEnum) {
        case 0x00100001:
        case 0x00100006:
            return std::make_pair(words.P27333.Config0, words.P27333.Config1);
        case 0x00400002:
        case 0x00500002:
        case 0x00500003:
        case 0x00800002:
            return std::make_pair(words.U803.Config0, words.U803.Config1);
        default:
            return std::nullopt;
    }
}

bool GetFileCRCBlock(const std::string& path, uint32_t blockSize, uint32_t maxEntries,
                     uint32_t roundedSize, const BankFileAccess& access,
                     std::vector<uint32_t>& crcs, uint32_t* totalCrc, std::string& error,
                     std::vector<uint8_t>* content) {
    static const char* kFn = "GetFileCRCBlock";
    crcs.clear();
    if (content)
        content->clear();
    const auto size = FileSizeOf(path);
    // A block size of 0 is refused here, with the missing-file text, before it can be divided by
    // below.
    if (!size || blockSize == 0) {
        error = "File is not exist!!!";
        return false;
    }
    // One CRC entry per block, the last one possibly partial: 0x1800 bytes in 0x1000-byte blocks
    // make 2 entries. An empty file makes none.
    const uint64_t entries = RoundUpTo(*size, blockSize) / blockSize;
    if (entries > maxEntries) {
        error = "Too many CRC blocks!!!";
        return false;
    }
    FileHandle file = access.OpenForReading(path);
    if (!file) {
        error = StrFormat("Read File fail, %s", EscapeControls(platform::FileNameOf(path)).c_str());
        GetLogger()->Log("%s:%s", kLogError, kFn, error.c_str());
        return false;
    }
    // A kept file is read straight into its place; otherwise block by block.
    const bool keep = content && *size <= kKeptImageLimit;
    std::vector<uint8_t> buffer;
    if (keep)
        content->resize(static_cast<size_t>(*size));
    else
        buffer.resize(blockSize);
    uint64_t remaining = *size;
    uint32_t total = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, blockSize));
        uint8_t* data = keep ? content->data() + (*size - remaining) : buffer.data();
        bool failed = false;
        const size_t got = ReadFully(file.get(), data, want, &failed);
        if (failed) {
            error = "File Data Read Fail!!!";
            return false;
        }
        // A short read without an error means the file shrank after its size was taken.
        if (got != want) {
            error = "File Data Read Size No Match!!!";
            return false;
        }
        // The last block counts as filled up with 0xFF.
        const uint32_t crc = CrcOfErased(Crc(0, data, want), blockSize - want);
        crcs.push_back(crc);
        // Once padded, each block CRC covers exactly blockSize bytes, so combining with that
        // length gives the CRC of all the blocks in a row. For 0x1800 bytes, the second block is
        // 0x800 file bytes followed by 0x800 bytes of 0xFF.
        total = i == 0 ? crc : static_cast<uint32_t>(crc32_combine(total, crc, z_off_t{blockSize}));
        remaining -= want;
    }
    if (totalCrc) {
        const uint64_t covered = entries * blockSize;
        *totalCrc = roundedSize > covered ? CrcOfErased(total, roundedSize - covered) : total;
    }
    return true;
}

bool GetFileTotalCRCBlock(const std::string& path, uint32_t roundedSize,
                          const BankFileAccess& access, uint32_t& crc, std::string& error) {
    static const char* kFn = "GetFileTotalCRCBlock";
    const auto size = FileSizeOf(path);
    if (!size) {
        error = "Path is not exist";
        return false;
    }
    FileHandle file = access.OpenForReading(path);
    if (!file) {
        error = StrFormat("Read File fail, %s", EscapeControls(platform::FileNameOf(path)).c_str());
        GetLogger()->Log("%s:%s", kLogError, kFn, error.c_str());
        return false;
    }
    std::vector<uint8_t> piece(kTotalCrcPiece);
    // Only the first roundedSize bytes count when the file is longer. A shorter file is padded:
    // 0x1800 bytes with a roundedSize of 0x2000 end with 0x800 bytes of 0xFF.
    uint64_t remaining = std::min<uint64_t>(*size, roundedSize);
    uint32_t value = 0;
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, piece.size()));
        bool failed = false;
        const size_t got = ReadFully(file.get(), piece.data(), want, &failed);
        if (failed) {
            error = "File Data Read Fail!!!";
            return false;
        }
        if (got != want) {
            error = "File Data Read Size No Match!!!";
            return false;
        }
        value = Crc(value, piece.data(), want);
        remaining -= want;
    }
    const uint64_t read = std::min<uint64_t>(*size, roundedSize);
    crc = CrcOfErased(value, roundedSize - read);
    return true;
}

bool BuildInformationBlock(const BankPackageJob& job, const ChipCapacities& capacities,
                           const BankFileAccess& access, std::vector<uint8_t>& block,
                           BankPackageLayout& layout, std::string& error) {
    using B = BankInfoBlock;
    // Starting from 0xFF leaves every field not written below as erased flash. layout is reset so
    // that an image which fails keeps size 0.
    block.assign(B::kSize, 0xFF);
    layout = BankPackageLayout{};
    error.clear();
    // Errors are collected line by line and the build carries on, so one call reports every
    // problem it finds.
    bool ok = true;

    // Identity of the chip and of its SPI Flash.
    std::memcpy(&block[B::kSignature], B::kMaker, std::strlen(B::kMaker) + 1);
    const std::string& name = job.chip.ChipName;
    if (name.size() > B::kMaxChipName) {
        error += "Chip name is too long.\n";
        ok = false;
    } else {
        // The name is copied with its terminating zero, so at most kMaxChipName + 1 bytes are
        // written.
        std::memcpy(&block[B::kChipName], name.c_str(), name.size() + 1);
    }
    StoreLE32(&block[B::kChipPid], job.chip.ChipPID);
    StoreLE32(&block[B::kChipIdMask], job.chip.ChipIDMask);
    for (size_t i = 0; i < job.chip.UCID.size(); ++i)
        StoreLE32(&block[B::kUcid + 4 * i], job.chip.UCID[i]);
    StoreLE32(&block[B::kSpiFlashId], job.spiFlashId);
    StoreLE32(&block[B::kSpiFlashSize], job.spiFlashSize);
    block[B::kBypass] = job.chip.Bypass;

    uint32_t flags = 0;
    // One image: its flag, its size checks (a `limit` of 0 refuses any file
    // when `zeroRefuses`), then its bytes, CRC table and total CRC. A disabled
    // image leaves only its size field, 0.
    auto place = [&](const auto& image, uint32_t flag, const char* label, uint64_t limit,
                     bool zeroRefuses, const std::string& tooBig, const ImageSlots& slots,
                     auto& placed) {
        if (!image.enabled) {
            StoreLE32(&block[slots.sizeField], 0);
            return;
        }
        // Flags are added, once per enabled image, rather than or-ed.
        flags += flag;
        const auto size = FileSizeOf(image.path);
        if (!size) {
            error += StrFormat("%s File is not exist.\n", label);
            ok = false;
        } else if ((zeroRefuses && limit == 0) || *size > limit) {
            error += tooBig;
            ok = false;
        } else {
            // &= keeps any earlier failure.
            ok &= PlaceImage(image.path, *size, slots, access, block, placed, error);
        }
    };
    // The order of the four place calls is the order of their lines in error, with SPI Flash
    // first.
    place(job.spiFlash, B::kFlagSpiFlash, "SPIFlash", kMaxSpiImage, false,
          "SPIFlash File size is too big.\n",
          {kSpiFlashRule, B::kSpiImageSize, B::kSpiCrcTable, B::kSpiTotalCrc}, layout.spiFlash);

    StoreLE32(&block[B::kApromCapacity], capacities.aprom);
    place(job.aprom, B::kFlagAprom, "APROM", capacities.aprom, true,
          StrFormat("APROM File size need smaller than %d\n", static_cast<int>(capacities.aprom)),
          {kApromRule, B::kApromImageSize, B::kApromCrcTable, B::kApromTotalCrc}, layout.aprom);

    place(job.dataFlash, B::kFlagDataFlash, "DataFlash", capacities.dataFlash, true,
          "DataFlash File size is too big. Please check the configuration setting\n",
          {kDataFlashRule, B::kDataFlashImageSize, B::kDataFlashCrcTable, B::kDataFlashTotalCrc},
          layout.dataFlash);

    // The Data Flash base field takes job.config1, the same word stored as CONFIG1 below.
    StoreLE32(&block[B::kDataFlashBase], job.config1);
    StoreLE32(&block[B::kLdromCapacity], capacities.ldrom);
    place(job.ldrom, B::kFlagLdrom, "LDROM", capacities.ldrom, true,
          StrFormat("LDROM File size need smaller than %d\n", static_cast<int>(capacities.ldrom)),
          {kLdromRule, B::kLdromImageSize, B::kLdromCrcTable, B::kLdromTotalCrc}, layout.ldrom);

    // Words, flags, offsets and block sizes.
    if (job.programConfig)
        flags += B::kFlagProgramConfig;
    if (job.wholeChipErase)
        flags += B::kFlagWholeChipErase;
    layout.flags = flags;
    // The images follow the block in the order LDROM, APROM, Data Flash, SPI Flash. A disabled or
    // failed image has size 0 and takes no room. With an LDROM of 0x1000 and an APROM of 0x8000,
    // APROM starts at kSize + 0x1000 and Data Flash at kSize + 0x9000.
    const uint32_t ldromEnd = B::kSize + layout.ldrom.size;
    const uint32_t apromEnd = ldromEnd + layout.aprom.size;
    const uint32_t dataFlashEnd = apromEnd + layout.dataFlash.size;
    StoreLE32(&block[B::kConfig0], job.config0);
    StoreLE32(&block[B::kConfig1], job.config1);
    StoreLE32(&block[B::kFlags], flags);
    StoreLE32(&block[B::kApromImageOffset], ldromEnd);
    StoreLE32(&block[B::kDataFlashImageOffset], apromEnd);
    StoreLE32(&block[B::kLdromImageOffset], B::kSize);
    StoreLE32(&block[B::kSpiImageOffset], dataFlashEnd);
    StoreLE32(&block[B::kApromBlockSize], layout.aprom.blockSize);
    StoreLE32(&block[B::kDataFlashBlockSize], layout.dataFlash.blockSize);
    StoreLE32(&block[B::kLdromBlockSize], layout.ldrom.blockSize);
    StoreLE32(&block[B::kSpiBlockSize], layout.spiFlash.blockSize);
    return ok;
}

std::string CrcSummaryText(const BankPackageLayout& layout) {
    std::string text;
    const std::pair<const char*, const BankImageLayout*> rows[] = {
        {"APROM", &layout.aprom},
        {"LDROM", &layout.ldrom},
        {"DataFlash", &layout.dataFlash},
        {"SPIFlash", &layout.spiFlash},
    };
    for (const auto& [label, image] : rows) {
        // Images of size 0, whether disabled or not placed, get no line; each line ends with CR
        // LF.
        if (image->size != 0)
            text += StrFormat("%s Total Size CRC:0x%X, Size: 0x%X\r\n", label, image->totalCrc,
                              image->size);
    }
    return text;
}

}  // namespace bw
