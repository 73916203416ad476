/*
 * Simulates a speech chip reached through vendor commands of the dongle firmware. Register adds
 * query, write and read commands to a CommandTable that pass two-wire frames, one-wire frames,
 * echo and information reads, page writes and page reads to the chip. State that spans requests
 * lives in the object: the ISP session, running sum, page backups, pending transfer, echo, volume
 * and busy countdown. Configuration, faults and a bounded command log live in the device record.
 * Over mass storage a command carries its whole frame; over HID a begin handler stores the header
 * and later reports complete the transfer.
 */
#include "SpeechChip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/ByteOrder.h"

namespace bw::sim {

namespace {

// The chip's own command set (name, code, frame bytes, answer bytes); the
// multiplay rows give their shortest form.
struct ChipCommand {
    const char* name;
    uint8_t code;
    uint8_t frame;
    uint8_t answer;
};
// answer counts the bytes the chip returns. A value of 1 means a bare acknowledgement; a larger
// value means answer - 1 data bytes followed by one check byte, as Isp builds them.
constexpr ChipCommand kCommands[] = {
    {"PLAY", 0x7F, 4, 1},
    {"PAUSE", 0x78, 2, 1},
    {"RESUME", 0x79, 2, 1},
    {"READ_ID", 0x10, 2, 5},
    {"READ_STATUS", 0x11, 2, 2},
    {"DO_LVD", 0x12, 2, 1},
    {"GET_LVD", 0x13, 2, 2},
    {"CHECKSUM_RIGHT", 0x14, 2, 2},
    {"GET_CHECKSUM", 0x15, 2, 3},
    {"DO_CHECKSUM", 0x16, 2, 1},
    {"GET_FW_VERSION", 0x17, 2, 4},
    {"REPEAT", 0x7C, 3, 1},
    {"STOP_REPEAT", 0x7B, 2, 1},
    {"MULTI_PLAY", 0x7D, 4, 1},
    {"MULTI_PLAY_2B", 0x7A, 5, 1},
    {"PLAY_SLEEP", 0x7E, 4, 1},
    {"STOP", 0x80, 2, 1},
    {"RESET", 0x81, 2, 1},
    {"PWR_DOWN", 0x82, 2, 1},
    {"AUTO_SLEEP_EN", 0x83, 2, 1},
    {"AUTO_SLEEP_DIS", 0x84, 2, 1},
    {"IO_CONFIG", 0x88, 3, 1},
    {"IO_TYPE", 0x89, 2, 2},
    {"SET_OUT", 0x8A, 3, 1},
    {"GET_INOUT", 0x8B, 2, 2},
    {"BZPIN_EN", 0x8E, 2, 1},
    {"BZPIN_DIS", 0x8F, 2, 1},
    {"SET_VOL", 0xF0, 3, 1},
    {"GET_VOL", 0xF1, 2, 2},
    {"CHECK_INDEX_RCOUNT", 0x76, 4, 1},
    {"GET_INDEX_RCOUNT", 0x77, 2, 2},
    // ISP
    {"WRITE_START", 0xD0, 8, 1},
    {"WRITE_END", 0xD1, 2, 1},
    {"CHECKSUM", 0xD4, 2, 3},
    {"RESOURCE_INDEX", 0xD5, 4, 1},
    {"PARTIAL_START", 0xD7, 2, 1},
    {"PARTIAL_BACKUP", 0xD8, 5, 1},
};

// Linear search that returns the first row with the code, or null for codes not in the table;
// FrameLength turns null into length 0.
const ChipCommand* Find(uint8_t code) {
    for (const auto& c : kCommands)
        if (c.code == code)
            return &c;
    return nullptr;
}

// One-wire rows: name, first code, last code, frame bytes.
struct OneWireRow {
    const char* name;
    uint8_t first;
    uint8_t last;
    uint8_t frame;
};
// Rows match by range, and the first row whose [first, last] holds the frame's first byte wins, so
// 0x01..0xDF all log as PLAY. 0x00, 0xF4 and 0xFA..0xFF match no row.
constexpr OneWireRow kOneWire[] = {
    {"PLAY", 0x01, 0xDF, 1},           {"SET_VOL", 0xE0, 0xEF, 1},
    {"PLAY_INDEX", 0xF0, 0xF0, 2},     {"MULTI_PLAY", 0xF1, 0xF1, 12},
    {"REPEAT", 0xF2, 0xF2, 2},         {"STOP_REPEAT", 0xF3, 0xF3, 1},
    {"STOP", 0xF5, 0xF5, 1},           {"RESET", 0xF6, 0xF6, 1},
    {"PWR_DOWN", 0xF7, 0xF7, 1},       {"AUTO_SLEEP_EN", 0xF8, 0xF8, 1},
    {"AUTO_SLEEP_DIS", 0xF9, 0xF9, 1},
};

// Returns the byte sum modulo 256, inverted. For example, 0x11 and 0x22 sum to 0x33 and give 0xCC.
// The sum plus its check is always 0xFF, which is the test Information applies.
uint8_t Check(const uint8_t* p, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    return static_cast<uint8_t>(~sum);
}

// The last byte must be the check of all the bytes before it. An empty frame is invalid, and a
// single byte passes only if it is 0xFF, the check of nothing.
bool Valid(const std::vector<uint8_t>& frame) {
    return !frame.empty() && Check(frame.data(), frame.size() - 1) == frame.back();
}

// Formats bytes as space-separated upper-case hex pairs; for example, {0x7F, 0x01} gives "7F 01".
std::string Hex(const uint8_t* p, size_t n) {
    std::string text;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        text += b;
    }
    return text;
}

// Reads three bytes as a big-endian 24-bit address; for example, 01 20 00 gives 0x012000.
uint32_t Address24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// The frame length a two-wire area starts with (0 when unknown).
size_t FrameLength(const uint8_t* area, size_t n) {
    if (n == 0)
        return 0;
    const ChipCommand* c = Find(area[0]);
    if (!c)
        return 0;
    // Multiplay frames take their length from the count byte: 0x7D needs count + 3 bytes and 0x7A
    // needs 2 * count + 3. For example, 0x7A with count 4 needs 11 bytes, and a frame longer than
    // the area yields 0.
    size_t length = c->frame;
    if (area[0] == 0x7D && n > 1)
        length = static_cast<size_t>(area[1]) + 3;
    if (area[0] == 0x7A && n > 1)
        length = 2 * static_cast<size_t>(area[1]) + 3;
    return length <= n ? length : 0;
}

struct Area {
    uint32_t address;
    uint32_t space;
};

// Reads speech.res.<index> as "address:space", both parsed as hex the way Describe writes them. A
// negative index, a missing key, a missing colon or a bad number all give nullopt.
std::optional<Area> ResourceOf(const DeviceRecord& device, int index) {
    if (index < 0)
        return std::nullopt;
    auto text = device.Get("speech.res." + std::to_string(index));
    if (!text)
        return std::nullopt;
    auto colon = text->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    auto a = ParseHex32(text->substr(0, colon));
    auto s = ParseHex32(text->substr(colon + 1));
    if (!a || !s)
        return std::nullopt;
    return Area{*a, *s};
}

}  // namespace

