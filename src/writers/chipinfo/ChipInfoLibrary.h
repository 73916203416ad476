#pragma once
// The bridge to the chip information library: loads GetChipInformation.so
// from the station folder with the dynamic loader on the first query (only
// when the file exists), creates the manager through the export
// "CreateChipInfoManager" and keeps both until Release or destruction, which
// release the manager (its first slot) and then unload the library.
//
// Error contract (IChipInfoSource): Query returns false with a reason when the
// file is missing, cannot be loaded, lacks the export, the export does not
// answer 1 or gives no manager, or the manager's query does not answer 0; the
// reason is also logged at level 1 ("CChipInfoLibrary::Query"). A failed load
// is tried again at the next query. One thread at a time.
#include <memory>
#include <string>

#include "log/KaLog.h"
#include "platform/DynamicLibrary.h"
#include "writers/chipinfo/ChipInfoInterface.h"
#include "writers/chipinfo/ChipInfoSource.h"

namespace bw {

class CChipInfoLibrary : public IChipInfoSource {
public:
    // `folder` is the station folder (the library is folder + "/GetChipInformation.so").
    explicit CChipInfoLibrary(std::string folder, std::shared_ptr<I_KaLog> log = nullptr);
    ~CChipInfoLibrary() override;
    CChipInfoLibrary(const CChipInfoLibrary&) = delete;
    CChipInfoLibrary& operator=(const CChipInfoLibrary&) = delete;

    bool Query(uint32_t chipId, uint32_t config0, uint32_t config1, ChipCapacities& out,
               std::string* error) override;
    void Release() override;

    bool IsLoaded() const { return manager_ != nullptr; }
    const std::string& path() const { return path_; }

private:
    bool Load(std::string* error);

    std::string path_;
    std::shared_ptr<I_KaLog> log_;
    platform::DynamicLibrary library_;
    IChipInfoManager* manager_ = nullptr;
};

}  // namespace bw
