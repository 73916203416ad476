/*
 * String helpers that split and join paths at the last '/', plus thin wrappers over stat, open,
 * unlink and std::filesystem that answer with a bool instead of an error.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace bw::platform {

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        // readlink neither terminates the text nor reports a cut; a result that fills the whole
        // buffer may have been cut, so the buffer doubles and the read repeats.
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::string FolderOf(const std::string& path) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos)
        return ".";
    // A file directly under the root, such as "/a", has the folder "/" rather than an empty
    // string.
    if (pos == 0)
        return "/";
    return path.substr(0, pos);
}

std::string FileNameOf(const std::string& path) {
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string StemOf(const std::string& path) {
    std::string name = FileNameOf(path);
    auto dot = name.find_last_of('.');
    // A leading dot marks a hidden name, not an extension: ".profile" is its own stem and has no
    // extension.
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) {
    std::string name = FileNameOf(path);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot);
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
    std::string folder;
    auto slash = path.find_last_of('/');
    // The folder keeps its trailing '/', and a path without one gives just stem plus extension:
    // ("a.txt", ".bak") -> "a.bak".
    if (slash != std::string::npos)
        folder = path.substr(0, slash + 1);
    return folder + StemOf(path) + extension;
}

std::string JoinPath(const std::string& folder, const std::string& part) {
    if (folder.empty())
        return part;
    if (part.empty())
        return folder;
    bool a = folder.back() == '/';
    bool b = part.front() == '/';
    // ("dir/", "/x") -> "dir/x", dropping one of the two slashes; ("dir", "x") -> "dir/x".
    if (a && b)
        return folder + part.substr(1);
    if (a || b)
        return folder + part;
    return folder + "/" + part;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as a file.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsReadableFile(const std::string& path, std::string* why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The error code is ignored and the answer comes from checking afterwards, so a folder that
    // already existed also gives true.
    return DirectoryExists(path);
}

bool RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0)
        return true;
    // A file that was already missing counts as removed.
    return errno == ENOENT;
}

}  // namespace bw::platform
