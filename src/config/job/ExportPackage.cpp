#include "config/job/ExportPackage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/ObjFile.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace bw {
namespace {

constexpr size_t kSizeField = 30;
constexpr size_t kOffsetField = 50;
constexpr size_t kChecksumField = 70;
constexpr size_t kCopyChunk = 64 * 1024;

// What each block's write failures call it.
constexpr const char* kWriteNames[kPackageBlockCount] = {"setting", "APROM data", "LDROM data",
                                                         "SPIFlash data", "DataFlash data"};

// An open file descriptor, closed on every path.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    bool Close() {
        if (fd_ < 0)
            return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

// A file written under a fresh name in a folder (created exclusively, so no
// link is followed and nothing else is overwritten) and renamed into place
// only when complete; removed when it never got there.
class FreshFile {
public:
    FreshFile(const std::string& folder, const std::string& name)
        : target_(platform::JoinPath(folder, name)),
          templ_(MakeTemplate(folder, name)),
          fd_(::mkstemp(templ_.data())) {
        if (fd_.ok())
            fresh_ = FreshName();
    }
    ~FreshFile() {
        if (!fresh_.empty())
            ::unlink(fresh_.c_str());
    }
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;

    bool ok() const { return fd_.ok(); }
    int fd() const { return fd_.get(); }
    // The fresh name while it is not in place.
    const std::string& path() const { return fresh_; }
    // Puts in place what another writer left under the fresh name (its own
    // file replaced ours there), with `mode`.
    bool CommitWrittenByName(mode_t mode) {
        fd_.Close();
        if (fresh_.empty() || ::chmod(fresh_.c_str(), mode) != 0 ||
            ::rename(fresh_.c_str(), target_.c_str()) != 0)
            return false;
        fresh_.clear();
        return true;
    }
    bool Commit(mode_t mode) {
        if (!fd_.ok() || ::fchmod(fd_.get(), mode) != 0 || !fd_.Close() ||
            ::rename(fresh_.c_str(), target_.c_str()) != 0)
            return false;
        fresh_.clear();
        return true;
    }

private:
    static std::vector<char> MakeTemplate(const std::string& folder, const std::string& name) {
        const std::string templ = platform::JoinPath(folder, "." + name + ".XXXXXX");
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        return buf;
    }
    std::string FreshName() const { return templ_.data(); }

    std::string target_;
    std::vector<char> templ_;  // the fresh name once mkstemp filled it in
    Fd fd_;
    std::string fresh_;
};

enum class IoOutcome { kOk, kFailed, kShort };

// Writes all of `bytes`: kFailed when the first write fails outright,
// kShort when only part of it could be written.
IoOutcome WriteAllBytes(int fd, const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done == 0 && n < 0 ? IoOutcome::kFailed : IoOutcome::kShort;
        done += static_cast<size_t>(n);
    }
    return IoOutcome::kOk;
}

// Reads `length` bytes at `offset`: kFailed on a read error, kShort at the
// end of the file.
IoOutcome ReadAt(int fd, uint8_t* bytes, size_t length, uint64_t offset) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return IoOutcome::kFailed;
        if (n == 0)
            return IoOutcome::kShort;
        done += static_cast<size_t>(n);
    }
    return IoOutcome::kOk;
}

// The whole file, or false when it cannot be opened and read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.resize(static_cast<size_t>(st.st_size));
    return ReadAt(fd.get(), out.data(), out.size(), 0) == IoOutcome::kOk;
}

PackageResult Failed(std::string text) {
    PackageResult r;
    r.text = std::move(text);
    return r;
}

PackageResult Stopped() {
    PackageResult r;
    r.stopped = true;
    return r;
}

bool StopAsked(const PackageStopTest& stop) {
    return stop && stop();
}

// The project file of the job as the setting block.
bool SaveSettingBlock(const Job& job, const std::string& storeFolder, std::vector<uint8_t>& block,
                      std::string& warning) {
    if (storeFolder.empty())
        return false;  // no private temporary folder
    // A fresh name, so that two exports at once never read each other's project.
    std::string templ = platform::JoinPath(storeFolder, "temp-XXXXXX.ini");
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    Fd fd(::mkstemps(buf.data(), 4));
    if (!fd.ok())
        return false;
    fd.Close();
    const std::string temp = buf.data();
    const ProjectResult saved = SaveProject(temp, job);
    warning = saved.warning;
    const bool read = saved.ok && ReadWholeFile(temp, block);
    platform::RemoveFile(temp);
    return read;
}

