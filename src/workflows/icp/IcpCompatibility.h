#pragma once
// May the chip on the ICP board receive the chosen image? The decision
// combines the object file's header, the identification words read from the
// target (CID and PDID) and the chip database. The same tables turn the
// identification words into the board information the page shows between
// runs, and the serial-number address rule finds where the serial number goes.
//
// Everything here works on values and small interfaces handed in by the ICP
// page, so it runs without a device: the page supplies an IcpTargetProbe that
// reads CID/PDID over its dongle (online ICP) or the ICE library (online ICE).
#include <cstdint>
#include <memory>
#include <string>

#include "config/ChipConfigInfo.h"
#include "workflows/icp/IcpRunOptions.h"

namespace bw {

class I_KaLog;

// ---- Series, sizes and boards (pure tables; thread-safe) -------------------

inline constexpr uint32_t kLockedPdid = 0xFFFFFFFF;  // a locked or unreadable chip
inline constexpr uint32_t kNoBoardCid = 0xFFFF;      // no chip board answers
inline constexpr uint32_t kSeriesU812K = 0x900004;
inline constexpr uint32_t kSeriesUZW = 0x900005;
// The body name whose PDID counts 8 bits of 4 KiB pages instead of 7.
inline constexpr const char* kWideSizeBodyName = "MAINBODY_H293";

// The series name of an ICP-family SeriesEnum ("U812H" for 0x900001 ...), or an
// empty string for a value outside the family's table.
std::string IcpSeriesName(uint32_t seriesEnum);

// The SeriesEnum that PDID bits 20..23 name, or 0 when they name none.
uint32_t IcpSeriesFromPDID(uint32_t pdid);

// ((pdid AND m) + 1) x 4096 with m = 0xFF for kWideSizeBodyName, else 0x7F.
uint32_t ChipSizeFromPDID(uint32_t pdid, const std::string& bodyName);

// The flash size of the target whose PDID is `pdid`: the ApRomSize of the
// first chip item with that ChipPID, else the size the PDID gives (its body
// name's rule). 0 for a locked PDID, whose size is not known.
uint32_t TargetFlashSize(uint32_t pdid, const ChipConfigList& chips);

// True for the CIDs that mark a chip board of this writer.
bool IsIcpBoardCid(uint32_t cid);

// Chip family of the main window, which picks the part-number column.
enum IcpChipFamily : int { kFamilyU812 = 0, kFamilyUZW = 1, kFamilyUZJ = 3 };

// Board identification by CID (used for a locked chip). `family` 1 gives the
// UZW column, 3 the UZJ column, anything else the U812 column. Returns 1 with
// the part number and flash size when the CID is in the table; otherwise 0
// with `name` empty and `size` 0.
int GetBoardPartNumberByCID(uint32_t cid, int family, std::string& name, uint32_t& size);

// ---- Board information --------------------------------------------------------

// What the page reads from a board before it can identify it. A word that was
// not read is marked so; its value is then ignored.
struct IcpBoardReadings {
    bool CidRead = false;
    uint32_t Cid = 0;
    bool PdidRead = false;
    uint32_t Pdid = 0;
    bool ConfigRead = false;
    uint32_t ConfigWord = 0;  // CONFIG0, bit 0 set = unlocked
};

struct IcpBoardInformation {
    std::string BoardPartNumber;
    std::string CidText;     // "0x%.4X" of the CID; empty when not read
    std::string PdidText;    // "0x%.8X" of the PDID; empty when not read
    uint32_t BoardSize = 0;  // bytes
    std::string LockStatus;  // "Locked", "UnLocked", or empty when not read
};

// Identifies a board from its readings. With a non-zero CID and PDID: a locked
// PDID goes through the CID table; otherwise the first chip whose ChipPID is
// the PDID gives the part number and size (size from the PDID, m = 0x7F, when
// no chip matches or its size is 0). `unknownPartNumber` is the part number
// when neither finds one (the ICE mode shows "UnknowChip", the ICP mode
// nothing).
IcpBoardInformation ResolveBoardInformation(const IcpBoardReadings& readings,
                                            const ChipConfigList& chips, int family,
                                            const std::string& unknownPartNumber = "");

// Why the readings of a board over the ICP dongle are no valid answers: the
// CID or PDID query was not answered, or the CID is neither a chip board of
// this writer nor the "no board" answer. Empty when they are valid (or say
// that no board is there). No size may be taken from readings with a problem.
std::string BoardReadingsProblem(const IcpBoardReadings& readings);

// "Part Number:%s\nCID:%s\nPDID:%s,Size:%dK" (size in KiB).
std::string BoardInformationText(const IcpBoardInformation& info);

// ---- The compatibility check ------------------------------------------------

// Reads the target's identification words. Both return 1 on success and any
// other value on failure (the word is then not used).
class IcpTargetProbe {
public:
    virtual ~IcpTargetProbe() = default;
    virtual int GetCID(uint32_t& cid) = 0;
    // Online ICP: the dongle's PDID read; online ICE: the ICE library's
    // GetChipConnectionID.
    virtual int GetPDID(uint32_t& pdid) = 0;
};

// The two settings of the settings file the check obeys.
struct IcpCheckSettings {
    uint8_t SkipDownloadCheck = 0;
    uint8_t CompatibleMode = 0;
};

// One check, built on the stack by the page for one call: it refers to the
// page's records, which must outlive it and stay unchanged while it runs. It
// keeps no state between calls and touches no device itself.
class IcpCompatibilityCheck {
public:
    // `log` null means the process logger.
    IcpCompatibilityCheck(const IcpRunOptions& options, IcpCheckSettings settings,
                          const ChipConfigList& chips, const ChipConfigInfo& currentChip,
                          const std::string& boardPartNumber, I_KaLog* log = nullptr);

