/*
 * Walks a HID report descriptor item by item and totals, per report kind and report id, the bits
 * its main items declare, then turns the largest total of each kind into a byte length. Global
 * items set the size, count, id and usage page that later main items use, and Push and Pop save
 * and restore them. The first Usage local item before a main item is kept, and the first top-level
 * Collection takes it as the descriptor's usage. Long items are skipped whole; an item that would
 * run past the end stops the walk, keeping what was counted so far.
 */
#include "transport/HidReportDescriptor.h"

#include <algorithm>
#include <map>
#include <utility>

namespace bw {
namespace {

// Values of the two type bits (bits 2..3 of a prefix); the reserved value 3 matches none of the
// branches and is ignored.
enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

// Main item tags.
constexpr uint8_t kInput = 0x8;
constexpr uint8_t kOutput = 0x9;
constexpr uint8_t kFeature = 0xB;
constexpr uint8_t kCollection = 0xA;
constexpr uint8_t kEndCollection = 0xC;
// Global item tags.
constexpr uint8_t kUsagePage = 0x0;
constexpr uint8_t kReportSize = 0x7;
constexpr uint8_t kReportId = 0x8;
constexpr uint8_t kReportCount = 0x9;
constexpr uint8_t kPush = 0xA;
constexpr uint8_t kPop = 0xB;
// Local item tag.
constexpr uint8_t kUsage = 0x0;

// A long item is this prefix, a data-length byte and a tag byte, followed by that many data bytes.
constexpr uint8_t kLongItemPrefix = 0xFE;
// Pushes beyond this depth are dropped, which bounds the stack on hostile input; a later Pop then
// restores an older state.
constexpr size_t kMaxPushDepth = 32;

// The global state that Push copies and Pop restores; reportId 0 stands for unnumbered reports.
struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// Rounds each id's bit total up to bytes, takes the longest and adds the id byte: ids holding 20
// and 64 bits give max(3, 8) + 1 = 9.
uint16_t ByteLength(const std::map<uint32_t, uint64_t>& bitsById) {
    uint64_t longest = 0;
    for (const auto& [id, bits] : bitsById)
        longest = std::max(longest, (bits + 7) / 8);
    if (bitsById.empty())
        return 0;
    return static_cast<uint16_t>(std::min<uint64_t>(longest + 1, 0xFFFF));
}

}  // namespace

HidCaps ParseReportLengths(const uint8_t* d, size_t size, bool* usesReportIds) {
    HidCaps caps;
    bool numbered = false;
    Globals g;
    std::vector<Globals> stack;
    bool haveUsage = false;
    uint32_t usage = 0;
    uint8_t usageSize = 0;
    bool haveTopLevel = false;
    int depth = 0;
    // bits per report id, for input, output and feature reports
    std::map<uint32_t, uint64_t> bits[3];

    size_t i = 0;
    while (d && i < size) {
        uint8_t prefix = d[i];
        if (prefix == kLongItemPrefix) {
            if (i + 1 >= size)
                break;
            // For example, d[i+1] = 2 skips 5 bytes; the next check stops the walk instead of
            // stepping past the end.
            size_t skip = 3u + d[i + 1];
            if (skip > size - i)
                break;
            i += skip;
            continue;
        }
        uint8_t sizeCode = prefix & 0x3;
        // Size code 3 means 4 data bytes; codes 0 to 2 mean that many.
        size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        // No underflow: i < size holds here, so size - i - 1 is at least 0.
        if (dataSize > size - i - 1)
            break;  // truncated item
        uint32_t value = 0;
        for (size_t k = 0; k < dataSize; ++k)
            value |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
        uint8_t type = (prefix >> 2) & 0x3;
        uint8_t tag = prefix >> 4;
        i += 1 + dataSize;

        if (type == kGlobal) {
            switch (tag) {
                case kUsagePage:
                    g.usagePage = value;
                    break;
                case kReportSize:
                    g.reportSize = value;
                    break;
                case kReportCount:
                    g.reportCount = value;
                    break;
                case kReportId:
                    g.reportId = value;
                    numbered = true;
                    break;
                case kPush:
                    if (stack.size() < kMaxPushDepth)
                        stack.push_back(g);
                    break;
                case kPop:
                    if (!stack.empty()) {
                        g = stack.back();
                        stack.pop_back();
                    }
                    break;
                default:
                    break;
            }
        } else if (type == kLocal) {
            // Only the first Usage before a main item counts; the main item's reset below lets the
            // next one be taken.
            if (tag == kUsage && !haveUsage) {
                haveUsage = true;
                usage = value;
                usageSize = static_cast<uint8_t>(dataSize);
            }
        } else if (type == kMain) {
            // 64-bit product of two 32-bit fields; for example, size 8 and count 64 add 512 bits
            // under the current report id.
            uint64_t itemBits = static_cast<uint64_t>(g.reportSize) * g.reportCount;
            switch (tag) {
                case kInput:
                    bits[0][g.reportId] += itemBits;
                    break;
                case kOutput:
                    bits[1][g.reportId] += itemBits;
                    break;
                case kFeature:
                    bits[2][g.reportId] += itemBits;
                    break;
                case kCollection:
                    // Only the first collection opened at depth 0 sets the usage; later and nested
                    // ones only change the depth.
                    if (depth == 0 && !haveTopLevel) {
                        haveTopLevel = true;
                        // A 4-byte usage carries its own page in the high half.
                        caps.usagePage =
                            static_cast<uint16_t>(usageSize == 4 ? usage >> 16 : g.usagePage);
                        caps.usage = static_cast<uint16_t>(usage);
                    }
                    ++depth;
                    break;
                case kEndCollection:
                    // An End Collection without an open collection is ignored, so depth never goes
                    // negative.
                    if (depth > 0)
                        --depth;
                    break;
                default:
                    break;
            }
            // Local items apply to the next main item only.
            haveUsage = false;
            usage = 0;
            usageSize = 0;
        }
    }
    caps.inputReportByteLength = ByteLength(bits[0]);
    caps.outputReportByteLength = ByteLength(bits[1]);
    caps.featureReportByteLength = ByteLength(bits[2]);
    if (usesReportIds)
        *usesReportIds = numbered;
    return caps;
}

HidCaps ParseReportLengths(const std::vector<uint8_t>& descriptor, bool* usesReportIds) {
    return ParseReportLengths(descriptor.data(), descriptor.size(), usesReportIds);
}

}  // namespace bw
