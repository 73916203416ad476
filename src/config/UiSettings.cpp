/*
 * Loads the station's settings file into UiSettings. The file's bytes are read through one
 * descriptor with type and size checks, a container that starts with "WENC" is deciphered in
 * memory, the text must pass the INI line test, and the keys are then copied section by section
 * with their defaults. LoadUiSettings ties these steps together, logs a refusal and then runs
 * CleanLog, which deletes the log file when KaLog.ini asks for it, whether or not the settings
 * loaded.
 */
#include "config/UiSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/EncryptPC1.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

using platform::PrivateProfile;

struct Reader {
    const platform::ProfileDocument& doc;
    std::string Text(const char* section, const char* key, const char* def) const {
        return doc.GetString(section, key, def);
    }
    // Clamps the profile's 64-bit value into int; the lower bound is -0x7FFFFFFF, so -5000000000
    // becomes -2147483647.
    int Int(const char* section, const char* key, int def) const {
        long long v = doc.GetInt(section, key, def);
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF;
        if (v < -0x7FFFFFFF)
            v = -0x7FFFFFFF;
        return static_cast<int>(v);
    }
    // A flag is set only when its value is the number 1; any other value is 0.
    uint8_t Flag(const char* section, const char* key, int def) const {
        return Int(section, key, def) == 1 ? 1 : 0;
    }
};

// Every settings key is assigned here, so a key absent from the file takes the default given here
// instead of what `s` held before; the two vectors are cleared first for the same reason.
void ReadKeys(const platform::ProfileDocument& doc, UiSettings& s) {
    Reader r{doc};
    s.Version = r.Text("Main", "Version", "1.00.000");
    const char* ui = "DEFAULT_UI_SHOW";
    s.Erase = r.Flag(ui, "Erase", 1);
    s.EraseEnable = r.Flag(ui, "EraseEnable", 1);
    s.ProgramConfig = r.Flag(ui, "ProgramConfig", 1);
    s.Download = r.Flag(ui, "Download", 1);
    s.Verify = r.Flag(ui, "Verify", 1);
    s.Store = r.Flag(ui, "Store", 0);
    s.Check = r.Flag(ui, "Check", 0);
    s.UpdateFW = r.Flag(ui, "UpdateFW", 0);
    s.SPIFlashID = r.Flag(ui, "SPIFlashID", 0);
    s.FillSPIFlashInfo = r.Flag(ui, "FillSPIFlashInfo", 0);
    s.Mode = r.Int(ui, "Mode", 0);
    s.Upload = r.Flag(ui, "Upload", 0);
    s.DefaultChip = r.Text(ui, "DefaultChip", "");
    s.DefaultTabIndex = r.Int(ui, "DefaultTabIndex", 0);
    s.CompatibleMode = r.Flag(ui, "CompatibleMode", 0);
    s.TestMode = r.Flag(ui, "TestMode", 0);
    s.DetectBoardInfo = r.Flag(ui, "DetectBoardInfo", 0);
    s.DetectBoardLock = r.Flag(ui, "DetectBoardLock", 0);
    s.UIStyle = r.Int(ui, "UIStyle", 0);
    s.SupportWriter = r.Text(ui, "SupportWriter", "0");
    s.SupportedWriterModes.clear();
    // SupportWriter is searched for each digit 0, 1 and 2, so the list comes out in that order
    // without duplicates whatever the text: "2,0,2" gives {0, 2}.
    for (int mode = 0; mode <= 2; ++mode) {
        if (s.SupportWriter.find(static_cast<char>('0' + mode)) != std::string::npos)
            s.SupportedWriterModes.push_back(mode);
    }
    const char* menu = "DEFAULT_MENU_SHOW";
    s.Export = r.Flag(menu, "Export", 0);
    s.Import = r.Flag(menu, "Import", 0);
    s.ICPFirmwareCheck = r.Flag(menu, "ICPFirmwareCheck", 0);
    s.SkipDownloadCheck = r.Flag("ADVANCE", "SkipDownloadCheck", 0);
    const int stepPause = r.Int("ADVANCE", "StepPause", 1000);
    // A negative pause keeps 1000 ms, while zero and positive values are used as read: -1 gives
    // 1000, 0 gives 0.
    s.StepPauseMs = stepPause < 0 ? 1000u : static_cast<uint32_t>(stepPause);
    s.RecordsStore = r.Text("RECORDS", "Store", "");
    s.RecordsSeries = r.Text("RECORDS", "Series", "");
    s.RecordsSeriesStart = r.Text("RECORDS", "SeriesStart", "");
    for (size_t i = 0; i < s.Tools.size(); ++i) {
        std::string key = "Tool" + std::to_string(i);
        s.Tools[i] = r.Text("TOOL", key.c_str(), "");
    }
    s.SupportSeries.clear();
    // All hundred keys are probed; empty values are skipped, so a missing ChipSeries3 does not end
    // the list.
    for (int i = 0; i < 100; ++i) {
        std::string key = "ChipSeries" + std::to_string(i);
        std::string v = r.Text("SupportSeries", key.c_str(), "");
        if (!v.empty())
            s.SupportSeries.push_back(v);
    }
    s.StoreMiddleData = s.Store;
}

