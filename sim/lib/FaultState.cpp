/*
 * Keeps each injected fault as text entries in a device record: "fault.NAME" holds a count or
 * "always", and "fault.NAME.after" holds how many requests still pass first. SetFault writes these
 * entries, and FaultHit and DisconnectHit use them up one request at a time, decrementing counters
 * and removing spent entries. Both report through *changed so the caller saves the record.
 * Disconnect differs from the others: its counter counts requests still answered, and at 0 it
 * stays in the record, so the device stays gone until ClearFaults.
 */
#include "FaultState.h"

#include <vector>

namespace bw::sim {
namespace {

const char kAlways[] = "always";

struct FaultNameRow {
    FaultKind kind;
    const char* name;
};
// The order of these rows is the order FaultNameList prints. A FaultKind without a row here gets
// "?" from FaultName and is never removed by ClearFaults.
constexpr FaultNameRow kFaultNames[] = {
    {FaultKind::Disconnect, "disconnect"}, {FaultKind::Busy, "busy"},
    {FaultKind::Marker, "marker"},         {FaultKind::Status, "status"},
    {FaultKind::Short, "short"},           {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Recovered, "recovered"},   {FaultKind::Reset, "reset"},
    {FaultKind::Freeze, "freeze"},
};

// For example, Busy gives "fault.busy", and its delay key is "fault.busy.after".
std::string Key(FaultKind kind) {
    return std::string("fault.") + FaultName(kind);
}

}  // namespace

const char* FaultName(FaultKind kind) {
    for (const auto& row : kFaultNames)
        if (row.kind == kind)
            return row.name;
    return "?";
}

std::optional<FaultKind> ParseFaultName(const std::string& name) {
    for (const auto& row : kFaultNames)
        if (name == row.name)
            return row.kind;
    return std::nullopt;
}

std::string FaultNameList() {
    std::string out;
    for (const auto& row : kFaultNames) {
        if (!out.empty())
            out += ", ";
        out += row.name;
    }
    return out;
}

void SetFault(DeviceRecord& device, FaultKind kind, std::optional<uint32_t> count, uint32_t after) {
    const std::string afterKey = Key(kind) + ".after";
    // A delay is kept only for a fault that will still be set, so disconnect and a count of 0 get
    // none. In every other case an old delay is removed, so a new setting never inherits a stale
    // one.
    if (after > 0 && kind != FaultKind::Disconnect && count.value_or(1) > 0)
        device.Set(afterKey, std::to_string(after));
    else
        device.Remove(afterKey);
    // Disconnect always stores a number: no count becomes "0", which means gone at once. It is
    // stored rather than removed, because "0" is what IsDisconnected reads as gone.
    if (kind == FaultKind::Disconnect) {
        device.Set(Key(kind), std::to_string(count.value_or(0)));
        return;
    }
    if (!count) {
        device.Set(Key(kind), kAlways);
    } else if (*count == 0) {
        device.Remove(Key(kind));
    } else {
        device.Set(Key(kind), std::to_string(*count));
    }
}

void ClearFaults(DeviceRecord& device) {
    for (const auto& row : kFaultNames) {
        device.Remove(Key(row.kind));
        device.Remove(Key(row.kind) + ".after");
    }
    device.Remove("speech.fault");  // the speech chip's own faults (SpeechChip.h)
}

bool IsDisconnected(const DeviceRecord& device) {
    auto v = device.Get(Key(FaultKind::Disconnect));
    if (!v)
        return false;
    // An unreadable counter counts as gone: the operator asked for a disconnect.
    auto n = ParseDecimal32(*v);
    // A stored "0" or unreadable text means gone; a positive number means requests are still
    // answered.
    return !n || *n == 0;
}

bool DisconnectHit(DeviceRecord& device, bool* changed) {
    const std::string key = Key(FaultKind::Disconnect);
    auto v = device.Get(key);
    if (!v)
        return false;
    auto n = ParseDecimal32(*v);
    // At 0 the entry is not removed, so every later request fails too. For example, "2" answers a
    // request and becomes "1", then answers one and becomes "0", and the next request fails.
    if (!n || *n == 0)
        return true;
    device.Set(key, std::to_string(*n - 1));
    if (changed)
        *changed = true;
    return false;
}

bool FaultHit(DeviceRecord& device, FaultKind kind, bool* changed) {
    if (kind == FaultKind::Disconnect)
        return DisconnectHit(device, changed);
    const std::string key = Key(kind);
    auto v = device.Get(key);
    if (!v)
        return false;
    const std::string afterKey = key + ".after";
    // For example, with after "2" the first request sets it to "1" and passes, and the second
    // removes it and passes. The third is counted against the fault. An unreadable or 0 delay is
    // dropped and the request is counted at once.
    if (auto after = device.Get(afterKey); after) {
        auto n = ParseDecimal32(*after);
        if (n && *n > 1)
            device.Set(afterKey, std::to_string(*n - 1));
        else
            device.Remove(afterKey);
        if (changed)
            *changed = true;
        if (n && *n > 0)
            return false;  // still passing requests through
    }
    // "always" is never decremented, so it hits until cleared.
    if (*v == kAlways)
        return true;
    auto n = ParseDecimal32(*v);
    if (!n || *n == 0) {
        // Nothing sensible to count: drop the entry rather than fail forever.
        device.Remove(key);
        if (changed)
            *changed = true;
        return false;
    }
    // A count of 1 is used up by this hit, so the entry goes.
    if (*n == 1) {
        device.Remove(key);
    } else {
        device.Set(key, std::to_string(*n - 1));
    }
    if (changed)
        *changed = true;
    return true;
}

std::string FaultSetting(const DeviceRecord& device, FaultKind kind) {
    return device.GetOr(Key(kind), "");
}

}  // namespace bw::sim
