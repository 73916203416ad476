#pragma once
// Path helpers. Paths are plain strings joined with '/'; texts shown to the
// operator keep the form the user gave.
#include <string>

namespace bw::platform {

// Full path of the running executable (/proc/self/exe). Empty when unknown.
std::string ExecutablePath();

// "dir/name.ext" -> "dir" (no trailing separator); "name" -> ".".
std::string FolderOf(const std::string& path);
// "dir/name.ext" -> "name.ext".
std::string FileNameOf(const std::string& path);
// "dir/name.ext" -> "name" (extension of the file name only).
std::string StemOf(const std::string& path);
// "dir/name.ext" -> ".ext"; empty when the file name has no extension.
std::string ExtensionOf(const std::string& path);
// Replace (or add) the extension of the file name: ("dir/a.exe", ".ini") -> "dir/a.ini".
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// Join a folder and a relative part with exactly one '/'.
std::string JoinPath(const std::string& folder, const std::string& part);

bool FileExists(const std::string& path);  // a regular file (or a link to one)
// True when the file can be opened for reading; otherwise the system's reason
// goes to *why (when given).
bool IsReadableFile(const std::string& path, std::string* why = nullptr);
bool DirectoryExists(const std::string& path);  // a folder
// Create a folder (and its parents). True when it exists afterwards.
bool MakeDirectories(const std::string& path);
// Remove a file; true when it is gone afterwards.
bool RemoveFile(const std::string& path);

}  // namespace bw::platform
