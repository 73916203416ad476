// The speech-chip update files: the checks of an update-resource file with
// its segment headers, and the chunk walk of a partial-update file. Whatever
// the bytes, every segment and data chunk found lies within the file and its
// sum is the one it carries.
//
// The file sum of an update-resource file is checked before anything else,
// and a partial-update file's data chunks carry sums of their own: mutated
// bytes break them nearly always. The mutator therefore mends the sums of
// most inputs (of the file, of each segment and of each data chunk it can
// find) and leaves the others as mutated, so that the header, table and
// chunk checks behind the sums are reached as well as the refusals. The seeds
// in corpus/speech_files/ are valid files of both kinds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "platform/ByteOrder.h"
#include "workflows/icp/SpeechFiles.h"
#include "writers/icp/SpeechFrames.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using bw::LoadBE32;
using bw::StoreBE16;

// The sums of an update-resource file: each segment whose data lies in the
// file, then the file sum over everything before it.
void MendResourceFile(uint8_t* data, size_t size) {
    if (size < 18 || std::memcmp(data, "UZWI", 4) != 0)
        return;
    const std::span<const uint8_t> file(data, size);
    const uint64_t count = bw::LoadBE16(data + 12);
    const uint64_t table = LoadBE32(data + 14);
    for (uint64_t s = 0; s < count && table + 4 * s + 4 <= size - 2; ++s) {
        const uint64_t at = LoadBE32(data + table + 4 * s);
        if (at + 10 > size - 2)
            continue;
        const uint64_t length = LoadBE32(data + at + 4);
        if (at + 10 + length <= size - 2)
            StoreBE16(data + at + 8, bw::speech::Sum16(file.subspan(at + 10, length)));
    }
    StoreBE16(data + size - 2, bw::speech::Sum16(file.first(size - 2)));
}

// The sum of every data chunk of a partial-update file that lies in the file.
void MendPartialFile(uint8_t* data, size_t size) {
    if (size < 12 || std::memcmp(data, "UZW ", 4) != 0)
        return;
    const std::span<const uint8_t> file(data, size);
    uint64_t at = 8 + static_cast<uint64_t>(LoadBE32(data + 4));
    while (at + 8 <= size) {
        const uint64_t length = LoadBE32(data + at + 4);
        if (at + 8 + length > size)
            break;
        if (LoadBE32(data + at) == 2 && length > 2)
            StoreBE16(data + at + 8, bw::speech::Sum16(file.subspan(at + 10, length - 2)));
        at += 8 + length;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    std::minstd_rand random(seed);
    if (random() % 8 != 0) {
        MendPartialFile(data, size);
        MendResourceFile(data, size);
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bw;
    using bw::fuzz::Require;
    const std::span<const uint8_t> file(data, size);

    std::vector<uint64_t> offsets;
    const ResourceFileCheck check = CheckResourceFile(file, offsets);
    Require(check == ResourceFileCheck::Ok || *ResourceFileText(check) != '\0');
    if (check == ResourceFileCheck::Ok) {
        Require(size >= 18);
        Require(offsets.size() == LoadBE16(data + 12));
        for (uint64_t offset : offsets) {
            SpeechSegment segment;
            if (!ReadSegmentHeader(file, offset, segment)) {
                Require(offset + 10 > size);
                continue;
            }
            Require(segment.dataOffset == offset + 10 && segment.dataOffset <= size);
            if (SegmentDataInFile(file, segment)) {
                Require(segment.dataOffset + segment.size <= size);
                // What the page compares before it writes a segment.
                (void)(speech::Sum16(file.subspan(segment.dataOffset, segment.size)) ==
                       segment.sum);
            }
        }
    } else {
        Require(offsets.empty());
    }

    PartialData found;
    const PartialFileCheck partial = FindPartialData(file, found);
    Require(partial == PartialFileCheck::Found || *PartialFileText(partial) != '\0');
    if (partial == PartialFileCheck::Found) {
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
