#pragma once
// A private scratch folder for the targets whose parsers read files: made
// once per fuzzing process and removed with its files when the process ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bw::fuzz {

class ScratchFolder {
public:
    static ScratchFolder& Get() {
        static ScratchFolder folder;
        return folder;
    }
    const std::string& path() const { return path_; }
    // The path of the file `name` of the folder (removed at exit).
    std::string File(const std::string& name) {
        bool known = false;
        for (const std::string& n : names_)
            known = known || n == name;
        if (!known)
            names_.push_back(name);
        return path_ + "/" + name;
    }
    // Replaces the file `name` of the folder with `size` bytes of `data`;
    // returns its path (empty when it could not be written).
    std::string Write(const std::string& name, const uint8_t* data, size_t size) {
        std::string file = File(name);
        // A new file each time: ext4 flushes a truncated-and-rewritten file
        // to the disk when it is closed, which would make every run wait.
        ::unlink(file.c_str());
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f)
            return {};
        bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        ok = std::fclose(f) == 0 && ok;
        return ok ? file : std::string();
    }

private:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/bw-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr)
            std::abort();  // nowhere to work: no run would mean anything
        path_ = buf.data();
    }
    ~ScratchFolder() {
        for (const std::string& name : names_)
            ::unlink((path_ + "/" + name).c_str());
        ::rmdir(path_.c_str());
    }

    std::string path_;
    std::vector<std::string> names_;
};

}  // namespace bw::fuzz
