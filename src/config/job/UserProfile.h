#pragma once
// What the station remembers for its user between runs: the recent files, the
// writer selection, the USB writer's device id and where related tools are
// installed. One INI file per user, $XDG_CONFIG_HOME/Korvane/BankWriter.ini
// (XDG_CONFIG_HOME when it is an absolute path, else ~/.config):
//
//   [Recent File]  FilePath_0 .. FilePath_9   oldest first
//   [WriterSelect] Default, WriterUI
//   [USB_Writer]   DeviceID
//   [<tool name>]  Install                    a related tool's program
//
// Related tools may also be installed for every user, in the same file under
// the folders of $XDG_CONFIG_DIRS (default /etc/xdg); the user's entry wins.
//
// Every change lands whole (a fresh file renamed over the old one), so a
// crash or a second process never leaves half a profile. A damaged profile
// (not a plain text file, or larger than any profile could grow) reads as
// empty; the first change sets it aside as "<name>.damaged" and starts anew.
// Not thread-safe for writes to the same file; reads are.
#include <array>
#include <string>
#include <vector>

namespace bw {

inline constexpr size_t kRecentFileCount = 10;

class UserProfile {
public:
    // The profile of the current user, and the system-wide ones (in order).
    static std::string DefaultPath();
    static std::vector<std::string> SystemPaths();

    explicit UserProfile(std::string path = DefaultPath()) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Values of the profile; `def` when missing or the profile is damaged.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const;
    long long GetInt(const std::string& section, const std::string& key, long long def) const;
    // Sets one value (creating the folder, private to the user, when missing).
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);

    // FilePath_0 to FilePath_9 in order, keeping each that is not empty and
    // names an existing file (so a file deleted since the last run is dropped).
    std::vector<std::string> LoadRecentFiles() const;
    // All ten values cleared, then the newest ten of `files` from FilePath_0 up.
    bool SaveRecentFiles(const std::vector<std::string>& files);

    // [WriterSelect] Default (0 = ask at every start) and WriterUI (default 1).
    int WriterSelectDefault() const;
    int StoredWriterUi() const;
    // Stores Default and, when it is 1, WriterUI.
    bool StoreWriterSelection(int defaultChoice, int writerUi);

    // [USB_Writer] DeviceID; empty when none was stored.
    std::string UsbWriterDeviceId() const;
    bool SetUsbWriterDeviceId(const std::string& id);

    // True when the file exists but cannot be a profile.
    bool Damaged() const;

private:
    // Creates the folder (private to the user) and sets a damaged file aside.
    bool PrepareForWrite();

    std::string path_;
};

// `path` becomes the newest entry of a recent-file list (oldest first): an
// equal entry moves to the end, and the oldest are dropped past ten.
std::vector<std::string> AddRecentFile(std::vector<std::string> files, const std::string& path);

// The writer UI at start: with one supported writer mode that one; with two
// or more the stored choice when Default is not 0, else none (ask the
// operator with the writer selection).
struct WriterUiChoice {
    bool ask = false;
    int writerUi = 1;
};
WriterUiChoice ChooseWriterUi(const std::vector<int>& supportedModes, const UserProfile& profile);

// A related tool offered in the Help menu.
struct RelatedTool {
    std::string name;     // the settings slot's text
    std::string program;  // the existing file its Install value names
    int command = 0;      // base command + the running count of tools found
};
// The tools of the settings' slots, in slot order: a slot with a name is
// offered when the section of that name has an Install value naming an
// existing file, in the user's profile first, then in the system-wide ones.
std::vector<RelatedTool> FindRelatedTools(const std::array<std::string, 20>& slots,
                                          const UserProfile& user,
                                          const std::vector<std::string>& systemProfiles,
                                          int baseCommand);

}  // namespace bw
