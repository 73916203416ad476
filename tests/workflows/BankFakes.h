/*
 * Fakes that let the Bank writer page tests run without hardware. FakeM4Board adds a drive to a
 * FakeScsiBus and answers each request from a 4 MiB flash image kept in memory. FakeChipInfo
 * returns capacities that the test sets and records every query in a Shared state that the test
 * also holds. RecordingBankObserver writes each page report, in arrival order, into vectors
 * guarded by one mutex. After the page runs, tests read the board's counters and storage, the
 * shared queries and releases, and the observer's lists.
 */
#pragma once
// Fakes for the Bank writer page tests: an M4 board on a fake SCSI bus with a
// NOR storage flash, a chip information table, and an observer that records
// what the page reported.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ByteOrder.h"
#include "transport/FakeScsi.h"
#include "workflows/bank/BankPageObserver.h"
#include "writers/chipinfo/ChipInfoSource.h"

namespace bw::test {

// An M4 board: version 01.02.03.04, 4 KiB sector erase, NOR programming.
struct FakeM4Board {
    // The storage starts as 0xFF throughout, like erased flash.
    static constexpr uint32_t kStorageSize = 0x400000;

    // The lambda captures this, so the board must not be moved or destroyed while the bus can
    // still call the drive.
    FakeM4Board(FakeScsiBus& bus, const std::string& product = "M4 BankWriter1.0")
        : storage(kStorageSize, 0xFF) {
        drive = bus.Add("/dev/sg-" + product, "Korvane", product);
        drive->answer = [this](const ScsiRequest& r) { return Answer(r); };
    }

    // The sub-command is in cdb[1] and a big-endian address is in cdb[2..5]. Every reply starts as
    // ok with the whole request length transferred. Writes and reads return from inside the
    // switch. The identity and erase cases fall through to the canned-reply copy at the end.
    ScsiReply Answer(const ScsiRequest& r) {
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        const uint8_t sub = r.cdb[1];
        const uint32_t address = LoadBE32(&r.cdb[2]);
        std::vector<uint8_t> bytes;
        switch (sub) {
            case 0x22:
                bytes = {0x06, 0x22, 0x01, 0x02, 0x03, 0x04};
                break;
            case 0x28: {
                ++erases;
                // The address is rounded down to its 4 KiB sector, so an erase at 0x1234 clears
                // 0x1000 to 0x1FFF.
                const uint32_t sector = address & ~0xFFFu;
                // An out-of-range sector, or a nonzero eraseStatus, leaves storage unchanged. The
                // erase is still counted and still answered.
                if (sector + 0x1000 <= storage.size() && eraseStatus == 0)
                    std::fill(storage.begin() + sector, storage.begin() + sector + 0x1000, 0xFF);
                bytes = {0x06, 0x28, eraseStatus};
                break;
            }
            case 0x32:
                // The write ANDs new bytes into storage, as NOR programming only clears bits.
                // Writing 0xFF over 0x0F leaves 0x0F until the sector is erased.
                ++writes;
                if (address + r.length <= storage.size())
                    for (uint32_t i = 0; i < r.length; ++i)
                        storage[address + i] &= r.data[i];
                return reply;
            case 0x30:
                // A read past the end leaves r.data as the caller passed it.
                if (address + r.length <= storage.size())
                    std::memcpy(r.data, &storage[address], r.length);
                // This flips one bit of byte 0x10 only on reads that start at address 0, so a
                // read-back comparison fails.
                if (corruptRead && address == 0)
                    r.data[0x10] ^= 0x01;
                return reply;
            default:
                // Unknown sub-commands fail with nothing transferred.
                reply.scsiStatus = 2;
                reply.transferred = 0;
                return reply;
        }
        // The buffer is zeroed first, then the canned bytes are copied and cut to the request
        // length.
        std::memset(r.data, 0, r.length);
        std::memcpy(r.data, bytes.data(), std::min<size_t>(bytes.size(), r.length));
        return reply;
    }

    std::shared_ptr<FakeDrive> drive;
    std::vector<uint8_t> storage;
    int erases = 0;
    int writes = 0;
    uint8_t eraseStatus = 0;  // third byte of the erase reply
    bool corruptRead = false;
};

// Capacities for any chip, or a failure.
struct FakeChipInfo : IChipInfoSource {
    // Shared is held by both the test and the fake, so the test can still inspect it after the
    // source is handed to the page.
    struct Shared {
        ChipCapacities capacities{0x20000, 0x1000, 0x1000};
        bool fail = false;
        // Each call adds a row, including calls that fail.
        std::vector<std::vector<uint32_t>> queries;  // chip id, CONFIG0, CONFIG1
        int releases = 0;
    };
    explicit FakeChipInfo(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    bool Query(uint32_t chipId, uint32_t config0, uint32_t config1, ChipCapacities& out,
               std::string* error) override {
        shared->queries.push_back({chipId, config0, config1});
        if (shared->fail) {
            if (error)
                *error = "unknown chip";
            return false;
        }
        out = shared->capacities;
        return true;
    }
    // This only counts releases; the test checks how many happened.
    void Release() override { ++shared->releases; }
    std::shared_ptr<Shared> shared;
};

// Everything the page reported, in order.
struct RecordingBankObserver : IBankPageObserver {
    void FirmwarePrompt(uint32_t, uint32_t) override { Add("prompt"); }
    void ProgressChanged(int percent) override {
        std::lock_guard<std::mutex> hold(mutex);
        percents.push_back(percent);
        events.push_back("progress " + std::to_string(percent));
    }
    void StatusChanged(const BankPageStatus& status) override {
        std::lock_guard<std::mutex> hold(mutex);
        // Only a new serial is recorded, so repeated reports of the same status appear once.
        // Because lastSerial starts at 0, a status with serial 0 is never recorded.
        if (status.serial != lastSerial) {
            lastSerial = status.serial;
            texts.push_back(status.text);
            events.push_back((status.failed() ? "error " : "status ") + status.text);
        }
    }
    void ConnectionChecked(const BankPageStatus& status, bool connected) override {
        std::lock_guard<std::mutex> hold(mutex);
        checks.push_back(status.connectionText + "|" + status.text);
        events.push_back(std::string("checked ") + (connected ? "1 " : "0 ") + status.text);
    }
    void ControlsEnabled(bool enabled) override {
        // The hook is taken out under the lock and cleared by std::exchange. It therefore runs at
        // most once, on the first controls-off after it was set.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> hold(mutex);
            controls.push_back(enabled);
            events.push_back(enabled ? "controls on" : "controls off");
            if (!enabled)
                hook = std::exchange(onControlsOff, nullptr);
        }
        if (hook)
            hook();  // outside the lock: the hook may make the page report
    }
    void ProcessEnded(bool success, const std::string& summary) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (success) {
            ++ended;
            this->summary = summary;
        }
        // A failure adds only an event; ended and summary stay as they were.
        events.push_back(success ? "ended" : "crc hidden");
    }
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> hold(mutex);
        events.push_back(e);
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> texts;
    std::vector<int> percents;
    std::vector<std::string> checks;
    std::vector<bool> controls;
    std::string summary;
    int ended = 0;
    uint64_t lastSerial = 0;
    // This is a one-shot hook that the test sets before the page switches its controls off.
    std::function<void()> onControlsOff;
};

}  // namespace bw::test
