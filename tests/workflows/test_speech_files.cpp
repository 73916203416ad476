// The readers of the speech-chip update files: every refusal of an
// update-resource file before its segments, the segment headers, and the
// chunk walk of a partial-update file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workflows/icp/SpeechFiles.h"

namespace bw {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds update-resource and partial-update files byte by byte and checks how CheckResourceFile,
// ReadSegmentHeader, SegmentDataInFile and FindPartialData treat them. Put32 and Put16 write
// values most significant byte first. Sum adds bytes into a 16-bit total that wraps, and Sealed
// appends that total so a resource file ends in its own checksum. ResourceFile lays out a header,
// an offset table and segments whose offsets it computes in advance, while Chunk and PartialFile
// build the chunk sequence of a partial-update file. Each case table pairs one built file with the
// result code and output the reader must give.
void Put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}
void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// Adds every byte from `from` on in 32 bits and keeps the low 16 bits, so a large total wraps: 300
// bytes of 0xFF add to 76500 (0x12AD4) and are stored as 0x2AD4.
uint16_t Sum(const Bytes& b, size_t from = 0) {
    uint32_t s = 0;
    for (size_t i = from; i < b.size(); ++i)
        s += b[i];
    return static_cast<uint16_t>(s);
}
// The appended sum covers every byte before it, so any later edit must drop the last two bytes and
// seal the file again, as the wrong-signature case does.
Bytes Sealed(Bytes data) {
    Put16(data, Sum(data));
    return data;
}
// Header, table at 18, then the segments (address, data).
Bytes ResourceFile(const std::vector<std::pair<uint32_t, Bytes>>& segments,
                   uint32_t tableOffset = 18) {
    // The signature and eight zero bytes make twelve; the 16-bit segment count and the 32-bit
    // table offset then bring the header to 18 bytes.
    Bytes f{'U', 'Z', 'W', 'I', 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(f, static_cast<uint16_t>(segments.size()));
    Put32(f, tableOffset);
    // Entries are computed from 18 whatever tableOffset says, so passing another offset changes
    // only the header field. Each segment takes a 10-byte header (address, size, sum) plus its
    // data; with one 20-byte segment the single entry is 22.
    uint32_t at = 18 + 4 * static_cast<uint32_t>(segments.size());
    for (const auto& s : segments) {
        Put32(f, at);
        at += 10 + static_cast<uint32_t>(s.second.size());
    }
    for (const auto& s : segments) {
        Put32(f, s.first);
        Put32(f, static_cast<uint32_t>(s.second.size()));
        Put16(f, Sum(s.second));
        f.insert(f.end(), s.second.begin(), s.second.end());
    }
    return Sealed(f);
}

TEST(SpeechResourceFile, RefusalsBeforeTheSegments) {
    using C = ResourceFileCheck;
    // 18 header bytes, one 4-byte table entry, a 10-byte segment header, 20 data bytes and 2 sum
    // bytes make a 54-byte file.
    Bytes good = ResourceFile({{0x1000, Bytes(20, 7)}});
    Bytes wrongSum = good;
    // Byte 20 lies inside the table entry, so only the whole-file sum can catch the change.
    wrongSum[20] ^= 1;
    Bytes wrongSignature = good;
    wrongSignature[3] = 'X';
    // Dropping the old sum and sealing again leaves the sum right, so the signature is the only
    // fault left to find.
    wrongSignature.resize(wrongSignature.size() - 2);
    wrongSignature = Sealed(wrongSignature);
    // Offset 60 lies past the end of this 38-byte file (18 + 4 + 10 + 4 + 2), while the table is
    // still written at 18.
    Bytes tableOutside = ResourceFile({{0x1000, Bytes(4, 1)}}, 60);
    struct Case {
        const char* name;
        Bytes file;
        C expected;
    };
    for (const Case& c :
         {Case{"one byte", {0}, C::ChecksumMissing},
          // Empty data with a zero sum passes the sum, not the header.
          Case{"two zero bytes", {0, 0}, C::HeaderShort},
          Case{"two other bytes", {0, 1}, C::ChecksumWrong},
          Case{"wrong sum", wrongSum, C::ChecksumWrong},
          Case{"wrong signature", wrongSignature, C::SignatureWrong},
          Case{"table outside", tableOutside, C::TableOutside}, Case{"good", good, C::Ok}}) {
        // Starting with one stale entry shows that the list is cleared: it must hold one offset
        // after Ok and none after any refusal.
        std::vector<uint64_t> offsets{99};
        EXPECT_EQ(CheckResourceFile(c.file, offsets), c.expected) << c.name;
        EXPECT_EQ(offsets.size(), c.expected == C::Ok ? 1u : 0u) << c.name;
    }
    EXPECT_STREQ(ResourceFileText(C::HeaderShort), "Read ISP update header size no match.");
}

TEST(SpeechResourceFile, SegmentsAreReadWithinTheFileOnly) {
    // These bytes add up to 45, the sum checked below.
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes file = ResourceFile({{0xABCDEF, data}, {0x2000, Bytes(3, 1)}});
    std::vector<uint64_t> offsets;
    ASSERT_EQ(CheckResourceFile(file, offsets), ResourceFileCheck::Ok);
    ASSERT_EQ(offsets.size(), 2u);
    SpeechSegment s;
    ASSERT_TRUE(ReadSegmentHeader(file, offsets[0], s));
    EXPECT_EQ(s.address, 0xABCDEFu);
    EXPECT_EQ(s.size, 9u);
    EXPECT_EQ(s.sum, 45u);
    EXPECT_EQ(Bytes(file.begin() + s.dataOffset, file.begin() + s.dataOffset + 9), data);
    EXPECT_TRUE(SegmentDataInFile(file, s));
    s.size = 0xFFFFFFF0u;  // a size beyond the file is never read
    EXPECT_FALSE(SegmentDataInFile(file, s));
    // Nine bytes before the end leave no room for a 10-byte segment header, so the read must fail.
    EXPECT_FALSE(ReadSegmentHeader(file, file.size() - 9, s));
}

// The length field counts the body plus the two sum bytes when a sum is present. An empty body
// with a sum therefore has length 2, the data chunk that carries nothing.
Bytes Chunk(uint32_t type, const Bytes& body, bool sum) {
    Bytes c;
    Put32(c, type);
    Put32(c, static_cast<uint32_t>(body.size() + (sum ? 2 : 0)));
    if (sum)
        Put16(c, Sum(body));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}
// The signature and the value 4 come first, then the chunk count. The count is given apart from
// the chunks, so a case can declare fewer chunks than it appends.
Bytes PartialFile(const std::vector<Bytes>& chunks, uint32_t count) {
    Bytes f{'U', 'Z', 'W', ' '};
    Put32(f, 4);
    Put32(f, count);
    for (const Bytes& c : chunks)
        f.insert(f.end(), c.begin(), c.end());
    return f;
}

TEST(SpeechPartialFile, ChunkWalk) {
    using C = PartialFileCheck;
    const Bytes first(30, 1), second{9, 8, 7};
    Bytes badSum = Chunk(2, second, true);
    // Flipping the last body byte leaves the stored sum unmatched.
    badSum.back() ^= 1;
    Bytes cut = Chunk(2, first, true);
    // Cuts one body byte while the length field still counts it, so the chunk runs past the end of
    // the file.
    cut.resize(cut.size() - 1);
    struct Case {
        const char* name;
        Bytes file;
        C expected;
        Bytes data;
    };
    for (const Case& c :
         {Case{"last data chunk wins",
               PartialFile({Chunk(1, {5, 5}, false), Chunk(2, first, true), Chunk(2, second, true)},
                           3),
               C::Found, second},
          Case{"chunks past the count are not read",
               PartialFile({Chunk(2, first, true), Chunk(2, second, true)}, 1), C::Found, first},
          Case{"a two-byte data chunk carries nothing",
               PartialFile({Chunk(2, first, true), Chunk(2, {}, true)}, 2), C::Found, first},
          Case{"no signature",
               Bytes{'U', 'Z', 'W', 'X', 0, 0, 0, 4, 0, 0, 0, 0},
               C::NoSignature,
               {}},
          Case{"wrong chunk sum", PartialFile({badSum}, 1), C::ChunkChecksum, {}},
          Case{"chunk cut short", PartialFile({cut}, 1), C::Truncated, {}},
          Case{"a good chunk before a cut one is not handed out",
               PartialFile({Chunk(2, first, true), cut}, 2),
               C::Truncated,
               {}},
          Case{"other chunks only", PartialFile({Chunk(7, first, false)}, 1), C::NoData, {}}}) {
        // On every refusal `found.data` must stay empty, even when a good data chunk came before
        // the fault.
        PartialData found;
        EXPECT_EQ(FindPartialData(c.file, found), c.expected) << c.name;
        EXPECT_EQ(Bytes(found.data.begin(), found.data.end()), c.data) << c.name;
    }
}

}  // namespace
}  // namespace bw