// The import folder, made private to the user when missing and refused when
// it is a link, someone else's or open to others; every file in it removed.
bool PrepareImportFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0022) != 0)
        return false;
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd.ok())
        return false;
    DIR* listing = ::fdopendir(::dup(dirFd.get()));
    if (!listing)
        return false;
    bool cleared = true;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat es {};
        if (::fstatat(dirFd.get(), entry->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(es.st_mode) && ::unlinkat(dirFd.get(), entry->d_name, 0) != 0)
            cleared = false;
    }
    ::closedir(listing);
    return cleared;
}

// Copies one block out of the package into its extracted file.
std::optional<std::string> ExtractBlock(int package, const ExportHeader& header, int block,
                                        const std::string& folder, const std::string& fileName,
                                        mode_t mode) {
    const char* name = PackageBlockName(block);
    FreshFile out(folder, fileName);
    if (!out.ok())
        return std::string("Can't create file.");
    std::vector<uint8_t> chunk(kCopyChunk);
    uint64_t done = 0;
    const uint64_t size = header.size[block];
    while (done < size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, size - done));
        const IoOutcome read = ReadAt(package, chunk.data(), n, header.offset[block] + done);
        if (read == IoOutcome::kFailed)
            return StrFormat("%s read fail.", name);
        if (read == IoOutcome::kShort)
            return StrFormat("%s read fail, size no match.", name);
        const IoOutcome written = WriteAllBytes(out.fd(), chunk.data(), n);
        if (written == IoOutcome::kFailed)
            return std::string("Write file fail.");
        if (written == IoOutcome::kShort)
            return std::string("Write file fail, size no match.");
        done += n;
    }
    // The checksum of what landed in the file, read back from it.
    uint32_t sum = 0;
    for (uint64_t at = 0; at < size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, size - at));
        if (ReadAt(out.fd(), chunk.data(), n, at) != IoOutcome::kOk)
            return std::string("Write file fail, size no match.");
        sum = PackageChecksum({chunk.data(), n}, sum);
        at += n;
    }
    if (!out.Commit(mode))
        return std::string("Can't create file.");
    if (sum != header.checksum[block])
        return StrFormat("%s checksum is no match.", name);
    return std::nullopt;
}

}  // namespace

const char* PackageBlockName(int block) {
    static constexpr const char* kNames[kPackageBlockCount] = {"Setting", "APROM", "LDROM",
                                                               "SPIFlash", "DataFlash"};
    return block >= 0 && block < kPackageBlockCount ? kNames[block] : "";
}

std::string ExtractedImageName(int block, bool objectFile) {
    std::string name = PackageBlockFile(block);
    if (objectFile && block != kBlockSetting)
        name.replace(name.size() - 4, 4, ".obj");
    return name;
}

const char* PackageBlockFile(int block) {
    static constexpr const char* kFiles[kPackageBlockCount] = {"TempSetting.ini", "TempAPROM.bin",
                                                               "TempLDROM.bin", "TempSPIFlash.bin",
                                                               "TempDataFlash.bin"};
    return block >= 0 && block < kPackageBlockCount ? kFiles[block] : "";
}

std::string ExportHeader::SignatureText() const {
    const auto* text = reinterpret_cast<const char*>(signature.data());
    return std::string(text, strnlen(text, signature.size()));
}

std::array<uint8_t, kExportHeaderLength> ExportHeader::Build() const {
    std::array<uint8_t, kExportHeaderLength> bytes{};
    std::copy(signature.begin(), signature.end(), bytes.begin());
    for (int b = 0; b < kPackageBlockCount; ++b) {
        StoreLE32(&bytes[kSizeField + 4 * b], size[b]);
        StoreLE32(&bytes[kOffsetField + 4 * b], offset[b]);
        StoreLE32(&bytes[kChecksumField + 4 * b], checksum[b]);
    }
    return bytes;
}

ExportHeader ExportHeader::Parse(std::span<const uint8_t, kExportHeaderLength> bytes) {
    ExportHeader h;
    std::copy_n(bytes.begin(), kExportSignatureLength, h.signature.begin());
    for (int b = 0; b < kPackageBlockCount; ++b) {
        h.size[b] = LoadLE32(&bytes[kSizeField + 4 * b]);
        h.offset[b] = LoadLE32(&bytes[kOffsetField + 4 * b]);
        h.checksum[b] = LoadLE32(&bytes[kChecksumField + 4 * b]);
    }
    return h;
}

