#pragma once
// Folders the program writes its own files into (the temporary folder, the
// store folder) and the files it creates there.
//
// A folder is accepted only when it is a folder (not a link to one), belongs
// to the running user and is not writable by group or others: then no one
// else can plant a file or a link in it. It is held open, and files are made
// relative to that descriptor, so a folder swapped after the check is never
// written into.
//
// A file is created under a fresh name (exclusive, never following a link,
// mode 0600) and renamed to its final name by Commit(). Whatever stood under
// the final name (a stale file, a planted link) is replaced, never written
// through. The descriptor stays with the object after Commit, so a run keeps
// reading and writing its own file even when another run later puts its file
// under the same name.
//
// Neither class throws; failures leave the object not ok() with the reason in
// error(). Objects are movable, not copyable, and used by one thread at a time.
#include <string>

namespace bw::platform {

// "Cannot use the folder <folder>: <reason>", the one wording of every refusal.
std::string FolderRefusalText(const std::string& folder, const std::string& reason);

class PrivateFolder {
public:
    PrivateFolder() = default;
    // Opens `path` (trailing '/' allowed) and checks it; with `create` a
    // missing folder is made first (mode 0700; its parent must exist).
    explicit PrivateFolder(const std::string& path, bool create = false);
    ~PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The folder as given, without trailing '/'.
    const std::string& path() const { return path_; }
    // The reason alone ("it belongs to another user") and the full refusal.
    const std::string& reason() const { return reason_; }
    std::string error() const { return FolderRefusalText(path_, reason_); }

private:
    int fd_ = -1;
    std::string path_;
    std::string reason_;
};

class PrivateFile {
public:
    // Creates a fresh file in `folder` that becomes `name` on Commit. With a
    // refused folder, error() is the folder's refusal.
    PrivateFile(const PrivateFolder& folder, const std::string& name);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Read/write descriptor of the file; owned by this object.
    int fd() const { return fd_; }
    // The final path (folder + name).
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    // Renames the file to its final name. False (with error()) when that
    // fails; the fresh file is then removed when the object dies.
    bool Commit();
    // Hands the descriptor to the caller. Commit still works afterwards;
    // without it the fresh name is removed when this object dies (the open
    // file then lives on unnamed).
    int Release();

private:
    int dirFd_ = -1;  // a duplicate of the folder's descriptor
    int fd_ = -1;
    std::string fresh_;  // the name the file was created under
    std::string name_;
    std::string path_;
    std::string error_;
    bool committed_ = false;
};

}  // namespace bw::platform
