/*
 * Decides whether the chosen flash object file may go to the chip on the ICP board, and turns
 * CID/PDID readings into series, sizes and part numbers through constant tables.
 * IsSuitableBodyNameOnlineMode is the entry point. With SkipDownloadCheck it only compares
 * connection IDs. Otherwise it reads the PDID and runs CheckSeriesAndSize, then
 * CheckJobChipIsTarget, then the CID comparison in ICP mode. Each step returns 1 or 0 and writes
 * its verdict into the shared `text`, so a later failure replaces an earlier pass's text. The
 * check holds only references, and every step reads the object file anew.
 */
#include "workflows/icp/IcpCompatibility.h"

#include <array>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/icp/ObjFileInfo.h"

namespace bw {
namespace {

// Names used as prefixes of the log lines below.
constexpr const char* kCheckName = "CDialogWriterForU812ICPWriter::IsSuitableBodyNameOnlineMode";
constexpr const char* kAddressName = "CDialogWriterForU812ICPWriter::GetIncreaseNumberAddress";
// The 4 KiB page unit of both the PDID size field and the serial-number page.
constexpr uint32_t kPageSize = 4096;

struct SeriesRow {
    uint32_t SeriesEnum;
    const char* Name;
};
// IcpSeriesName searches this table linearly; 0x900004 gives "U812K".
constexpr std::array<SeriesRow, 11> kSeriesTable{{
    {0x900001, "U812H"},
    {0x900002, "U812I"},
    {0x900003, "U812J"},
    {0x900004, "U812K"},
    {0x900005, "UZW"},
    {0x900006, "UZW_OTP"},
    {0x900007, "UZJ"},
    {0x900008, "UJ23"},
    {0x900009, "U811"},
    {0x90000A, "U899"},
    {0x90000B, "U812L"},
}};

// Maps PDID bits 20..23 to a series. For example, 0x00D0003F AND 0xF00000 = 0xD00000 gives
// 0x900004. UZW_OTP, U811 and U899 have no row, so no PDID names them.
struct PdidSeriesRow {
    uint32_t Bits;  // PDID AND 0xF00000
    uint32_t SeriesEnum;
};
constexpr std::array<PdidSeriesRow, 8> kPdidSeriesTable{{
    {0xA00000, 0x900001},
    {0xB00000, 0x900002},
    {0xC00000, 0x900003},
    {0xD00000, 0x900004},
    {0x500000, 0x900005},
    {0x600000, 0x900007},
    {0x700000, 0x900008},
    {0xE00000, 0x90000B},
}};

// One row per board CID, with one part-number column per chip family and the flash size in bytes
// (0x60000 = 384 KiB).
struct BoardRow {
    uint32_t Cid;
    const char* Uzw;
    const char* Uzj;
    const char* U812;
    uint32_t Size;
};
constexpr std::array<BoardRow, 5> kBoardTable{{
    {0x8908, "UZW333L", "UZJ333L", "U812L333", 0x40000},
    {0x8941, "UZW333H", "UZJ333H", "U812H333", 0x60000},
    {0x8944, "UZW334K", "UZJ334K", "U812K334", 0x30000},
    {0x8948, "UZW335K", "UZJ335K", "U812K335", 0x80000},
    {0x8996, "UZW334H", "UZJ334H", "U812H334", 0x100000},
}};

// The same CIDs as kBoardTable, used by IsIcpBoardCid.
constexpr std::array<uint32_t, 5> kBoardCids{0x8941, 0x8944, 0x8996, 0x8948, 0x8908};

std::string TooLargeAddressText(uint64_t address, uint64_t chipSize) {
    // Eight digits as operators know them; a (never realistic) address beyond
    // 32 bits shows all its digits instead of a truncated, harmless-looking one.
    return StrFormat(
        "Forbidden:Increase Number Address is too large than target chip.(Address:0x%.8llX, "
        "Chip:0x%.8llX)",
        static_cast<unsigned long long>(address), static_cast<unsigned long long>(chipSize));
}

std::string ForbiddenSeriesText(const std::string& objChip, const std::string& target) {
    return StrFormat(
        "Forbidden: You are downloading a %s obj file, but the download target chip %s is not "
        "compatible with this obj file.",
        objChip.c_str(), target.c_str());
}

// True only when both series are U812K or UZW; callers use it only after the two series were found
// to differ.
bool IsCompatiblePair(uint32_t a, uint32_t b) {
    auto exchangeable = [](uint32_t s) { return s == kSeriesU812K || s == kSeriesUZW; };
    return exchangeable(a) && exchangeable(b);
}

}  // namespace

std::string IcpSeriesName(uint32_t seriesEnum) {
    for (const auto& row : kSeriesTable)
        if (row.SeriesEnum == seriesEnum)
            return row.Name;
    return {};
}

uint32_t IcpSeriesFromPDID(uint32_t pdid) {
    for (const auto& row : kPdidSeriesTable)
        if (row.Bits == (pdid & 0xF00000))
            return row.SeriesEnum;
    return 0;
}

// With the 0x7F mask the low byte 0x3F gives (0x3F+1) x 4096 = 262144 bytes; the largest sizes are
// 512 KiB with 0x7F and 1 MiB with 0xFF.
uint32_t ChipSizeFromPDID(uint32_t pdid, const std::string& bodyName) {
    const uint32_t mask = bodyName == kWideSizeBodyName ? 0xFF : 0x7F;
    return ((pdid & mask) + 1) * kPageSize;
}

// The first chip item with a matching ChipPID wins. Its ApRomSize of 0 falls back to its body
// name's rule, and a PDID no item lists uses the 0x7F rule.
uint32_t TargetFlashSize(uint32_t pdid, const ChipConfigList& chips) {
    if (pdid == kLockedPdid)
        return 0;
    for (const auto& chip : chips) {
        if (chip.ChipPID == pdid) {
            if (chip.ApRomSize != 0)
                return chip.ApRomSize;
            return ChipSizeFromPDID(pdid, chip.GeneralMainBodyName);
        }
    }
    return ChipSizeFromPDID(pdid, "");
}

bool IsIcpBoardCid(uint32_t cid) {
    for (uint32_t c : kBoardCids)
        if (c == cid)
            return true;
    return false;
}

// Only the first row with the CID is used; the family picks the column.
int GetBoardPartNumberByCID(uint32_t cid, int family, std::string& name, uint32_t& size) {
    for (const auto& row : kBoardTable) {
        if (row.Cid != cid)
            continue;
        name = family == kFamilyUZW ? row.Uzw : family == kFamilyUZJ ? row.Uzj : row.U812;
        size = row.Size;
        return 1;
    }
    name.clear();
    size = 0;
    return 0;
}

// A word that was not read counts as 0, so identification needs both words read and non-zero.
// CidText and PdidText are still filled whenever their word was read.
IcpBoardInformation ResolveBoardInformation(const IcpBoardReadings& r, const ChipConfigList& chips,
                                            int family, const std::string& unknownPartNumber) {
    IcpBoardInformation info;
    const uint32_t cid = r.CidRead ? r.Cid : 0;
    const uint32_t pdid = r.PdidRead ? r.Pdid : 0;
    if (r.CidRead)
        info.CidText = StrFormat("0x%.4X", r.Cid);
    if (r.PdidRead)
        info.PdidText = StrFormat("0x%.8X", r.Pdid);
    if (cid != 0 && pdid != 0) {
        if (pdid == kLockedPdid) {
            // The return value is ignored: an unknown CID leaves the name empty, so
            // unknownPartNumber is used below, and the size stays 0.
            GetBoardPartNumberByCID(cid, family, info.BoardPartNumber, info.BoardSize);
        } else {
            uint32_t size = 0;
            for (const auto& chip : chips) {
                if (chip.ChipPID == pdid) {
                    info.BoardPartNumber = chip.ChipName;
                    size = chip.ApRomSize;
                    break;
                }
            }
            // The size fallback passes an empty body name, so it always uses the 0x7F rule.
            info.BoardSize = size != 0 ? size : ChipSizeFromPDID(pdid, "");
        }
        if (info.BoardPartNumber.empty())
            info.BoardPartNumber = unknownPartNumber;
    }
    // Bit 0 of the config word set means unlocked.
    if (r.ConfigRead)
        info.LockStatus = (r.ConfigWord & 1) ? "UnLocked" : "Locked";
    return info;
}

// The order of tests matters: the "no board" CID is accepted before the board-CID test, so a
// missing board needs no PDID answer.
std::string BoardReadingsProblem(const IcpBoardReadings& r) {
    if (!r.CidRead)
        return "The chip board did not answer the CID query";
    if (r.Cid == kNoBoardCid)
        return {};
    if (!IsIcpBoardCid(r.Cid))
        return StrFormat(
            "The chip board's answer is not valid: CID 0x%04X is no chip board of "
            "this writer",
            r.Cid);
    if (!r.PdidRead)
        return "The chip board did not answer the PDID query";
    return {};
}

// Integer division: 0x60000 / 1024 = 384 gives "Size:384K".
std::string BoardInformationText(const IcpBoardInformation& info) {
    return StrFormat("Part Number:%s\nCID:%s\nPDID:%s,Size:%uK", info.BoardPartNumber.c_str(),
                     info.CidText.c_str(), info.PdidText.c_str(), info.BoardSize / 1024);
}

// ---------------------------------------------------------------------------

IcpCompatibilityCheck::IcpCompatibilityCheck(const IcpRunOptions& options,
                                             IcpCheckSettings settings, const ChipConfigList& chips,
                                             const ChipConfigInfo& currentChip,
                                             const std::string& boardPartNumber, I_KaLog* log)
    : options_(options),
      settings_(settings),
      chips_(chips),
      currentChip_(currentChip),
      boardPartNumber_(boardPartNumber) {
    // A logger from the caller is wrapped with a deleter that does nothing, so the check never
    // deletes it; the caller keeps it alive.
    if (log)
        log_ = std::shared_ptr<I_KaLog>(log, [](I_KaLog*) {});
    else
        log_ = GetLogger();
}

// The flash file counts as downloaded only when both the program step and the flash file are
// enabled.
bool IcpCompatibilityCheck::DownloadsFlashFile() const {
    return options_.ProgramEnabled && options_.FlashFileEnabled;
}

// Fails when the flash file is disabled, missing, unreadable (logged) or not of the serial-number
// type. The sum is taken in 64 bits: page 0x3F with offset 0x10 gives 0x3F010.
bool IcpCompatibilityCheck::SerialNumberAddress(uint64_t offset, uint64_t& address) const {
    address = 0;
    if (!options_.FlashFileEnabled || !platform::FileExists(options_.FlashFilePath))
        return false;
    ParsedObj obj;
    std::string reason;
    if (!ReadObjectFile(options_.FlashFilePath, obj, &reason)) {
        log_->LogAt("%s:%s", kLogTrace, __FILE__, __LINE__, kAddressName, reason.c_str());
        return false;
    }
    if (!obj.IsSerialNumberType())
        return false;
    address = uint64_t{obj.SerialPage()} * kPageSize + offset;
    return true;
}

int IcpCompatibilityCheck::GetIncreaseNumberAddress(uint32_t offset, uint32_t& address,
                                                    std::string& text) const {
    address = 0;
    uint64_t found = 0;
    // Addresses above 32 bits are refused, so `address` stays 0.
    if (SerialNumberAddress(offset, found) && found <= 0xFFFFFFFFull) {
        address = static_cast<uint32_t>(found);
        text = StrFormat("Get increase Number Flash Start Address 0x%.8X.", address);
        return 1;
    }
    text = "Can't Get Flash Address !!!";
    return 0;
}

// Only ICP mode with a download compares the target CID with the object file's connection ID; in
// every other case it returns 1 with `text` untouched, and the PDID is never read.
int IcpCompatibilityCheck::CheckSkippingDownloadCheck(int mode, IcpTargetProbe& probe,
                                                      std::string& text) const {
    if (mode != 1 || !DownloadsFlashFile())
        return 1;
    uint32_t cid = 0;
    if (probe.GetCID(cid) != 1) {
        text = "Read CID Fail";
        return 0;
    }
    log_->LogAt("%s, chip connection id = %.8X", kLogTrace, __FILE__, __LINE__, kCheckName, cid);
    ObjFileInfo obj;
    if (ReadObjFileInformation(options_.FlashFilePath, obj, chips_) != 1) {
        text = "Can't get obj file information.";
        return 0;
    }
    log_->LogAt("%s, object connection id = %.8X", kLogTrace, __FILE__, __LINE__, kCheckName,
                obj.ConnectionId);
    if (obj.ConnectionId != cid) {
        text = StrFormat(
            "Forbidden: You are downloading obj file connection id (%.8X), but the download "
            "target chip (%.8X) is not compatible with this obj file",
            obj.ConnectionId, cid);
        return 0;
    }
    text = "Skip to check chip id.";
    return 1;
}

int IcpCompatibilityCheck::CheckSeriesAndSize(uint32_t pdid, std::string& text) const {
    // The target's identity: its chip item when the database knows the PDID
    // well enough, else the series its PDID bits name.
    std::string targetName;
    uint32_t targetSeries = 0;
    for (const auto& chip : chips_) {
        if (chip.ChipPID == pdid) {
            targetName = chip.GeneralMainBodyName;
            targetSeries = chip.SeriesEnum;
            break;
        }
    }
    // A missing name or series in the item falls back to the PDID bits; PDID bits outside the
    // table refuse the run even when no download follows.
    if (targetSeries == 0 || targetName.empty()) {
        targetSeries = IcpSeriesFromPDID(pdid);
        if (targetSeries == 0) {
            text = StrFormat("Cannot recognize series of chip body [0x%08X]", pdid);
            return 0;
        }
        targetName = IcpSeriesName(targetSeries);
    }

    // Without a download, a recognized target is enough, and `text` stays as it was.
    if (!DownloadsFlashFile())
        return 1;
    ObjFileInfo obj;
    if (ReadObjFileInformation(options_.FlashFilePath, obj, chips_) != 1) {
        text = "Can't get obj file information.";
        return 0;
    }
    if (obj.SeriesEnum != targetSeries) {
        if (!(settings_.CompatibleMode == 1 && IsCompatiblePair(obj.SeriesEnum, targetSeries))) {
            text = ForbiddenSeriesText(obj.ChipName, targetName);
            return 0;
        }
        text = StrFormat(
            "CompatibleMode: You are downloading a %s obj file, and the download target chip is "
            "compatible with this obj file.",
            obj.ChipName.c_str());
    }

    // targetName is the item's body name, or the series name when the PDID bits decided, and it
    // picks the size mask.
    const uint32_t chipSize = ChipSizeFromPDID(pdid, targetName);
    // The serial number's 4 bytes must end inside the chip. Page 0x3F with offset 0xFFC ends at
    // 0x40000, which a 0x40000-byte chip allows because only a larger end is refused. Without a
    // serial-number address this test is skipped.
    if (options_.IncreaseNumberEnabled) {
        uint64_t end = 0;
        if (SerialNumberAddress(uint64_t{options_.IncreaseNumberOffset} + 4, end) &&
            end > chipSize) {
            text = TooLargeAddressText(end, chipSize);
            return 0;
        }
    }
    if (chipSize < obj.ImageSize) {
        text = StrFormat(
            "Forbidden: The obj file is too large to download to target chip.(Obj:%u Bytes, "
            "Chip:%u Bytes)",
            obj.ImageSize, chipSize);
        return 0;
    }
    text = StrFormat(
        "Allowed: You are downloading a %s obj file, and the download target chip is compatible "
        "with this obj file.",
        obj.ChipName.c_str());
    return 1;
}

int IcpCompatibilityCheck::CheckJobChipIsTarget(uint32_t pdid, std::string& text) const {
    const bool used = options_.EraseEnabled || options_.ProgramEnabled || options_.VerifyEnabled;
    // Passes when no step uses the file, the file is disabled, or the PDID is locked.
    if (!used || !options_.FlashFileEnabled || pdid == kLockedPdid)
        return 1;
    ObjFileInfo obj;
    if (ReadObjFileInformation(options_.FlashFilePath, obj, chips_) != 1 || obj.ChipName.empty())
        return 1;  // no object file of a known chip: nothing names the job's chip
    const ChipConfigInfo* job = chips_.FindByName(obj.ChipName);
    // A job chip the database does not name, or one with the target's own PDID, passes.
    if (!job || job->ChipPID == pdid)
        return 1;
    const ChipConfigInfo* target = nullptr;
    for (const auto& chip : chips_) {
        if (chip.ChipPID == pdid) {
            target = &chip;
            break;
        }
    }
    // An unlisted PDID takes its series from the PDID bits and its size from TargetFlashSize.
    const uint32_t targetSeries = target ? target->SeriesEnum : IcpSeriesFromPDID(pdid);
    const uint32_t targetSize = TargetFlashSize(pdid, chips_);
    // A part the chip database does not list is known by its series and
    // size only: a job chip of that series and size may go on.
    if (!target && job->SeriesEnum == targetSeries && job->ApRomSize == targetSize)
        return 1;
    // The two series that may exchange images do so in CompatibleMode (the
    // image's fit was checked with the series; the run uses the target's size).
    if (settings_.CompatibleMode == 1 && job->SeriesEnum != targetSeries &&
        IsCompatiblePair(job->SeriesEnum, targetSeries))
        return 1;
    // Another chip of the series (another size or part): the image and the
    // sizes of the run are not this chip's.
    const std::string targetName = target ? target->ChipName : StrFormat("with PDID 0x%08X", pdid);
    text = ForbiddenSeriesText(obj.ChipName, targetName);
    log_->LogAt("%s, job chip %s (PDID %.8X, %u bytes), target PDID %.8X (%u bytes)", kLogTrace,
                __FILE__, __LINE__, kCheckName, job->ChipName.c_str(), job->ChipPID, job->ApRomSize,
                pdid, targetSize);
    return 0;
}

// A CID mismatch is reported with boardPartNumber_ as the target's name.
int IcpCompatibilityCheck::CheckConnectionId(IcpTargetProbe& probe, std::string& text) const {
    uint32_t cid = 0;
    if (probe.GetCID(cid) != 1) {
        text = "Read CID Fail";
        return 0;
    }
    ObjFileInfo obj;
    if (ReadObjFileInformation(options_.FlashFilePath, obj, chips_) != 1) {
        text = "Can't get obj file information.";
        return 0;
    }
    if (cid != obj.ConnectionId) {
        text = ForbiddenSeriesText(obj.ChipName, boardPartNumber_);
        return 0;
    }
    return 1;
}

int IcpCompatibilityCheck::IsSuitableBodyNameOnlineMode(int mode, IcpTargetProbe& probe,
                                                        std::string& text) const {
    // Cleared so that a pass that sets no verdict returns an empty `text`.
    text.clear();
    log_->LogAt("%s, skip download check = %d", kLogTrace, __FILE__, __LINE__, kCheckName,
                settings_.SkipDownloadCheck);
    if (settings_.SkipDownloadCheck == 1)
        return CheckSkippingDownloadCheck(mode, probe, text);

    uint32_t pdid = 0;
    if (probe.GetPDID(pdid) != 1) {
        text = "Read PDID Fail";
        return 0;
    }

    // Uses the same offset + 4 end rule as CheckSeriesAndSize, but against the selected chip's
    // ApRomSize.
    if (pdid == kLockedPdid) {
        // A locked chip tells neither series nor size; only the serial number
        // can still be held against the selected chip's flash size. A refusal
        // keeps its own text: the run ends with it as status.
        if (options_.IncreaseNumberEnabled) {
            uint64_t end = 0;
            if (SerialNumberAddress(uint64_t{options_.IncreaseNumberOffset} + 4, end) &&
                end > currentChip_.ApRomSize) {
                text = TooLargeAddressText(end, currentChip_.ApRomSize);
                return 0;
            }
        }
        text = "Skip to check obj file and target chip series and size";
    } else if (CheckSeriesAndSize(pdid, text) != 1 || CheckJobChipIsTarget(pdid, text) != 1) {
        return 0;
    }

    // The CID comparison comes last and also writes `text` only on refusal.
    if (mode == 1 && DownloadsFlashFile())
        return CheckConnectionId(probe, text);
    return 1;
}

}  // namespace bw