// Marks the record as carrying the chip and writes its defaults: the busy poll count, both memory
// sizes and four resource areas.
void SpeechChip::Describe(DeviceRecord& device) {
    device.Set("speech-chip", "1");
    device.Set("speech.busy", std::to_string(kDefaultBusyPolls));
    device.SetHex("memory.resource", kDefaultResourceSize);
    device.SetHex("memory.userdata", kDefaultUserSize);
    // Resource 1 ends in the middle of a page that resource 2 begins in.
    device.Set("speech.res.0", "0x1000:0x2000");
    device.Set("speech.res.1", "0x3100:0x1380");
    device.Set("speech.res.2", "0x4480:0x800");
    device.Set("speech.res.3", "0x8000:0x10000");
}

// Splits speech.log on the "; " separator that Log joins with; a missing or empty log gives no
// entries.
std::vector<std::string> SpeechChip::CommandLog(const DeviceRecord& device) {
    std::vector<std::string> entries;
    std::string text = device.GetOr("speech.log", "");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("; ", start);
        if (end == std::string::npos)
            end = text.size();
        entries.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return entries;
}

// An empty name clears all faults. Otherwise only busy, check and echo are accepted and appended
// to a comma list without duplicates: adding busy to "check" gives "check,busy", and adding it
// again changes nothing. Any other name returns false and leaves the record unchanged.
bool SpeechChip::SetFault(DeviceRecord& device, const std::string& fault) {
    if (fault.empty()) {
        device.Remove("speech.fault");
        return true;
    }
    if (fault != "busy" && fault != "check" && fault != "echo")
        return false;
    std::string now = device.GetOr("speech.fault", "");
    // Wrapping both sides in commas makes the match whole-word, so one fault name cannot match
    // inside another.
    if (("," + now + ",").find("," + fault + ",") == std::string::npos)
        device.Set("speech.fault", now.empty() ? fault : now + "," + fault);
    return true;
}