uint32_t PackageChecksum(std::span<const uint8_t> bytes, uint32_t sum) {
    for (uint8_t b : bytes)
        sum = (sum + b) & 0xFFFF;
    return sum;
}

std::optional<std::string> CheckPackageHeader(const ExportHeader& header, uint64_t fileLength) {
    if (header.SignatureText() != kExportSignature)
        return std::string("Signature is no match!!!");
    uint64_t expected = kExportHeaderLength;
    for (int b = 0; b < kPackageBlockCount; ++b) {
        if (header.offset[b] != expected)
            return StrFormat("%s offset is no match.", PackageBlockName(b));
        expected += header.size[b];
    }
    for (int b = 0; b < kPackageBlockCount; ++b) {
        if (header.size[b] != 0 && uint64_t(header.offset[b]) + header.size[b] > fileLength)
            return StrFormat("%s read fail, size no match.", PackageBlockName(b));
    }
    return std::nullopt;
}

PackageResult ExportAll(const std::string& path, const Job& job, const std::string& storeFolder,
                        const PackageStopTest& stop) {
    ExportHeader header;
    std::memcpy(header.signature.data(), kExportSignature, std::strlen(kExportSignature));

    std::array<std::vector<uint8_t>, kPackageBlockCount> blocks;
    std::string warning;
    if (!SaveSettingBlock(job, storeFolder, blocks[kBlockSetting], warning))
        return Failed("Can't open temp setting file");
    for (int slot = kSlotFlash; slot <= kSlotDataFlash; ++slot) {
        const JobImage& image = job.images[slot];
        if (!image.enabled)
            continue;
        const char* name = PackageBlockName(slot + 1);
        const std::string file = image.current();
        if (file.empty() || !platform::FileExists(file))
            return Failed(StrFormat("%s File is not exist.", name));
        if (!ReadWholeFile(file, blocks[slot + 1]))
            return Failed(StrFormat("Can't open %s file", name));
        if (StopAsked(stop))
            return Stopped();
    }
    uint64_t offset = kExportHeaderLength;
    for (int b = 0; b < kPackageBlockCount; ++b) {
        // Offsets are 32-bit: a package that cannot describe itself is refused.
        if (offset + blocks[b].size() > 0xFFFFFFFFull)
            return Failed(StrFormat("%s File is too large.", PackageBlockName(b)));
        header.size[b] = static_cast<uint32_t>(blocks[b].size());
        header.checksum[b] = PackageChecksum(blocks[b]);
        header.offset[b] = static_cast<uint32_t>(offset);
        offset += blocks[b].size();
    }

    FreshFile out(platform::FolderOf(path), platform::FileNameOf(path));
    if (!out.ok())
        return Failed("Can't create export file");
    const auto headerBytes = header.Build();
    switch (WriteAllBytes(out.fd(), headerBytes.data(), headerBytes.size())) {
        case IoOutcome::kFailed:
            return Failed("Write sExportInfo fail.");
        case IoOutcome::kShort:
            return Failed("Write sExportInfo fail, size no match.");
        case IoOutcome::kOk:
            break;
    }
    for (int b = 0; b < kPackageBlockCount; ++b) {
        if (blocks[b].empty())
            continue;
        switch (WriteAllBytes(out.fd(), blocks[b].data(), blocks[b].size())) {
            case IoOutcome::kFailed:
                return Failed(StrFormat("Write %s fail.", kWriteNames[b]));
            case IoOutcome::kShort:
                return Failed(StrFormat("Write %s fail, size no match.", kWriteNames[b]));
            case IoOutcome::kOk:
                break;
        }
    }
    // The last moment a stop keeps the old package: the fresh one is removed.
    if (StopAsked(stop))
        return Stopped();
    if (!out.Commit(0644))
        return Failed("Can't create export file");
    PackageResult done;
    done.ok = true;
    done.text = kExportSuccessText;
    done.warning = warning;
    return done;
}

