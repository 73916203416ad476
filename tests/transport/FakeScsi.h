/*
 * Stands in for the SCSI transport in tests: FakeScsiBus lists drives added with Add and, on a
 * successful Open, hands out a FakeScsiDevice bound to the same FakeDrive state that Add returned
 * to the test. Each device appends every Execute to that shared state before choosing a reply, so
 * a test can inspect CDBs, buffer pointers and timeouts after the code under test has run. The
 * reply comes from the failure threshold first, then the scripted answer if one is set, else a
 * full transfer with status 0. Open logs each requested path and reports its outcome through
 * optional out-parameters, and the opened and closed counters follow handle lifetimes.
 */
#pragma once
// Small SCSI fakes for the transport tests: a drive that records every
// request (and can answer through a script or fail after N requests), and a
// bus listing such drives.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/ScsiBus.h"

namespace bw::test {

// One Execute call as the fake saw it: the CDB bytes, direction, buffer pointer, length and
// timeout copied out of the ScsiRequest.
struct RecordedRequest {
    uint8_t cdb[16];
    ScsiDirection direction;
    uint8_t* data;
    uint32_t length;
    uint32_t timeoutMs;
    // Reads CDB bytes 2..5 as a big-endian address, so an address of 0x00FFF000 appears as 00 FF
    // F0 00 in bytes 2 to 5.
    uint32_t Address() const {
        return (uint32_t(cdb[2]) << 24) | (uint32_t(cdb[3]) << 16) | (uint32_t(cdb[4]) << 8) |
               cdb[5];
    }
};

// Shared state of one fake drive; outlives the IScsiDevice handed out.
struct FakeDrive {
    std::vector<RecordedRequest> requests;
    // Requests answered before every further one fails (-1: never fails).
    int failAfter = -1;
    // Error number placed in the failing reply; the reply text stays the same whatever number is
    // set here.
    int failError = 5;  // EIO
    // Answer of a request; default: everything moved, status 0.
    std::function<ScsiReply(const ScsiRequest&)> answer;
    // Count constructions and destructions of devices on this drive, so opened minus closed is the
    // number of live handles.
    int opened = 0;
    int closed = 0;
};

class FakeScsiDevice : public IScsiDevice {
public:
    explicit FakeScsiDevice(std::shared_ptr<FakeDrive> drive) : drive_(std::move(drive)) {
        ++drive_->opened;
    }
    ~FakeScsiDevice() override { ++drive_->closed; }
    // The request is recorded before the reply is chosen, so failed requests are listed too. With
    // failAfter 2 the first two succeed and the third fails, since the list then holds 3 entries,
    // more than 2; failAfter 0 fails every request.
    ScsiReply Execute(const ScsiRequest& r) override {
        RecordedRequest rec{};
        std::memcpy(rec.cdb, r.cdb, 16);
        rec.direction = r.direction;
        // Only the pointer is kept, which lets tests check that a transfer used the caller's
        // buffer in place.
        rec.data = r.data;
        rec.length = r.length;
        rec.timeoutMs = r.timeoutMs;
        drive_->requests.push_back(rec);
        if (drive_->failAfter >= 0 && int(drive_->requests.size()) > drive_->failAfter) {
            ScsiReply reply;
            reply.error = drive_->failError;
            reply.errorText = "Input/output error";
            return reply;
        }
        if (drive_->answer)
            return drive_->answer(r);
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        return reply;
    }

private:
    std::shared_ptr<FakeDrive> drive_;
};

class FakeScsiBus : public IScsiBus {
public:
    struct Entry {
        ScsiDriveInfo info;
        std::shared_ptr<FakeDrive> drive;
        bool openFails = false;  // permission denied
        bool busy = false;       // another run holds it
    };
    std::shared_ptr<FakeDrive> Add(const std::string& path, const std::string& vendor,
                                   const std::string& product, bool usb = true) {
        auto drive = std::make_shared<FakeDrive>();
        entries.push_back({{path, vendor, product, "1.00", usb, {}}, drive, false, false});
        return drive;
    }
    std::vector<ScsiDriveInfo> ListDrives() override {
        std::vector<ScsiDriveInfo> out;
        for (const auto& e : entries)
            out.push_back(e.info);
        return out;
    }
    std::unique_ptr<IScsiDevice> Open(const std::string& path, std::string* errorText,
                                      DeviceOpenStatus* status) override {
        // Every requested path is logged, matched or not, so tests can count open attempts.
        openedPaths.push_back(path);
        if (status)
            *status = DeviceOpenStatus::Failed;
        for (auto& e : entries) {
            if (e.info.path != path)
                continue;
            // A busy entry reports Busy even when openFails is also set.
            if (e.openFails || e.busy) {
                if (errorText)
                    *errorText = e.busy ? "in use by another run" : "Permission denied";
                if (status)
                    *status = e.busy ? DeviceOpenStatus::Busy : DeviceOpenStatus::Denied;
                return nullptr;
            }
            if (status)
                *status = DeviceOpenStatus::Opened;
            // Each open makes a new device on the same shared FakeDrive, so its requests and
            // counters accumulate across opens.
            return std::make_unique<FakeScsiDevice>(e.drive);
        }
        // A path that is not listed yields null with status Failed and leaves errorText as it was.
        return nullptr;
    }
    std::vector<Entry> entries;
    std::vector<std::string> openedPaths;
};

}  // namespace bw::test
