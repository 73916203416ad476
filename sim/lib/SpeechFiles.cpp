/*
 * Builds the byte images of the speech chip's update files from plain lists of segments and
 * chunks, writing every multi-byte field big-endian through the platform byte-order helpers.
 * MakeResourceImage gives the image that a segment carries. BuildResourceFile lays out a header, a
 * table of segment offsets and then the segments, and closes with a sum over the whole file.
 * BuildPartialFile writes its chunk count and then each chunk in the given order.
 */
#include "SpeechFiles.h"

#include "platform/ByteOrder.h"

namespace bw::sim {

namespace {

// The sum is kept in 32 bits and only the low 16 are returned, so carries are dropped: 300 bytes
// of 0xFF add up to 76500 (0x12AD4), which is returned as 0x2AD4.
uint16_t Sum16(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<uint16_t>(sum);
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
    uint8_t b[2];
    StoreBE16(b, v);
    out.insert(out.end(), b, b + 2);
}

}  // namespace

std::vector<uint8_t> MakeResourceImage(uint32_t projectId, uint32_t chipPdid,
                                       const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> image;
    PutBE32(image, projectId);
    PutBE32(image, chipPdid);
    // The length counts the 12 header bytes as well, so an empty payload gives 12 and a 4-byte
    // payload gives 16.
    PutBE32(image, static_cast<uint32_t>(12 + payload.size()));
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

std::vector<uint8_t> BuildResourceFile(const std::vector<ResourceSegment>& segments) {
    // 18 is 4 magic bytes, 8 zero bytes, a 2-byte count and this 4-byte offset, which is where the
    // offset table begins.
    constexpr uint32_t kHeader = 18;
    std::vector<uint8_t> file{'U', 'Z', 'W', 'I', 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE16(file, static_cast<uint16_t>(segments.size()));
    PutBE32(file, kHeader);
    // The first segment starts just past the table of 4-byte offsets, and each segment takes 10
    // bytes of address, size and sum before its data. With segments of 100 and 50 bytes the
    // offsets are 26 and 136.
    uint32_t offset = kHeader + 4 * static_cast<uint32_t>(segments.size());
    for (const auto& s : segments) {
        PutBE32(file, offset);
        offset += 10 + static_cast<uint32_t>(s.data.size());
    }
    for (const auto& s : segments) {
        PutBE32(file, s.address);
        PutBE32(file, static_cast<uint32_t>(s.data.size()));
        PutBE16(file, Sum16(s.data.data(), s.data.size()));
        file.insert(file.end(), s.data.begin(), s.data.end());
    }
    // The closing sum covers every byte written before it, including the header and the table.
    PutBE16(file, Sum16(file.data(), file.size()));
    return file;
}

std::vector<uint8_t> BuildPartialFile(const std::vector<PartialChunk>& chunks) {
    std::vector<uint8_t> file{'U', 'Z', 'W', ' '};
    // The 4 is the length of the body that follows, which holds only the chunk count.
    PutBE32(file, 4);
    PutBE32(file, static_cast<uint32_t>(chunks.size()));
    for (const auto& c : chunks) {
        PutBE32(file, c.type);
        // For type 2 the length also counts the 2-byte sum that goes in front of the body; any
        // other type is written as given.
        if (c.type == 2) {
            PutBE32(file, static_cast<uint32_t>(c.body.size() + 2));
            PutBE16(file, Sum16(c.body.data(), c.body.size()));
        } else {
            PutBE32(file, static_cast<uint32_t>(c.body.size()));
        }
        file.insert(file.end(), c.body.begin(), c.body.end());
    }
    return file;
}

}  // namespace bw::sim