// The chip answers only when speech-chip is exactly "1".
bool SpeechChip::Present(CommandContext& ctx) const {
    return ctx.device.GetOr("speech-chip", "0") == "1";
}

// Uses the same comma-wrapped whole-word test as SetFault.
bool SpeechChip::HasFault(CommandContext& ctx, const char* fault) const {
    const std::string now = "," + ctx.device.GetOr("speech.fault", "") + ",";
    return now.find("," + std::string(fault) + ",") != std::string::npos;
}

// Restarts the busy countdown from speech.busy, or from the default when the value is missing. The
// next status polls then read busy that many times.
void SpeechChip::AfterWrite(CommandContext& ctx) {
    busyLeft_ = ctx.device.GetU32("speech.busy").value_or(kDefaultBusyPolls);
}

// Rewrites the whole log, keeping only the newest kLogLimit entries. It flags the record as
// changed so the caller saves it.
void SpeechChip::Log(CommandContext& ctx, const std::string& entry) {
    std::vector<std::string> entries = CommandLog(ctx.device);
    entries.push_back(entry);
    if (entries.size() > kLogLimit)
        entries.erase(entries.begin(), entries.end() - kLogLimit);
    std::string text;
    for (const auto& e : entries)
        text += (text.empty() ? "" : "; ") + e;
    ctx.device.Set("speech.log", text);
    ctx.changed = true;
}

// Maps the chip's flat address space with resource memory at 0 and userdata starting at the
// resource size. The map decides which memory and offset an address and length fall in, or refuses
// them.
CommandStatus SpeechChip::Resolve(CommandContext& ctx, uint32_t address, uint32_t length,
                                  MemoryFile** file, uint32_t* offset) const {
    const uint32_t resourceSize = ctx.device.MemorySize("resource").value_or(kDefaultResourceSize);
    AddressMap map;
    map.Add(0, "resource");
    map.Add(resourceSize, "userdata");
    return map.Resolve(ctx, address, length, file, offset);
}

// Adds bytes to the running sum. In a resource session only bytes in [imageStart_, imageEnd_)
// count; in a partial session all bytes count. The address is widened to 64 bits so address + i
// cannot wrap.
void SpeechChip::Count(uint32_t address, const uint8_t* data, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        const uint64_t at = static_cast<uint64_t>(address) + i;
        if (session_ == Session::Resource && (at < imageStart_ || at >= imageEnd_))
            continue;
        sum_ += data[i];
    }
}

