/*
 * Loads the chip information library on first use and answers capacity queries through the manager
 * it creates. Query calls Load every time; Load returns at once once a manager exists, so a failed
 * load is simply tried again on the next query.
 */
#include "writers/chipinfo/ChipInfoLibrary.h"

#include "log/StrFormat.h"
#include "platform/Paths.h"

namespace bw {

CChipInfoLibrary::CChipInfoLibrary(std::string folder, std::shared_ptr<I_KaLog> log)
    : path_(platform::JoinPath(folder, kChipInfoLibraryFile)),
      log_(log ? std::move(log) : std::shared_ptr<I_KaLog>(GetLogger())) {}

CChipInfoLibrary::~CChipInfoLibrary() {
    // Destruction uses the same path as an explicit Release.
    Release();
}

void CChipInfoLibrary::Release() {
    if (manager_) {
        // The manager goes back first because its Release slot is code inside the library that
        // Close unloads.
        manager_->Release();
        manager_ = nullptr;
    }
    library_.Close();
}

bool CChipInfoLibrary::Load(std::string* error) {
    if (manager_)
        return true;
    if (!platform::FileExists(path_)) {
        *error = path_ + " is not exist";
        return false;
    }
    std::string why;
    if (!library_.Open(path_, &why)) {
        *error = why;
        return false;
    }
    auto create = reinterpret_cast<CreateChipInfoManagerFn>(library_.Symbol(kChipInfoCreateExport));
    if (!create) {
        *error = path_ + " has no export " + kChipInfoCreateExport;
        // Each failure after Open closes the library again, so the next Load starts from nothing
        // loaded.
        library_.Close();
        return false;
    }
    IChipInfoManager* manager = nullptr;
    if (create(&manager) != kChipInfoCreateOk || !manager) {
        *error = std::string(kChipInfoCreateExport) + " failed";
        // A manager handed out alongside a wrong result is still released before unloading.
        if (manager)
            manager->Release();
        library_.Close();
        return false;
    }
    manager_ = manager;
    return true;
}

bool CChipInfoLibrary::Query(uint32_t chipId, uint32_t config0, uint32_t config1,
                             ChipCapacities& out, std::string* error) {
    std::string why;
    bool ok = Load(&why);
    if (ok) {
        ChipInfoRecord::Bytes record{};
        uint32_t pair[2] = {config0, config1};
        int32_t r = manager_->GetChipInformation(chipId, record.data(), pair);
        if (r != kChipInfoQueryOk) {
            why = StrFormat("no information for chip 0x%.8X (%d)", chipId, r);
            ok = false;
        } else {
            // The record is the full 160 bytes, so the parse always yields a value, read
            // little-endian from offsets 128, 132 and 152.
            out = *ParseChipInfoRecord(record.data(), record.size());
        }
    }
    if (!ok) {
        log_->Log("%s:%s", kLogError, "CChipInfoLibrary::Query", why.c_str());
        if (error)
            *error = why;
    }
    return ok;
}

}  // namespace bw
