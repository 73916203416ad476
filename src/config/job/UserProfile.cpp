/*
 * Keeps the user's profile, one INI file. Every read goes through ReadProfile, which parses the
 * file anew on each call and treats a damaged file as empty text. Every write first runs
 * PrepareForWrite, which creates the folder under a 077 umask and renames a damaged file to
 * "<path>.damaged"; the value is then written through PrivateProfile. SaveRecentFiles instead
 * rebuilds the whole recent list in one Rewrite. AddRecentFile, ChooseWriterUi and
 * FindRelatedTools build their results on these reads.
 */
#include "config/job/UserProfile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace bw {
namespace {

using platform::PrivateProfile;
using platform::ProfileDocument;

constexpr const char* kProfileFolder = "Korvane";
constexpr const char* kProfileName = "BankWriter.ini";
constexpr const char* kRecentSection = "Recent File";
constexpr const char* kWriterSection = "WriterSelect";
constexpr const char* kUsbWriterSection = "USB_Writer";
// Far above anything the profile holds (ten paths and a few numbers).
constexpr off_t kMaximumProfileLength = 1 << 20;

// HOME is used only when it is an absolute path; otherwise the password entry of the real user id
// is used, and an empty string is returned when neither is available.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// RecentKey(3) gives "FilePath_3".
std::string RecentKey(size_t i) {
    return StrFormat("FilePath_%zu", i);
}

// The profile's text, or nothing when it is missing or damaged.
ProfileDocument ReadProfile(const std::string& path) {
    // A second object on the same path is made only to run the Damaged check.
    UserProfile probe(path);
    if (probe.Damaged())
        return ProfileDocument::FromText("");
    return ProfileDocument::FromFile(path);
}

}  // namespace

// A relative or empty XDG_CONFIG_HOME is ignored in favour of the home folder's .config.
std::string UserProfile::DefaultPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        base = xdg;
    else
        base = platform::JoinPath(HomeFolder(), ".config");
    return platform::JoinPath(platform::JoinPath(base, kProfileFolder), kProfileName);
}

// A set but empty XDG_CONFIG_DIRS also falls back to /etc/xdg. Entries are split on ':' and kept
// in order, and empty or relative ones are dropped: "/a::rel:/b" gives profiles under /a and /b
// only.
std::vector<std::string> UserProfile::SystemPaths() {
    std::string dirs = "/etc/xdg";
    if (const char* env = std::getenv("XDG_CONFIG_DIRS"); env && *env)
        dirs = env;
    std::vector<std::string> paths;
    std::stringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        if (!dir.empty() && dir.front() == '/')
            paths.push_back(
                platform::JoinPath(platform::JoinPath(dir, kProfileFolder), kProfileName));
    }
    return paths;
}

// A missing file is not damaged. A file is damaged when it is not a regular file, is larger than 1
// MiB, cannot be opened, or contains a NUL byte; checking for NUL reads the whole file.
bool UserProfile::Damaged() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return false;  // missing: simply empty
    if (!S_ISREG(st.st_mode) || st.st_size > kMaximumProfileLength)
        return true;
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return true;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find('\0') != std::string::npos;
}

std::string UserProfile::GetString(const std::string& section, const std::string& key,
                                   const std::string& def) const {
    return ReadProfile(path_).GetString(section, key, def);
}

long long UserProfile::GetInt(const std::string& section, const std::string& key,
                              long long def) const {
    return ReadProfile(path_).GetInt(section, key, def);
}

bool UserProfile::PrepareForWrite() {
    const std::string folder = platform::FolderOf(path_);
    if (!platform::DirectoryExists(folder)) {
        // The 077 mask makes every folder created here owner-only, and the old mask is restored
        // right after.
        const mode_t old = ::umask(077);
        const bool made = platform::MakeDirectories(folder);
        ::umask(old);
        if (!made)
            return false;
    }
    // Writing proceeds only when the file is not damaged or was moved aside. If the rename fails,
    // the write is refused and the damaged file stays in place.
    return !Damaged() || std::rename(path_.c_str(), (path_ + ".damaged").c_str()) == 0;
}

bool UserProfile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    return PrepareForWrite() && PrivateProfile::WriteString(section, key, value, path_);
}