// Needs an open session and a page-aligned address, and erases then programs the whole page. The
// first page of a resource session sets the counted range from the big-endian length at bytes
// 8..11; 0 or all ones mean no end. A first page at 0x1000 with length 0x300 counts only bytes
// below 0x1300.
uint8_t SpeechChip::WritePage(CommandContext& ctx, uint32_t address, const uint8_t* data) {
    if (session_ == Session::None || address % kPageSize != 0)
        return kRefused;
    MemoryFile* file = nullptr;
    uint32_t offset = 0;
    if (Resolve(ctx, address, kPageSize, &file, &offset) != CommandStatus::Ok)
        return kRefused;
    if (!file->Erase(offset, kPageSize, &ctx.detail) ||
        !file->Program(offset, data, kPageSize, &ctx.detail))
        return kRefused;
    if (session_ == Session::Resource && !imageStarted_) {
        imageStarted_ = true;
        imageStart_ = address;
        const uint32_t length = LoadBE32(data + 8);
        imageEnd_ = length == 0 || length == 0xFFFFFFFFu ? UINT64_MAX
                                                         : static_cast<uint64_t>(address) + length;
    }
    Count(address, data, kPageSize);
    // A freshly written page makes any backup of it stale, so the backup is dropped.
    backups_.erase(address);
    AfterWrite(ctx);
    return 0xA5;
}

// Rewrites part of one page by reprogramming the whole page. The base is the page's backup from
// PARTIAL_BACKUP when there is one, otherwise erased 0xFF bytes, and the new bytes go at their
// offset. Writing 0x20 bytes at page + 0x10 replaces bytes 0x10..0x2F. A range crossing the page
// end is refused.
uint8_t SpeechChip::WritePartial(CommandContext& ctx, uint32_t address, const uint8_t* data,
                                 uint32_t size) {
    const uint32_t page = address / kPageSize * kPageSize;
    if (session_ != Session::Partial || size == 0 || address + size > page + kPageSize)
        return kRefused;
    MemoryFile* file = nullptr;
    uint32_t offset = 0;
    if (Resolve(ctx, page, kPageSize, &file, &offset) != CommandStatus::Ok)
        return kRefused;
    std::array<uint8_t, kPageSize> content;
    content.fill(0xFF);
    auto backup = backups_.find(page);
    if (backup != backups_.end())
        content = backup->second;
    std::memcpy(content.data() + (address - page), data, size);
    if (!file->Erase(offset, kPageSize, &ctx.detail) ||
        !file->Program(offset, content.data(), kPageSize, &ctx.detail))
        return kRefused;
    // A backup serves a single partial write; it is dropped once that write succeeds.
    backups_.erase(page);
    Count(address, data, size);
    AfterWrite(ctx);
    return 0xA5;
}

std::vector<uint8_t> SpeechChip::Isp(CommandContext& ctx, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> reply{0xA5};
    switch (frame[0]) {
        // READ_STATUS: the busy fault forces busy; otherwise busyLeft_ counts down one poll at a
        // time before ready shows.
        case 0x11: {
            uint8_t status = kReady;
            if (HasFault(ctx, "busy")) {
                status = kBusy;
            } else if (busyLeft_ > 0) {
                --busyLeft_;
                status = kBusy;
            }
            // The status is sent with its inverted byte as check. The check fault flips the low
            // bit of that byte so the check no longer matches.
            uint8_t check = static_cast<uint8_t>(~status);
            if (HasFault(ctx, "check"))
                check ^= 0x01;
            return {status, check};
        }
        // WRITE_START opens a resource session and clears the sum, the counted image range and all
        // backups.
        case 0xD0:
            session_ = Session::Resource;
            sum_ = 0;
            imageStarted_ = false;
            backups_.clear();
            return reply;
        // PARTIAL_START opens a partial session; the image range is left alone because Count
        // ignores it outside resource sessions.
        case 0xD7:
            session_ = Session::Partial;
            sum_ = 0;
            backups_.clear();
            return reply;
        // WRITE_END is refused when no session is open; closing a session restarts the busy
        // countdown.
        case 0xD1:
            if (session_ == Session::None)
                return {kRefused};
            session_ = Session::None;
            AfterWrite(ctx);
            return reply;
        // CHECKSUM answers the low 16 bits of the sum as high and low bytes plus their inverted
        // sum; for example, sum 0x1234 gives 12 34 B9.
        case 0xD4: {
            const uint8_t hi = static_cast<uint8_t>(sum_ >> 8), lo = static_cast<uint8_t>(sum_);
            return {hi, lo, static_cast<uint8_t>(~(hi + lo))};
        }
        // RESOURCE_INDEX selects, as a big-endian 16-bit index, which speech.res entry the 0xD6
        // information read describes. An index without a valid entry is refused and keeps the
        // previous selection.
        case 0xD5: {
            const int index = LoadBE16(&frame[1]);
            if (!ResourceOf(ctx.device, index))
                return {kRefused};
            resourceIndex_ = index;
            return reply;
        }
        // PARTIAL_BACKUP saves the current content of the page holding the 24-bit address, only
        // inside a partial session. WritePartial can then keep the page's other bytes.
        case 0xD8: {
            const uint32_t address = Address24(&frame[1]);
            const uint32_t page = address / kPageSize * kPageSize;
            MemoryFile* file = nullptr;
            uint32_t offset = 0;
            if (session_ != Session::Partial ||
                Resolve(ctx, page, kPageSize, &file, &offset) != CommandStatus::Ok)
                return {kRefused};
            std::array<uint8_t, kPageSize> content;
            if (!file->Read(offset, content.data(), kPageSize, &ctx.detail))
                return {kRefused};
            backups_[page] = content;
            return reply;
        }
        default:
            break;
    }
    // A plain command: logged; acknowledged, or answered with data and its check.
    const ChipCommand* c = Find(frame[0]);
    Log(ctx, std::string(c->name) + " " + Hex(frame.data(), frame.size()));
    // SET_VOL stores its argument and GET_VOL returns it; every other data answer is zeros
    // followed by their check byte.
    if (frame[0] == 0xF0)
        volume_ = frame[1];
    if (c->answer <= 1)
        return reply;
    std::vector<uint8_t> data(c->answer - 1u, 0);
    if (frame[0] == 0xF1)
        data[0] = volume_;
    data.push_back(Check(data.data(), data.size()));
    return data;
}

