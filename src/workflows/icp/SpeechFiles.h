#pragma once
// The readers of the speech-chip update files (docs/speech-files.md): the
// checks of an update-resource file before its segments, a segment's header,
// and the data of a partial-update file. Pure functions over the file's
// bytes; every offset and length read from the file is checked against its
// size before use.
#include <cstdint>
#include <span>
#include <vector>

namespace bw {

enum class ResourceFileCheck {
    Ok,
    ChecksumMissing,  // shorter than its 2 checksum bytes
    ChecksumWrong,    // the sum of the file data differs
    HeaderShort,      // no room for the 18-byte header
    SignatureWrong,   // not "UZWI"
    TableOutside,     // the segment table does not end inside the file
};

// The checks of an update-resource file before its segments; on Ok the file
// offsets of the segments, in table order.
ResourceFileCheck CheckResourceFile(std::span<const uint8_t> file,
                                    std::vector<uint64_t>& segmentOffsets);
// The page's text of a failed check ("" for Ok).
const char* ResourceFileText(ResourceFileCheck check);

struct SpeechSegment {
    uint32_t address = 0;  // ISP address
    uint32_t size = 0;
    uint16_t sum = 0;
    uint64_t dataOffset = 0;
};
// The 10-byte header of the segment at `offset`; false when it does not fit
// the file.
bool ReadSegmentHeader(std::span<const uint8_t> file, uint64_t offset, SpeechSegment& segment);
// The segment's data lies inside the file.
bool SegmentDataInFile(std::span<const uint8_t> file, const SpeechSegment& segment);

enum class PartialFileCheck {
    Found,
    NoSignature,    // not "UZW " with a body for the chunk count
    Truncated,      // a chunk runs past the end of the file
    ChunkChecksum,  // a data chunk whose sum differs
    NoData,         // no data chunk
};
struct PartialData {
    std::span<const uint8_t> data;  // within the file's bytes
    uint16_t sum = 0;
};
// Walks the chunks; on Found the last data chunk (type 2, longer than 2),
// otherwise `found` is left empty.
PartialFileCheck FindPartialData(std::span<const uint8_t> file, PartialData& found);
const char* PartialFileText(PartialFileCheck check);

}  // namespace bw
