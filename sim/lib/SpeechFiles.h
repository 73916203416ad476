#pragma once
// Builders of the two files that update a UZW speech chip (docs/speech-files.md):
// the update-resource file (every resource image with its ISP address) and the
// partial-update file (the data of one resource). burnwright-sim mkres and
// mkpartial write them; tests build them here. Pure functions.
#include <cstdint>
#include <string>
#include <vector>

namespace bw::sim {

struct ResourceSegment {
    uint32_t address = 0;
    std::vector<uint8_t> data;  // the image as the chip keeps it
};

// A resource image for the simulated chip: Project ID, Chip PDID and the
// image's length (12 + payload), big-endian, then the payload.
std::vector<uint8_t> MakeResourceImage(uint32_t projectId, uint32_t chipPdid,
                                       const std::vector<uint8_t>& payload);

// "UZWI", 8 zero bytes, the segment count, the offset of the segment table
// (18), the table, the segments (ISP address, size, 16-bit sum, data), then
// the 16-bit sum of everything before it. All big-endian.
std::vector<uint8_t> BuildResourceFile(const std::vector<ResourceSegment>& segments);

struct PartialChunk {
    uint32_t type = 2;
    std::vector<uint8_t> body;  // type 2: the data (the sum is put in front)
};

// "UZW " with a 4-byte body holding the chunk count, then the chunks (type,
// length, body; a type-2 body is the 16-bit sum of the data, then the data).
std::vector<uint8_t> BuildPartialFile(const std::vector<PartialChunk>& chunks);

}  // namespace bw::sim