// Cuts the first frame out of the area and runs it when its length is known and its check is
// valid; otherwise it answers with refused bytes. The answer is padded with zeros or cut to
// replyLength, and is at least one byte long.
std::vector<uint8_t> SpeechChip::TwoWire(CommandContext& ctx, const uint8_t* area,
                                         size_t areaLength, uint32_t replyLength) {
    const size_t length = FrameLength(area, areaLength);
    std::vector<uint8_t> frame(area, area + length);
    std::vector<uint8_t> answer;
    if (length == 0 || !Valid(frame))
        answer.assign(std::max<uint32_t>(replyLength, 1), kRefused);
    else
        answer = Isp(ctx, frame);
    // Status polls leave the answer to the command before them in place.
    if (length == 0 || frame[0] != 0x11)
        echo_ = answer.empty() ? kRefused : answer[0];
    answer.resize(std::max<uint32_t>(replyLength, 1), 0);
    return answer;
}

// Returns the bytes a read frame names, followed by their check. A 0xD3 frame reads one page;
// other frames read the big-endian size at bytes 4..5, which must be nonzero and, for 0xDA, less
// than a page. An invalid frame, a bad range or a memory failure gives an empty vector.
std::vector<uint8_t> SpeechChip::ReadBack(CommandContext& ctx, const std::vector<uint8_t>& frame) {
    if (!Valid(frame))
        return {};
    const uint32_t address = Address24(&frame[1]);
    const uint32_t size = frame[0] == 0xD3 ? kPageSize : LoadBE16(&frame[4]);
    if (size == 0 || (frame[0] == 0xDA && size >= kPageSize))
        return {};
    MemoryFile* file = nullptr;
    uint32_t offset = 0;
    if (Resolve(ctx, address, size, &file, &offset) != CommandStatus::Ok)
        return {};
    std::vector<uint8_t> bytes(size);
    if (!file->Read(offset, bytes.data(), size, &ctx.detail))
        return {};
    bytes.push_back(Check(bytes.data(), size));
    return bytes;
}

