/*
 * Carries out the control operations of a simulated bench on a shared store. Per-device work goes
 * through OnDevice, which opens a BenchTransaction, finds the device record, runs the operation's
 * body and commits. Memory contents are reached through a MemoryFile opened at the store's path
 * for that memory, with the size the record declares. Init and Open only prepare or locate the
 * folder. Attach creates a record with fresh memory files and removes those files again when any
 * later step fails.
 */
#include "SimBench.h"

#include "SpeechChip.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace bw::sim {
namespace {

// Dump reads at most 1 MiB at a time, so a large memory needs no full-size buffer.
constexpr size_t kCopyChunk = 1 << 20;

// Returns false so callers can return its result directly. Unlike MemoryFile's messages, it adds
// no path prefix.
bool SetError(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

// Runs `body` on one device inside a transaction; commits when it succeeds.
template <typename Body>
bool OnDevice(const BenchStore& store, const std::string& name, std::string* error, Body body) {
    BenchTransaction tx(store);
    if (!tx.ok())
        return SetError(error, tx.error());
    DeviceRecord* device = tx.description().Find(name);
    if (!device)
        return SetError(error, "no device \"" + name + "\" on the bench");
    bool changed = false;
    // A failing body returns before Commit is reached, leaving the body's reason in *error.
    if (!body(*device, changed))
        return false;
    // Only a body that sets changed marks the transaction. Commit still runs for the others.
    if (changed)
        tx.MarkChanged();
    return tx.Commit(error);
}

bool OpenMemory(const BenchStore& store, const DeviceRecord& device, const std::string& memory,
                MemoryFile& file, std::string* error) {
    auto size = device.MemorySize(memory);
    if (!size) {
        // Lists the device's memory names, comma-separated, for the error message.
        std::string names;
        for (const auto& [name, bytes] : device.Memories())
            names += (names.empty() ? "" : ", ") + name;
        return SetError(
            error, device.name() + " has no memory \"" + memory + "\" (it has: " + names + ")");
    }
    // The file is opened, not created, so its bytes are kept and it is only resized to the
    // recorded size.
    return file.Open(store.MemoryPath(device.name(), memory), *size, error);
}

}  // namespace

SimBench::SimBench(std::shared_ptr<const BenchStore> store)
    : store_(std::move(store)), scsi_(store_), hid_(store_) {}

bool SimBench::Init(const std::string& folder, std::string* error, Options options) {
    if (folder.empty())
        return SetError(error, "no bench folder given");
    if (!platform::MakeDirectories(folder))
        return SetError(error, folder + ": " + platform::LastSystemErrorText());
    // Init needs no open SimBench: it builds its own store and holds the lock for the whole reset.
    BenchStore store(folder, options.lockWaitMs);
    BenchLock lock;
    if (!lock.Acquire(store.LockPath(), options.lockWaitMs, error))
        return false;
    if (store.Exists()) {
        std::ifstream in(store.DescriptionPath(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // If the old description fails to parse, no memory files are removed, but the folder is
        // still reset to an empty description.
        if (auto old = BenchDescription::Parse(text, nullptr)) {
            for (const auto& device : old->devices())
                for (const auto& [memory, size] : device.Memories())
                    platform::RemoveFile(store.MemoryPath(device.name(), memory));
        }
    }
    return WriteDescription(store, BenchDescription{}, error);
}

std::unique_ptr<SimBench> SimBench::Open(const std::string& folder, std::string* error,
                                         Options options) {
    auto store = std::make_shared<const BenchStore>(folder, options.lockWaitMs);
    // Open only checks that a bench exists. It takes no lock and reads no description.
    if (!store->Exists()) {
        SetError(error, folder + ": no bench here (run \"burnwright-sim " + folder + " init\")");
        return nullptr;
    }
    return std::unique_ptr<SimBench>(new SimBench(std::move(store)));
}

std::unique_ptr<SimBench> SimBench::FromEnvironment(std::string* error) {
    // Clearing first lets a caller tell an unset variable (null, empty error) from an unusable
    // bench (null, with a reason).
    if (error)
        error->clear();
    const char* folder = std::getenv(kEnvironmentVariable);
    if (!folder || !*folder)
        return nullptr;
    std::string why;
    auto bench = Open(folder, &why);
    if (!bench)
        SetError(error, std::string(kEnvironmentVariable) + ": " + why);
    return bench;
}

std::unique_ptr<SimBench> OpenBench(const std::string& folder, std::string* error) {
    return SimBench::Open(folder, error);
}

std::optional<std::string> SimBench::Attach(const AttachRequest& request, std::string* error) {
    BenchTransaction tx(*store_);
    if (!tx.ok()) {
        SetError(error, tx.error());
        return std::nullopt;
    }
    const std::string name = tx.description().NextName(NamePrefix(request.kind));
    DeviceRecord record = NewDeviceRecord(name, request);
    std::vector<std::string> created;
    // Removes only the files this call created. It runs on every failure after the first Create,
    // including a failed Commit.
    auto undo = [&]() {
        for (const auto& path : created)
            platform::RemoveFile(path);
    };
    for (const auto& [memory, size] : record.Memories()) {
        MemoryFile file;
        const std::string path = store_->MemoryPath(name, memory);
        if (!file.Create(path, size, error)) {
            undo();
            return std::nullopt;
        }
        created.push_back(path);
        if (memory == "config" && request.locked) {
            // Lock bit: bit 0 of the first configuration word cleared.
            const uint8_t word[4] = {0xFE, 0xFF, 0xFF, 0xFF};
            // Store writes these exact bytes over the fresh erased memory, where Program could
            // only have cleared bits.
            if (!file.Store(0, word, sizeof word, error)) {
                undo();
                return std::nullopt;
            }
        }
    }
    tx.description().Add(record);
    tx.MarkChanged();
    if (!tx.Commit(error)) {
        undo();
        return std::nullopt;
    }
    return name;
}

bool SimBench::Dump(const std::string& device, const std::string& memory, const std::string& file,
                    std::string* error) {
    return OnDevice(*store_, device, error, [&](DeviceRecord& record, bool&) {
        MemoryFile source;
        if (!OpenMemory(*store_, record, memory, source, error))
            return false;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out)
            return SetError(error, file + ": " + platform::LastSystemErrorText());
        std::vector<uint8_t> buffer(kCopyChunk);
        // Example: a memory of 3 MiB + 5 bytes is read in four passes, three of 1 MiB and one of 5
        // bytes. Read returns the true bytes, so never-written parts come out as 0xFF.
        for (uint32_t done = 0; done < source.size();) {
            uint32_t n = source.size() - done;
            if (n > kCopyChunk)
                n = kCopyChunk;
            if (!source.Read(done, buffer.data(), n, error))
                return false;
            out.write(reinterpret_cast<const char*>(buffer.data()), n);
            if (!out)
                return SetError(error, file + ": cannot write");
            done += n;
        }
        // close flushes buffered output, so a write failure may only show after it, which is why
        // the stream is checked again.
        out.close();
        if (!out)
            return SetError(error, file + ": cannot write");
        return true;
    });
}

bool SimBench::Load(const std::string& device, const std::string& memory, const std::string& file,
                    std::string* error) {
    return OnDevice(*store_, device, error, [&](DeviceRecord& record, bool&) {
        MemoryFile target;
        if (!OpenMemory(*store_, record, memory, target, error))
            return false;
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in)
            return SetError(error, file + ": " + platform::LastSystemErrorText());
        const std::streamoff length = in.tellg();
        if (length < 0)
            return SetError(error, file + ": cannot read");
        // The size check comes before any change, so a file that is too large leaves the memory as
        // it was.
        if (static_cast<uint64_t>(length) > target.size()) {
            return SetError(error, file + " holds " + std::to_string(length) +
                                       " bytes, more than the " + std::to_string(target.size()) +
                                       " bytes of " + device + " " + memory);
        }
        std::vector<uint8_t> data(static_cast<size_t>(length));
        in.seekg(0);
        if (length > 0 && !in.read(reinterpret_cast<char*>(data.data()), length))
            return SetError(error, file + ": cannot read");
        // Erasing first leaves everything past the file's length at 0xFF. The uint32_t cast below
        // cannot truncate, because the length is at most size().
        if (!target.EraseAll(error))
            return false;
        return target.Store(0, data.data(), static_cast<uint32_t>(data.size()), error);
    });
}

bool SimBench::SetFault(const std::string& device, FaultKind kind, std::optional<uint32_t> count,
                        std::string* error, uint32_t after) {
    return OnDevice(*store_, device, error, [&](DeviceRecord& record, bool& changed) {
        // The body always succeeds and always marks the change, so the commit writes the record.
        sim::SetFault(record, kind, count, after);
        changed = true;
        return true;
    });
}

bool SimBench::SetLatency(const std::string& device, uint32_t ms, std::string* error) {
    // Checked before any transaction is opened.
    if (ms > kMaxLatencyMs) {
        SetError(error, "latency above " + std::to_string(kMaxLatencyMs) + " ms");
        return false;
    }
    return OnDevice(*store_, device, error, [&](DeviceRecord& record, bool& changed) {
        // Zero removes the key instead of storing "0".
        if (ms == 0)
            record.Remove(kLatencyKey);
        else
            record.Set(kLatencyKey, std::to_string(ms));
        changed = true;
        return true;
    });
}

bool SimBench::ClearFaults(const std::string& device, std::string* error) {
    return OnDevice(*store_, device, error, [&](DeviceRecord& record, bool& changed) {
        sim::ClearFaults(record);
        changed = true;
        return true;
    });
}

bool SimBench::SetSpeechFault(const std::string& device, const std::string& fault,
                              std::string* error) {
    return OnDevice(*store_, device, error, [&](DeviceRecord& record, bool& changed) {
        // A record without the key counts as having no speech chip, through the "0" default.
        if (record.GetOr("speech-chip", "0") != "1")
            return SetError(error, device + " carries no speech chip");
        if (!SpeechChip::SetFault(record, fault))
            return SetError(error, "unknown speech-chip fault \"" + fault + "\"");
        changed = true;
        return true;
    });
}

std::optional<OfflinePressResult> SimBench::PressOfflineButton(const std::string& device,
                                                               std::string* error) {
    std::optional<OfflinePressResult> result;
    bool ok = OnDevice(*store_, device, error, [&](DeviceRecord& record, bool&) {
        // changed is never set, so the press alone does not mark the transaction changed.
        MemoryBank memories(*store_, record);
        result = sim::PressOfflineButton(record, memories);
        return true;
    });
    // The body always returns true, so null comes only from OnDevice itself (transaction, missing
    // device or commit). A refused press still yields a result.
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<BenchDescription> SimBench::Describe(std::string* error) {
    BenchTransaction tx(*store_);
    if (!tx.ok()) {
        SetError(error, tx.error());
        return std::nullopt;
    }
    // Returns a copy of the description, and Commit is never called.
    return tx.description();
}

}  // namespace bw::sim
