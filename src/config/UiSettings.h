#pragma once
// The process-wide settings block: the values of the station's settings file
// and the working state that the command line, the main window and the writer
// pages share (selected chip, operation flags, image slots).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ChipConfigInfo.h"
#include "config/ConfigWords.h"
#include "config/StationPaths.h"

namespace bw {

enum ImageSlot : int { kSlotFlash = 0, kSlotLdrom = 1, kSlotSpiFlash = 2, kSlotDataFlash = 3 };

struct UiSettings {
    // [Main]
    std::string Version = "1.00.000";
    // [DEFAULT_UI_SHOW]
    uint8_t Erase = 1;
    uint8_t EraseEnable = 1;
    uint8_t ProgramConfig = 1;
    uint8_t Download = 1;
    uint8_t Verify = 1;
    uint8_t Store = 0;
    uint8_t Check = 0;
    uint8_t UpdateFW = 0;
    uint8_t SPIFlashID = 0;
    uint8_t FillSPIFlashInfo = 0;
    int Mode = 0;
    uint8_t Upload = 0;
    std::string DefaultChip;
    int DefaultTabIndex = 0;
    uint8_t CompatibleMode = 0;
    uint8_t TestMode = 0;
    uint8_t DetectBoardInfo = 0;
    uint8_t DetectBoardLock = 0;
    int UIStyle = 0;
    std::string SupportWriter = "0";
    std::vector<int> SupportedWriterModes;  // from SupportWriter: 0, 1, 2 in that order
    // [DEFAULT_MENU_SHOW]
    uint8_t Export = 0;
    uint8_t Import = 0;
    uint8_t ICPFirmwareCheck = 0;
    // [ADVANCE]
    uint8_t SkipDownloadCheck = 0;
    // The fixed pause between the steps of a run, in milliseconds ("StepPause",
    // 0 allowed; a negative value keeps the default). Chips per hour on a line
    // depend on it; BURNWRIGHT_TIME_SCALE still scales it for tests.
    uint32_t StepPauseMs = 1000;
    // [RECORDS] Store: where the production records are kept, a SQLite file
    // (relative to the station folder) or a "postgresql://" URL; empty: the
    // user's own file. BURNWRIGHT_RECORDS overrides it (records/StoreLocation.h).
    std::string RecordsStore;
    // [RECORDS] Series: the series /Serial:next (and the window's "next from
    // the records") takes its numbers from; empty: the job's chip name.
    // SeriesStart: the first number of a series that is new, hexadecimal as
    // typed (empty: 1); the console checks it when /Serial:next needs it.
    std::string RecordsSeries;
    std::string RecordsSeriesStart;
    // [TOOL] Tool0..Tool19 (empty slots stay empty)
    std::array<std::string, 20> Tools;
    // [SupportSeries] every non-empty ChipSeries0..99, in key order
    std::vector<std::string> SupportSeries;

    // ---- working state ----
    ChipConfigInfo CurrentChip;
    uint8_t EraseEnabled = 0;
    uint8_t ProgramEnabled = 0;
    uint8_t VerifyEnabled = 0;
    uint8_t StoreMiddleData = 0;  // starts as the Store setting
    uint8_t LimitCountEnabled = 0;
    uint64_t LimitCount = 0;
    uint8_t IncreaseNumberEnabled = 0;
    uint32_t IncreaseNumberStart = 0;
    uint32_t IncreaseNumberOffset = 0;
    uint8_t EnableInterrupt = 0;
    std::array<std::string, 4> ImagePath;  // by ImageSlot
    std::array<uint8_t, 4> ImageInUse{};   // by ImageSlot
    bw::ConfigWords ConfigWords;           // configuration words of every chip series

    StationPaths Paths;
};

// Reads the settings file of `paths` into `settings` (an enciphered file is
// deciphered in memory, so the plain settings never touch the disk), then
// runs the CleanLog step. Returns 1 when loaded, 0 when the file is missing,
// is no regular file, cannot be read or deciphered, or holds neither an
// enciphered container nor an INI text (the CleanLog step still runs); then
// `why`, when given, receives one sentence naming the file and the reason.
// A settings file that cannot be read is never taken for one with defaults.
int LoadUiSettings(const StationPaths& paths, UiSettings& settings, std::string* why = nullptr);

// Deletes the log file when KaLog.ini's section of the executable has CleanLog=1.
void CleanLog(const StationPaths& paths);

}  // namespace bw