// The two bytes must be a code and its inverse, with a sum of 0xFF. For 0xD6, first is the byte
// count up to the next page boundary capped at the space (0 when aligned), followed by whole pages
// and a leftover. For 0xDB, space is the userdata size and address is the resource size.
std::vector<uint8_t> SpeechChip::Information(CommandContext& ctx, uint8_t code, uint8_t check) {
    if (static_cast<uint8_t>(code + check) != 0xFF)
        return {};
    uint32_t space = 0, address = 0;
    uint16_t first = 0, pages = 0, last = 0;
    if (code == 0xD6) {
        auto area = ResourceOf(ctx.device, resourceIndex_);
        if (!area)
            return {};
        space = area->space;
        address = area->address;
        first = static_cast<uint16_t>(
            std::min<uint32_t>((kPageSize - address % kPageSize) % kPageSize, space));
        pages = static_cast<uint16_t>((space - first) / kPageSize);
        last = static_cast<uint16_t>((space - first) % kPageSize);
    } else if (code == 0xDB) {
        address = ctx.device.MemorySize("resource").value_or(kDefaultResourceSize);
        space = ctx.device.MemorySize("userdata").value_or(0);
    } else {
        return {};
    }
    // The reply holds a 24-bit space, a 24-bit address, then first, pages and last as big-endian
    // 16-bit values: 12 bytes plus the check.
    std::vector<uint8_t> reply(12, 0);
    reply[0] = static_cast<uint8_t>(space >> 16);
    StoreBE16(&reply[1], static_cast<uint16_t>(space));
    reply[3] = static_cast<uint8_t>(address >> 16);
    StoreBE16(&reply[4], static_cast<uint16_t>(address));
    StoreBE16(&reply[6], first);
    StoreBE16(&reply[8], pages);
    StoreBE16(&reply[10], last);
    reply.push_back(Check(reply.data(), reply.size()));
    return reply;
}

// One-wire multiplay is only logged, without checks. Two-wire multiplay needs code 0x7D or 0x7A,
// an exact frame length and a valid check; for example, 0x7D with count 2 needs 3 rest bytes. The
// outcome goes to echo_ only.
void SpeechChip::Multiplay(CommandContext& ctx, bool oneWire, uint8_t level, uint8_t code,
                           uint8_t count, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> frame;
    frame.reserve(rest.size() + 2);
    frame.push_back(code);
    frame.push_back(count);
    for (uint8_t b : rest)
        frame.push_back(b);
    if (oneWire) {
        Log(ctx,
            "1W MULTI_PLAY " + Hex(frame.data(), frame.size()) + " pull " + std::to_string(level));
        return;
    }
    const size_t expected = code == 0x7A ? 2u * count + 3 : static_cast<size_t>(count) + 3;
    if ((code != 0x7D && code != 0x7A) || frame.size() != expected || !Valid(frame)) {
        echo_ = kRefused;
        return;
    }
    Log(ctx, std::string(code == 0x7A ? "MULTI_PLAY_2B " : "MULTI_PLAY ") +
                 Hex(frame.data(), frame.size()));
    echo_ = 0xA5;
}

// Checks the check byte over header plus data; over mass storage it is the data's last byte, over
// HID it is the byte begin stored. A bad check or size sets echo_ refused but still returns Ok, so
// the host learns the result only through the echo query. 0xB0 needs exactly one page; other
// commands need the size in header bytes 4..5.
CommandStatus SpeechChip::FinishWrite(CommandContext& ctx, Transfer& t, const uint8_t* data,
                                      uint32_t length, bool checkIncluded) {
    const uint32_t size = checkIncluded ? length - 1 : length;
    const uint8_t check = checkIncluded ? data[size] : t.check;
    std::vector<uint8_t> all(t.header);
    all.insert(all.end(), data, data + size);
    if (Check(all.data(), all.size()) != check) {
        echo_ = kRefused;
        return CommandStatus::Ok;
    }
    const uint32_t address = Address24(&t.header[1]);
    if (t.command == 0xB0)
        echo_ = size == kPageSize ? WritePage(ctx, address, data) : kRefused;
    else
        echo_ = size == LoadBE16(&t.header[4]) ? WritePartial(ctx, address, data, size) : kRefused;
    return CommandStatus::Ok;
}

