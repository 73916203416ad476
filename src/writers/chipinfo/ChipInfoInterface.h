#pragma once
// The binary interface of the chip information library (GetChipInformation.so
// in the station folder), a library outside the product that knows the
// memory sizes of each microcontroller for a pair of configuration words.
// Shared by the bridge (CChipInfoLibrary) and the project's stand-in.
//
// The library exports one C function, "CreateChipInfoManager", which stores
// a manager object in *manager and returns 1 on success. The manager is a C++
// interface with exactly two slots, in this order:
//   slot 0  Release()       - frees the manager; it must not be used after.
//   slot 1  GetChipInformation(chipId, record, configPair)
//           fills the 160-byte information record of the chip for the
//           configuration pair (configPair[0] CONFIG0, configPair[1]
//           CONFIG1); returns 0 on success, anything else on failure (an
//           unknown chip, a null pointer).
// The interface has no virtual destructor on purpose: a destructor would
// add slots; the manager is freed through Release only.
#include <cstdint>

namespace bw {

class IChipInfoManager {
public:
    virtual void Release() = 0;
    virtual int32_t GetChipInformation(uint32_t chipId, uint8_t* record, uint32_t* configPair) = 0;

protected:
    ~IChipInfoManager() = default;
};

extern "C" {
typedef int32_t (*CreateChipInfoManagerFn)(IChipInfoManager** manager);
}

inline constexpr const char* kChipInfoLibraryFile = "GetChipInformation.so";
inline constexpr const char* kChipInfoCreateExport = "CreateChipInfoManager";
inline constexpr int32_t kChipInfoCreateOk = 1;
inline constexpr int32_t kChipInfoQueryOk = 0;

}  // namespace bw
