// The station settings file with every key it has, plain or enciphered as the
// station keeps it, and the CleanLog key of KaLog.ini. Input: one byte of
// choices, then the file's text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "config/EncryptPC1.h"
#include "config/UiSettings.h"

namespace {

using namespace bw;
using bw::fuzz::Require;

bool IsFlag(uint8_t v) {
    return v == 0 || v == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t choices = data[0];
    ++data;
    --size;
    fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();

    StationPaths paths;
    paths.exeFolder = folder.path();
    paths.exeName = "burnwright";
    paths.exeStem = "burnwright";
    paths.exePath = folder.path() + "/burnwright";
    paths.settingsFile = folder.File("burnwright.ini");
    paths.logFile = folder.File("burnwright.log");
    paths.logIni = folder.File("KaLog.ini");

    if (choices & 1) {
        // Enciphered with the station password, as the station stores it.
        std::string plain = folder.Write("plain.ini", data, size);
        C_EncryptNewPC1 cipher;
        ::unlink(paths.settingsFile.c_str());  // a rename onto a file would wait for the disk
        if (plain.empty() ||
            cipher.EncryptFile(plain, paths.settingsFile, kStationPassword) != kCipherOk)
            return 0;
    } else if (folder.Write("burnwright.ini", data, size).empty()) {
        return 0;
    }
    // The same text as KaLog.ini, so that its CleanLog key is read too.
    if (choices & 2) {
        folder.Write("KaLog.ini", data, size);
        folder.Write("burnwright.log", data, 0);
    } else {
        folder.Write("KaLog.ini", nullptr, 0);
    }

    UiSettings s;
    std::string why;
    const int loaded = LoadUiSettings(paths, s, &why);
    // A settings file is read or refused with its reason (junk that is no INI
    // text is refused, enciphered or not).
    Require(loaded == 1 || (loaded == 0 && !why.empty()));
    for (uint8_t flag :
         {s.Erase,  s.EraseEnable,    s.ProgramConfig,    s.Download,          s.Verify,
          s.Store,  s.Check,          s.UpdateFW,         s.SPIFlashID,        s.FillSPIFlashInfo,
          s.Upload, s.CompatibleMode, s.TestMode,         s.DetectBoardInfo,   s.DetectBoardLock,
          s.Export, s.Import,         s.ICPFirmwareCheck, s.SkipDownloadCheck, s.StoreMiddleData})
        Require(IsFlag(flag));
    Require(s.StoreMiddleData == s.Store);
    int previous = -1;
    for (int mode : s.SupportedWriterModes) {
        Require(mode > previous && mode <= 2);
        previous = mode;
    }
    Require(s.SupportSeries.size() <= 100);
    for (const std::string& series : s.SupportSeries)
        Require(!series.empty());
    return 0;
}