void SpeechChip::Register(CommandTable& table) {
    // 0xEF is a two-wire exchange. The area starts at raw byte 2 (14 bytes) over mass storage or
    // byte 8 over HID, and the answer length comes from args.length or raw byte 4.
    table.AddQuery(0xEF, [this](CommandContext& ctx, std::vector<uint8_t>& reply) {
        if (!Present(ctx))
            return CommandStatus::Ok;  // nothing answers on the wires
        const bool mass = ctx.args.transport == Transport::Mass;
        const uint8_t* area = ctx.args.raw + (mass ? 2 : 8);
        const size_t n = mass ? 14 : ctx.args.rawLength - 8;
        const uint32_t replyLength = mass ? ctx.args.length : ctx.args.raw[4];
        reply = TwoWire(ctx, area, n, replyLength);
        return CommandStatus::Ok;
    });
    // 0xB3 is a one-wire command. It is logged with its pull level and answered with a fixed two
    // bytes; a first byte that matches no row is BadArgument.
    table.AddQuery(0xB3, [this](CommandContext& ctx, std::vector<uint8_t>& reply) {
        if (!Present(ctx))
            return CommandStatus::Ok;
        const bool mass = ctx.args.transport == Transport::Mass;
        const uint8_t level = ctx.args.raw[mass ? 2 : 8];
        const uint8_t* frame = ctx.args.raw + (mass ? 3 : 9);
        for (const auto& row : kOneWire) {
            if (frame[0] < row.first || frame[0] > row.last)
                continue;
            Log(ctx, std::string("1W ") + row.name + " " + Hex(frame, row.frame) + " pull " +
                         std::to_string(level));
            reply = {0xC3, 0x06};
            return CommandStatus::Ok;
        }
        ctx.detail = "unknown one-wire command";
        return CommandStatus::BadArgument;
    });
    table.AddQuery(0xCB, [this](CommandContext& ctx, std::vector<uint8_t>& reply) {
        // The echo fault replaces the stored echo with 0x5A.
        reply = {HasFault(ctx, "echo") ? static_cast<uint8_t>(0x5A) : echo_};
        return CommandStatus::Ok;
    });
    table.AddQuery(0xB4, [this](CommandContext& ctx, std::vector<uint8_t>& reply) {
        const bool mass = ctx.args.transport == Transport::Mass;
        const uint8_t* p = ctx.args.raw + (mass ? 2 : 8);
        // With no chip present the reply stays empty, so that case is refused the same way as an
        // unknown code.
        reply = Present(ctx) ? Information(ctx, p[0], p[1]) : std::vector<uint8_t>{};
        if (reply.empty()) {
            ctx.detail = "no such information";
            return CommandStatus::BadArgument;
        }
        return CommandStatus::Ok;
    });

    // Writes: over mass storage the whole data comes in one request (the
    // check byte last); over HID the request announces it and output reports
    // bring it in pieces.
    auto begin = [this](uint8_t command) {
        return [this, command](CommandContext& ctx, uint32_t address, uint32_t length) {
            const uint8_t* raw = ctx.args.raw;
            transfer_ = Transfer{};
            transfer_.command = command;
            transfer_.start = address;
            transfer_.expected = length;
            if (command == 0xB0 || command == 0xB5) {
                transfer_.check = raw[8];
                transfer_.header.assign(raw + 9, raw + 9 + (command == 0xB0 ? 4 : 6));
            } else {
                transfer_.header.assign(raw + 8, raw + 8 + (command == 0xB2 ? 2 : 3));
            }
            return Present(ctx) ? CommandStatus::Ok : CommandStatus::BadCommand;
        };
    };
    auto write = [this](uint8_t command) {
        return
            [this, command](CommandContext& ctx, uint32_t, const uint8_t* data, uint32_t length) {
                if (!Present(ctx))
                    return CommandStatus::BadCommand;
                const bool mass = ctx.args.transport == Transport::Mass;
                if (mass) {
                    Transfer t;
                    t.command = command;
                    const uint8_t* raw = ctx.args.raw;
                    if (command == 0xB0 || command == 0xB5) {
                        t.header.assign(raw + 2, raw + 2 + (command == 0xB0 ? 4 : 6));
                        // At least one data byte plus the check byte is required, so that
                        // FinishWrite's size of length - 1 stays at or above 1.
                        if (length < 2)
                            return CommandStatus::BadArgument;
                        return FinishWrite(ctx, t, data, length, true);
                    }
                    std::vector<uint8_t> rest(data, data + length);
                    if (command == 0xB2)
                        Multiplay(ctx, false, 0, raw[2], raw[3], rest);
                    else
                        Multiplay(ctx, true, raw[2], raw[3], raw[4], rest);
                    return CommandStatus::Ok;
                }
                transfer_.data.insert(transfer_.data.end(), data, data + length);
                // A piece that does not complete the announced length returns Ok and leaves echo_
                // untouched; only the completing report triggers the write.
                if (transfer_.data.size() < transfer_.expected)
                    return CommandStatus::Ok;
                // transfer_ is emptied before finishing so that the next request starts clean,
                // whatever the outcome.
                Transfer t = std::move(transfer_);
                transfer_ = Transfer{};
                if (command == 0xB0 || command == 0xB5)
                    return FinishWrite(ctx, t, t.data.data(), static_cast<uint32_t>(t.data.size()),
                                       false);
                if (command == 0xB2)
                    Multiplay(ctx, false, 0, t.header[0], t.header[1], t.data);
                else
                    Multiplay(ctx, true, t.header[0], t.header[1], t.header[2], t.data);
                return CommandStatus::Ok;
            };
    };
    for (uint8_t command : {0xB0, 0xB5, 0xB2, 0xB7})
        table.AddWrite(command, write(command), begin(command));

    // Reads: the bytes and their check byte; over HID the check byte comes
    // with the answer to the last input report.
    auto frameOf = [](CommandContext& ctx, uint8_t command) {
        const bool mass = ctx.args.transport == Transport::Mass;
        const uint8_t* p = ctx.args.raw + (mass ? 2 : 9);
        return std::vector<uint8_t>(p, p + (command == 0xB1 ? 5 : 7));
    };
    for (uint8_t command : {0xB1, 0xB6}) {
        table.AddRead(
            command,
            [this, command, frameOf](CommandContext& ctx, uint32_t address, uint8_t* out,
                                     uint32_t length) {
                if (!Present(ctx))
                    return CommandStatus::BadCommand;
                if (ctx.args.transport == Transport::Mass) {
                    std::vector<uint8_t> bytes = ReadBack(ctx, frameOf(ctx, command));
                    // Over mass storage the requested length must equal the data plus its check
                    // byte exactly.
                    if (bytes.empty() || length != bytes.size()) {
                        ctx.detail = "page read refused";
                        return CommandStatus::BadArgument;
                    }
                    std::memcpy(out, bytes.data(), length);
                    return CommandStatus::Ok;
                }
                // Over HID the handler serves slices, relative to transfer_.start, of the bytes
                // ReadBack produced at request time, without the check byte. The check goes into
                // ctx.response with the slice that ends just before it: 32 bytes read as 20 then
                // 12 deliver the check with the second.
                const uint32_t at = address - transfer_.start;
                if (transfer_.data.empty() || at + length > transfer_.data.size() - 1)
                    return CommandStatus::BadArgument;
                std::memcpy(out, transfer_.data.data() + at, length);
                if (at + length == transfer_.data.size() - 1)
                    ctx.response = {transfer_.data.back()};
                return CommandStatus::Ok;
            },
            [this, command, frameOf](CommandContext& ctx, uint32_t address, uint32_t length) {
                if (!Present(ctx))
                    return CommandStatus::BadCommand;
                transfer_ = Transfer{};
                transfer_.start = address;
                transfer_.data = ReadBack(ctx, frameOf(ctx, command));
                // The announced length must equal the ReadBack result minus its check byte, which
                // Read then delivers separately.
                if (transfer_.data.empty() || transfer_.data.size() != length + 1) {
                    ctx.detail = "page read refused";
                    return CommandStatus::BadArgument;
                }
                return CommandStatus::Ok;
            });
    }
}

}  // namespace bw::sim