    // Mode 0 online ICE, 1 online ICP (any other value is treated as 0: no CID
    // comparison). Returns 1 when the run may go on, 0 when it must not;
    // `text` receives the verdict or the reason (empty when there is nothing
    // to say). Only reads the target through `probe`; never writes to it.
    int IsSuitableBodyNameOnlineMode(int mode, IcpTargetProbe& probe, std::string& text) const;

    // The flash address of the serial number: the start of the 4 KiB page that
    // bits 16..22 of the object file's trailer word name, plus `offset`. Only
    // for a flash file of the serial-number object type. Returns 1 with
    // "Get increase Number Flash Start Address 0x%.8X." in `text`, or 0 with
    // "Can't Get Flash Address !!!" (also when the address would not fit 32
    // bits); `address` is 0 on failure.
    int GetIncreaseNumberAddress(uint32_t offset, uint32_t& address, std::string& text) const;

    // The job's chip against the target: when the flash file takes part in
    // the run (erase, program or verify) and is an object file of a known
    // chip item, that item's ChipPID must be the target's PDID (a PDID no
    // item lists: the item's series and size must be the PDID's; in
    // CompatibleMode a chip of the other exchangeable series passes too). 1 when it may go on or
    // nothing names the job's chip; 0 with the "Forbidden: ..." text naming both. Part of
    // IsSuitableBodyNameOnlineMode for a readable PDID; called on its own
    // for a chip whose PDID could be read only after its erase.
    int CheckJobChipIsTarget(uint32_t pdid, std::string& text) const;

private:
    // Page start + `offset` in 64 bits; false when there is no serial page.
    bool SerialNumberAddress(uint64_t offset, uint64_t& address) const;
    int CheckSkippingDownloadCheck(int mode, IcpTargetProbe& probe, std::string& text) const;
    int CheckSeriesAndSize(uint32_t pdid, std::string& text) const;
    int CheckConnectionId(IcpTargetProbe& probe, std::string& text) const;
    bool DownloadsFlashFile() const;

    const IcpRunOptions& options_;
    IcpCheckSettings settings_;
    const ChipConfigList& chips_;
    const ChipConfigInfo& currentChip_;
    const std::string& boardPartNumber_;
    std::shared_ptr<I_KaLog> log_;
};

}  // namespace bw
