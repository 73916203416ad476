/*
 * Names the bench files under one folder and runs locked reads and writes of the description.
 * BenchTransaction takes the bench lock, then reads and parses bench.ini; Commit writes it back
 * through WriteDescription only when something marked it changed. MemoryBank opens a device's
 * memory files on first use and keeps them open for the rest of the request.
 */
#include "BenchStore.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace bw::sim {

BenchStore::BenchStore(std::string folder, uint32_t lockWaitMs)
    : folder_(std::move(folder)), lockWaitMs_(lockWaitMs) {}

std::string BenchStore::DescriptionPath() const {
    return platform::JoinPath(folder_, kDescriptionFile);
}

std::string BenchStore::LockPath() const {
    return platform::JoinPath(folder_, kLockFile);
}

std::string BenchStore::MemoryPath(const std::string& device, const std::string& memory) const {
    // For example, device "bank0" and memory "spi1" give "bank0.spi1.bin" in the bench folder.
    return platform::JoinPath(folder_, device + "." + memory + ".bin");
}

std::string BenchStore::DeviceLockPath(const std::string& device) const {
    return platform::JoinPath(folder_, device + ".lock");
}

bool BenchStore::LockDevice(const std::string& device, platform::FileLock& lock,
                            DeviceOpenStatus* status, std::string* why) const {
    const auto result = lock.LockFile(DeviceLockPath(device), why);
    // Only a Busy result touches *status before failing; other failures leave it as the caller set
    // it.
    if (status && result == platform::FileLock::Result::Busy)
        *status = DeviceOpenStatus::Busy;
    if (result != platform::FileLock::Result::Locked)
        return false;
    if (status)
        *status = DeviceOpenStatus::Opened;
    return true;
}

bool BenchStore::Exists() const {
    return platform::FileExists(DescriptionPath());
}

bool WriteDescription(const BenchStore& store, const BenchDescription& description,
                      std::string* error) {
    const std::string path = store.DescriptionPath();
    const std::string temp = path + ".new";
    {
        // The stream is closed at the end of this block, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << description.Format();
        out.flush();
        if (!out) {
            if (error)
                *error = temp + ": cannot write";
            return false;
        }
    }
    // The rename replaces the description in one step. On failure the temporary file is removed
    // and the old description is left as it was.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = path + ": " + platform::LastSystemErrorText();
        platform::RemoveFile(temp);
        return false;
    }
    return true;
}

BenchTransaction::BenchTransaction(const BenchStore& store) : store_(store) {
    if (!platform::DirectoryExists(store.folder())) {
        error_ = store.folder() + ": no such bench folder";
        return;
    }
    // On failure, Acquire writes its own reason into error_.
    if (!lock_.Acquire(store.LockPath(), store.lockWaitMs(), &error_))
        return;
    std::ifstream in(store.DescriptionPath(), std::ios::binary);
    if (!in) {
        error_ = store.DescriptionPath() + ": no bench here (run \"burnwright-sim " +
                 store.folder() + " init\" first)";
        // Every failure after the lock is taken releases it, so a failed transaction does not keep
        // the bench locked until it is destroyed.
        lock_.Release();
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    auto parsed = BenchDescription::Parse(text.str(), &why);
    if (!parsed) {
        error_ = store.DescriptionPath() + ": " + why;
        lock_.Release();
        return;
    }
    description_ = std::move(*parsed);
    ok_ = true;
}

bool BenchTransaction::Commit(std::string* error) {
    if (!ok_) {
        if (error)
            *error = error_;
        return false;
    }
    if (!changed_)
        return true;
    if (!WriteDescription(store_, description_, error))
        return false;
    // Cleared after a successful write, so a second Commit without new changes writes nothing.
    changed_ = false;
    return true;
}

MemoryFile* MemoryBank::Get(const std::string& memory) {
    auto it = open_.find(memory);
    if (it != open_.end())
        return &it->second;
    auto size = device_.MemorySize(memory);
    if (!size) {
        error_ = device_.name() + " has no memory \"" + memory + "\"";
        return nullptr;
    }
    MemoryFile file;
    if (!file.Open(store_.MemoryPath(device_.name(), memory), *size, &error_))
        return nullptr;
    // Entries in a std::map do not move when others are inserted, so pointers handed out earlier
    // stay valid for the bank's whole life.
    return &open_.emplace(memory, std::move(file)).first->second;
}

}  // namespace bw::sim