std::vector<std::string> UserProfile::LoadRecentFiles() const {
    const ProfileDocument doc = ReadProfile(path_);
    std::vector<std::string> files;
    // Every key is checked, so a blank or stale entry does not end the scan and later entries move
    // up.
    for (size_t i = 0; i < kRecentFileCount; ++i) {
        std::string file = doc.GetString(kRecentSection, RecentKey(i), "");
        if (!file.empty() && platform::FileExists(file))
            files.push_back(std::move(file));
    }
    return files;
}

bool UserProfile::SaveRecentFiles(const std::vector<std::string>& files) {
    if (!PrepareForWrite())
        return false;
    // With 12 files, skip is 2, so files[2] to files[11] become FilePath_0 to FilePath_9. Clearing
    // all ten keys first means a shorter list leaves none of the old entries behind.
    const size_t skip = files.size() > kRecentFileCount ? files.size() - kRecentFileCount : 0;
    return PrivateProfile::Rewrite(path_, true, [&](const std::string& fresh) {
        for (size_t i = 0; i < kRecentFileCount; ++i)
            if (!PrivateProfile::WriteString(kRecentSection, RecentKey(i), "", fresh))
                return false;
        for (size_t i = skip; i < files.size(); ++i)
            if (!PrivateProfile::WriteString(kRecentSection, RecentKey(i - skip), files[i], fresh))
                return false;
        return true;
    });
}

int UserProfile::WriterSelectDefault() const {
    return static_cast<int>(GetInt(kWriterSection, "Default", 0));
}

int UserProfile::StoredWriterUi() const {
    return static_cast<int>(GetInt(kWriterSection, "WriterUI", 1));
}

bool UserProfile::StoreWriterSelection(int defaultChoice, int writerUi) {
    if (!WriteString(kWriterSection, "Default", std::to_string(defaultChoice)))
        return false;
    // WriterUI is written only when defaultChoice is 1; any other choice leaves the stored
    // WriterUI unchanged.
    return defaultChoice != 1 || WriteString(kWriterSection, "WriterUI", std::to_string(writerUi));
}

std::string UserProfile::UsbWriterDeviceId() const {
    return GetString(kUsbWriterSection, "DeviceID", "");
}

bool UserProfile::SetUsbWriterDeviceId(const std::string& id) {
    return WriteString(kUsbWriterSection, "DeviceID", id);
}

// Every equal entry is removed before appending, so {a, b, c} plus a gives {b, c, a}. With eleven
// entries the oldest one is dropped from the front.
std::vector<std::string> AddRecentFile(std::vector<std::string> files, const std::string& path) {
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    files.push_back(path);
    if (files.size() > kRecentFileCount)
        files.erase(files.begin(), files.end() - kRecentFileCount);
    return files;
}

// An empty mode list has a size other than 1, so it falls through to the profile. Any nonzero
// Default, not just 1, uses the stored WriterUI, which is 1 when missing.
WriterUiChoice ChooseWriterUi(const std::vector<int>& supportedModes, const UserProfile& profile) {
    if (supportedModes.size() == 1)
        return {false, supportedModes.front()};
    if (profile.WriterSelectDefault() == 0)
        return {true, 1};
    return {false, profile.StoredWriterUi()};
}

// Each non-empty slot text is used as a section name. The user's profile is searched first, then
// each system profile in order until one gives a value. Commands count only the tools found: hits
// in slots 0 and 5 get baseCommand and baseCommand + 1.
std::vector<RelatedTool> FindRelatedTools(const std::array<std::string, 20>& slots,
                                          const UserProfile& user,
                                          const std::vector<std::string>& systemProfiles,
                                          int baseCommand) {
    std::vector<RelatedTool> tools;
    for (const std::string& name : slots) {
        if (name.empty())
            continue;
        std::string program = user.GetString(name, "Install", "");
        for (size_t i = 0; program.empty() && i < systemProfiles.size(); ++i)
            program = UserProfile(systemProfiles[i]).GetString(name, "Install", "");
        if (program.empty() || !platform::FileExists(program))
            continue;
        const int command = baseCommand + static_cast<int>(tools.size());
        tools.push_back({name, program, command});
    }
    return tools;
}

}  // namespace bw