namespace {

// Where the blocks of a package are extracted (`extractFolder`, which must
// exist and be empty or emptied), under which folder the project file names
// the images (`namedFolder`: where they will be read from), and the mode of
// the extracted files.
struct ImportPlace {
    std::string extractFolder;
    std::string namedFolder;
    mode_t mode = 0600;
};

ImportResult ImportInto(const std::string& path, const ImportPlace& place,
                        const ChipConfigList& chips, Job& job, const PackageStopTest& stop) {
    ImportResult result;
    auto fail = [&](std::string text) {
        result.text = std::move(text);
        return result;
    };
    auto stopped = [&] {
        result.stopped = true;
        return result;
    };
    // Not blocking on a named pipe: only a regular file is a package.
    Fd package(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!package.ok() || ::fstat(package.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("Can't open import file.");
    std::array<uint8_t, kExportHeaderLength> headerBytes{};
    switch (ReadAt(package.get(), headerBytes.data(), headerBytes.size(), 0)) {
        case IoOutcome::kFailed:
            return fail("sExportInfo Read Fail!!!");
        case IoOutcome::kShort:
            return fail("sExportInfo Read Fail, size no match!!!");
        case IoOutcome::kOk:
            break;
    }
    const ExportHeader header = ExportHeader::Parse(headerBytes);
    if (auto refused = CheckPackageHeader(header, static_cast<uint64_t>(st.st_size)))
        return fail(*refused);

    const std::string settingFile =
        platform::JoinPath(place.extractFolder, PackageBlockFile(kBlockSetting));
    std::array<std::string, 4> extracted;
    for (int b = 0; b < kPackageBlockCount; ++b) {
        if (header.size[b] == 0)
            continue;
        if (StopAsked(stop))
            return stopped();
        // An object file keeps ".obj" in its name: the writers read a file
        // named otherwise as a raw image, and would program its header too.
        std::array<uint8_t, kObjHeaderLength> head{};
        ObjHeader objHeader;
        const bool objectFile =
            b != kBlockSetting && header.size[b] >= kObjMinimumFileLength &&
            ReadAt(package.get(), head.data(), head.size(), header.offset[b]) == IoOutcome::kOk &&
            ParseObjectHeader(head, objHeader);
        const std::string fileName = ExtractedImageName(b, objectFile);
        if (auto failed =
                ExtractBlock(package.get(), header, b, place.extractFolder, fileName, place.mode))
            return fail(*failed);
        if (b == kBlockSetting)
            continue;
        const int slot = b - 1;
        extracted[slot] = platform::JoinPath(place.namedFolder, fileName);
        if (!platform::PrivateProfile::WriteString(ProjectSectionOf(static_cast<ImageSlot>(slot)),
                                                   "FILE9", extracted[slot], settingFile))
            return fail("Write file fail.");
    }
    package.Close();
    if (StopAsked(stop))
        return stopped();

    Job loaded = job;
    const ProjectResult project = LoadProject(settingFile, chips, loaded);
    if (!project.ok)
        return fail(project.text);
    // The package's own image is the one the job uses, whatever the list
    // named before it on the station that exported it.
    for (int slot = kSlotFlash; slot <= kSlotDataFlash; ++slot) {
        if (extracted[slot].empty())
            continue;
        auto& files = loaded.images[slot].files;
        std::erase(files, extracted[slot]);
        files.insert(files.begin(), extracted[slot]);
        if (files.size() > kJobFileListLength)
            files.resize(kJobFileListLength);
    }
    job = std::move(loaded);
    result.ok = true;
    result.text = kImportSuccessText;
    result.warning = project.warning;
    result.projectFile = platform::JoinPath(place.namedFolder, PackageBlockFile(kBlockSetting));
    return result;
}

// Removes the files an import puts into a folder, then the folder; false
// when something else is left in it (it then stays).
bool RemoveImportedFolder(const std::string& folder) {
    for (int b = 0; b < kPackageBlockCount; ++b)
        for (bool objectFile : {false, true})
            ::unlink(platform::JoinPath(folder, ExtractedImageName(b, objectFile)).c_str());
    return ::rmdir(folder.c_str()) == 0;
}

// A folder made afresh beside `target` (mode 0700 until it is put in place),
// removed with what an import put into it unless Release()d.
class FreshFolder {
public:
    explicit FreshFolder(const std::string& target) {
        std::string templ = platform::JoinPath(platform::FolderOf(target),
                                               "." + platform::FileNameOf(target) + ".XXXXXX");
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            path_ = buf.data();
    }
    ~FreshFolder() {
        if (!path_.empty())
            RemoveImportedFolder(path_);
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    void Release() { path_.clear(); }

private:
    std::string path_;
};

// Puts the folder `fresh` in the place of `target`, which may exist: both at
// once where the file system can swap two names, else the old one is moved
// aside first. The old folder ends up at `fresh`'s name (or none). False when
// nothing changed.
bool ReplaceFolder(const std::string& fresh, const std::string& target, std::string& old) {
    old.clear();
    if (::rename(fresh.c_str(), target.c_str()) == 0)
        return true;  // there was no folder yet (or an empty one)
    if (errno != EEXIST && errno != ENOTEMPTY)
        return false;
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        old = fresh;
        return true;
    }
    std::vector<char> aside(target.begin(), target.end());
    const std::string suffix = ".old.XXXXXX";
    aside.insert(aside.end(), suffix.begin(), suffix.end());
    aside.push_back('\0');
    if (!::mkdtemp(aside.data()) || ::rename(target.c_str(), aside.data()) != 0)
        return false;
    if (::rename(fresh.c_str(), target.c_str()) != 0) {
        ::rename(aside.data(), target.c_str());  // put the old one back
        return false;
    }
    old = aside.data();
    return true;
}

}  // namespace

ImportResult ImportAll(const std::string& path, const std::string& importFolder,
                       const ChipConfigList& chips, Job& job, const PackageStopTest& stop) {
    if (!PrepareImportFolder(importFolder)) {
        ImportResult result;
        result.text = StrFormat("Can't create import folder %s.", importFolder.c_str());
        return result;
    }
    return ImportInto(path, {importFolder, importFolder, 0600}, chips, job, stop);
}

std::string JobImagesFolder(const std::string& projectFile) {
    return projectFile + ".images";
}

ImportResult ImportJob(const std::string& path, const std::string& projectFile,
                       const ChipConfigList& chips, Job& job, const PackageStopTest& stop) {
    // The project file names its images by absolute paths, so that the job
    // runs from any working folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(projectFile, ec);
    const std::string target =
        JobImagesFolder(ec ? projectFile : absolute.lexically_normal().string());
    ImportResult result;
    if (target.find_first_of("\r\n") != std::string::npos) {
        // A project file is INI text: it cannot name a folder like that.
        result.text =
            "The name of the project file holds a line break, so it cannot name the "
            "folder of its images.";
        return result;
    }
    FreshFolder fresh(target);
    if (!fresh.ok()) {
        result.text =
            StrFormat("Can't create the folder %s: %s", target.c_str(), std::strerror(errno));
        return result;
    }
    Job loaded = job;
    result = ImportInto(path, {fresh.path(), target, 0644}, chips, loaded, stop);
    if (!result.ok)
        return result;
    // The project file under a fresh name beside its place, put there last.
    FreshFile project(platform::FolderOf(projectFile), platform::FileNameOf(projectFile));
    if (!project.ok()) {
        result.ok = false;
        result.text = StrFormat("Can't write the project file %s.", projectFile.c_str());
        return result;
    }
    const ProjectResult saved = SaveProject(project.path(), loaded);
    if (!saved.ok) {
        result.ok = false;
        result.text = saved.text;
        return result;
    }
    if (!saved.warning.empty())
        result.warning = saved.warning;
    if (StopAsked(stop)) {
        result.ok = false;
        result.stopped = true;
        return result;
    }
    ::chmod(fresh.path().c_str(), 0755);
    std::string old;
    if (!ReplaceFolder(fresh.path(), target, old)) {
        result.ok = false;
        result.text = StrFormat("Can't put the images in place at %s: %s", target.c_str(),
                                std::strerror(errno));
        return result;
    }
    fresh.Release();
    if (!project.CommitWrittenByName(0644)) {
        // The project file stays as it was: so do its images.
        result.ok = false;
        result.text = StrFormat("Can't write the project file %s.", projectFile.c_str());
        std::string displaced;
        if (old.empty())
            RemoveImportedFolder(target);
        else if (ReplaceFolder(old, target, displaced) && !displaced.empty())
            RemoveImportedFolder(displaced);
        return result;
    }
    if (!old.empty() && !RemoveImportedFolder(old))
        result.warning =
            StrFormat("The earlier images are kept in %s: it holds other files.", old.c_str());
    job = std::move(loaded);
    result.projectFile = projectFile;
    return result;
}

}  // namespace bw
