/*
 * Checks the bytes of speech-chip update files held in memory and reads their layout. An
 * update-resource file goes through CheckResourceFile first, which yields the segment offsets.
 * ReadSegmentHeader then reads each offset, and SegmentDataInFile bounds that segment's data. A
 * partial-update file goes through FindPartialData alone. The *Text functions turn each result
 * into the page's message. Multi-byte fields are big-endian.
 */
#include "workflows/icp/SpeechFiles.h"

#include <cstring>

#include "platform/ByteOrder.h"
#include "writers/icp/SpeechFrames.h"

namespace bw {

namespace {
constexpr uint64_t kHeaderSize = 18;
constexpr uint64_t kSegmentHeaderSize = 10;
constexpr uint64_t kChunkHeaderSize = 8;
constexpr uint32_t kDataChunk = 2;
}  // namespace

ResourceFileCheck CheckResourceFile(std::span<const uint8_t> file,
                                    std::vector<uint64_t>& segmentOffsets) {
    segmentOffsets.clear();
    const uint64_t L = file.size();
    if (L < 2)
        return ResourceFileCheck::ChecksumMissing;
    // The last 2 bytes hold the sum of every byte before them, so the checksum is tested before
    // the header is even known to fit.
    if (speech::Sum16(file.first(L - 2)) != LoadBE16(&file[L - 2]))
        return ResourceFileCheck::ChecksumWrong;
    if (L < kHeaderSize)
        return ResourceFileCheck::HeaderShort;
    if (std::memcmp(file.data(), "UZWI", 4) != 0)
        return ResourceFileCheck::SignatureWrong;
    const uint64_t count = LoadBE16(&file[12]);
    const uint64_t table = LoadBE32(&file[14]);
    // Each table entry is 4 bytes, so entries must end before the file's last byte. For example,
    // with L = 100, count 3 and table 80, entries sit at 80, 84 and 88. The 64-bit sum cannot
    // overflow.
    if (table + 4 * count >= L)
        return ResourceFileCheck::TableOutside;
    // The offsets are not checked here; ReadSegmentHeader bounds each one when it is read.
    for (uint64_t s = 0; s < count; ++s)
        segmentOffsets.push_back(LoadBE32(&file[table + 4 * s]));
    return ResourceFileCheck::Ok;
}

const char* ResourceFileText(ResourceFileCheck check) {
    switch (check) {
        case ResourceFileCheck::Ok:
            return "";
        case ResourceFileCheck::ChecksumMissing:
            return "Read file checksum size no match.";
        case ResourceFileCheck::ChecksumWrong:
            return "Check file data checksum fail.";
        case ResourceFileCheck::HeaderShort:
            return "Read ISP update header size no match.";
        case ResourceFileCheck::SignatureWrong:
            return "ISP update header signature wrong.";
        case ResourceFileCheck::TableOutside:
            return "Offset of segment Information error.";
    }
    // This is reached only for a value outside the enum's list.
    return "";
}

bool ReadSegmentHeader(std::span<const uint8_t> file, uint64_t offset, SpeechSegment& segment) {
    // Offsets come from 32-bit fields, so the 64-bit sum cannot wrap.
    if (offset + kSegmentHeaderSize > file.size())
        return false;
    segment.address = LoadBE32(&file[offset]);
    segment.size = LoadBE32(&file[offset + 4]);
    segment.sum = LoadBE16(&file[offset + 8]);
    // The segment's data follows right after its 10-byte header.
    segment.dataOffset = offset + kSegmentHeaderSize;
    return true;
}

bool SegmentDataInFile(std::span<const uint8_t> file, const SpeechSegment& segment) {
    return segment.dataOffset + segment.size <= file.size();
}

PartialFileCheck FindPartialData(std::span<const uint8_t> file, PartialData& found) {
    found = PartialData{};
    const uint64_t L = file.size();
    if (L < kChunkHeaderSize + 4 || std::memcmp(file.data(), "UZW ", 4) != 0)
        return PartialFileCheck::NoSignature;
    // This is the body size of the leading chunk, which holds the chunk count at offset 8. The
    // walk of the counted chunks starts after it.
    const uint64_t firstBody = LoadBE32(&file[4]);
    // A body under 4 bytes cannot hold the count.
    if (firstBody < 4)
        return PartialFileCheck::NoSignature;
    if (kChunkHeaderSize + firstBody > L)
        return PartialFileCheck::Truncated;
    const uint64_t chunks = LoadBE32(&file[8]);
    uint64_t at = kChunkHeaderSize + firstBody;
    // Handed out only when the whole walk passed.
    PartialData last;
    bool any = false;
    // A count larger than the chunks present ends the walk quietly at the file's end.
    for (uint64_t k = 0; k < chunks && at < L; ++k) {
        if (at + kChunkHeaderSize > L)
            return PartialFileCheck::Truncated;
        const uint32_t type = LoadBE32(&file[at]);
        const uint64_t size = LoadBE32(&file[at + 4]);
        if (at + kChunkHeaderSize + size > L)
            return PartialFileCheck::Truncated;
        if (type == kDataChunk && size > 2) {
            const uint64_t body = at + kChunkHeaderSize;
            const uint16_t sum = LoadBE16(&file[body]);
            // The body opens with a 2-byte sum of the rest. For example, a chunk at 20 of size 10
            // has its sum at 28 and data at 30–37, and the next chunk starts at 38.
            auto data = file.subspan(body + 2, size - 2);
            // A single bad data chunk fails the whole file, even if a later chunk is good.
            if (speech::Sum16(data) != sum)
                return PartialFileCheck::ChunkChecksum;
            last.data = data;
            last.sum = sum;
            any = true;
        }
        at += kChunkHeaderSize + size;
    }
    if (!any)
        return PartialFileCheck::NoData;
    found = last;
    return PartialFileCheck::Found;
}

const char* PartialFileText(PartialFileCheck check) {
    switch (check) {
        case PartialFileCheck::Found:
            return "";
        case PartialFileCheck::NoSignature:
            return "Can't find partial update signature.";
        case PartialFileCheck::Truncated:
            return "Read file fail.";
        case PartialFileCheck::ChunkChecksum:
            return "Chunk checksum fail.";
        case PartialFileCheck::NoData:
            return "The file holds no partial update data.";
    }
    return "";
}

}  // namespace bw