// A settings file is a few kilobytes; anything far beyond is not one.
constexpr off_t kMaxSettingsBytes = 16 * 1024 * 1024;

// Closes the descriptor on every return of ReadSettingsBytes, including the refusals after a
// successful open.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The bytes of the settings file, or false with the reason. Opened without
// blocking and checked on the open descriptor, so a folder, a pipe or a
// device in its place is refused instead of read (or waited on).
bool ReadSettingsBytes(const std::string& path, std::string& bytes, std::string& why) {
    const std::string shown = "The settings file \"" + EscapeControls(path) + "\"";
    // O_NONBLOCK keeps open from waiting on a pipe with no writer, O_CLOEXEC keeps the descriptor
    // out of child processes and O_NOCTTY keeps a terminal from becoming the controlling terminal.
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        // errno is saved at once, before building the message can change it.
        int error = errno;
        if (error == ENOENT)
            why = shown + " does not exist.";
        else
            why = shown + " cannot be opened: " + platform::SystemErrorText(error) + ".";
        return false;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        why = shown + " cannot be read: " + platform::LastSystemErrorText() + ".";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = shown + " is a folder.";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = shown + " is not a regular file.";
        return false;
    }
    // The size is checked here and again while reading, since the file can grow between fstat and
    // the reads.
    if (st.st_size > kMaxSettingsBytes) {
        why = shown + " is too large for a settings file.";
        return false;
    }
    bytes.clear();
    char block[8192];
    for (;;) {
        ssize_t got = ::read(file.fd, block, sizeof block);
        // A read interrupted by a signal is retried instead of reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = shown + " cannot be read: " + platform::LastSystemErrorText() + ".";
            return false;
        }
        if (got == 0)
            break;
        bytes.append(block, static_cast<size_t>(got));
        if (bytes.size() > static_cast<size_t>(kMaxSettingsBytes)) {
            why = shown + " is too large for a settings file.";
            return false;
        }
    }
    return true;
}

// The plain settings text of the file: its bytes, or the content of its
// enciphered container; false with the reason.
bool ReadSettingsText(const std::string& path, std::string& text, std::string& why) {
    std::string bytes;
    if (!ReadSettingsBytes(path, bytes, why))
        return false;
    const std::string shown = "The settings file \"" + EscapeControls(path) + "\"";
    C_EncryptNewPC1 cipher;
    // DecryptToMemory is given the path and the station password, not the bytes already read, and
    // writes the plain text straight into `text`.
    if (bytes.rfind("WENC", 0) == 0) {
        int code = cipher.DecryptToMemory(path, kStationPassword, text);
        if (code != kCipherOk) {
            why = shown + " cannot be deciphered: " + CipherResultText(code) + ".";
            return false;
        }
    } else {
        text = std::move(bytes);
    }
    // FirstForeignLine gives 0 when every line is INI text and otherwise the line number reported
    // in the message; deciphered text passes through the same test.
    if (size_t line = platform::ProfileDocument::FirstForeignLine(text)) {
        why = StrFormat("%s is neither an enciphered settings file nor an INI text (line %zu).",
                        shown.c_str(), line);
        return false;
    }
    return true;
}

}  // namespace

// Removes an existing log file only when KaLog.ini exists and the section named by the executable
// stem has CleanLog equal to 1.
void CleanLog(const StationPaths& paths) {
    if (!platform::FileExists(paths.logIni))
        return;
    if (PrivateProfile::GetInt(paths.exeStem, "CleanLog", 0, paths.logIni) != 1)
        return;
    if (platform::FileExists(paths.logFile))
        platform::RemoveFile(paths.logFile);
}

// Paths is set first in every case; on failure ReadKeys never runs, so every other field keeps its
// earlier value.
int LoadUiSettings(const StationPaths& paths, UiSettings& settings, std::string* why) {
    settings.Paths = paths;
    int result = 0;
    std::string text;
    std::string reason;
    if (ReadSettingsText(paths.settingsFile, text, reason)) {
        ReadKeys(platform::ProfileDocument::FromText(text), settings);
        result = 1;
    } else {
        GetLogger()->Log("%s: %s", kLogError, "LoadUiSettings", reason.c_str());
    }
    // CleanLog runs after a failed load too, and `why` is written either way, empty on success
    // because `reason` is set only on refusal.
    CleanLog(paths);
    if (why)
        *why = reason;
    return result;
}

}  // namespace bw
