// The speech-chip update files: the checks of an update-resource file with
// its segment headers, and the chunk walk of a partial-update file. Whatever
// the bytes, every segment and data chunk found lies within the file and its
// sum is the one it carries.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "workflows/icp/SpeechFiles.h"
#include "writers/icp/SpeechFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bw;
    using bw::fuzz::Require;
    const std::span<const uint8_t> file(data, size);

    std::vector<uint64_t> offsets;
    if (CheckResourceFile(file, offsets) == ResourceFileCheck::Ok) {
        Require(size >= 18);
        for (uint64_t offset : offsets) {
            SpeechSegment segment;
            if (!ReadSegmentHeader(file, offset, segment))
                continue;
            Require(segment.dataOffset <= size);
            if (SegmentDataInFile(file, segment))
                Require(segment.dataOffset + segment.size <= size);
        }
    } else {
        Require(offsets.empty());
    }

    PartialData found;
    if (FindPartialData(file, found) == PartialFileCheck::Found) {
        Require(found.data.data() >= data && found.data.data() + found.data.size() <= data + size);
        Require(speech::Sum16(found.data) == found.sum);
    } else {
        Require(found.data.empty());
    }

    // Any bytes with their check byte make a valid frame.
    std::vector<uint8_t> body(data, data + (size < 16 ? size : 16));
    Require(speech::FrameValid(speech::Framed(body)));
    return 0;
}
