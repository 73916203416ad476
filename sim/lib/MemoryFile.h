#pragma once
// One memory of a simulated device (a chip flash, an SPI flash, a firmware
// store), kept in a file of the bench folder so that separate processes see
// the same chip.
//
// Erased state and sparse files: every memory is NOR flash whose erased value
// is 0xFF, and the large SPI flashes are kept as sparse files (created with
// ftruncate, never written whole). A hole reads as 0x00, so the file holds the
// complement of every byte: a never-written region reads back as 0xFF, and an
// erase turns bytes back into zeros on disk (a whole-memory erase truncates
// the file to nothing and back, giving the disk space back).
//
// Program() behaves like NOR flash: programming can only clear bits (the new
// value is old AND data); only Erase/EraseAll set them again. Store() writes
// bytes exactly (used to load a memory from a file).
//
// Every operation returns false on failure with "<path>: <reason>" in
// *error; ranges beyond the memory's size are refused before any I/O. The
// object owns its file descriptor (closed by the destructor). One thread at a
// time; callers serialise processes with the bench lock.
#include <cstdint>
#include <string>

namespace bw::sim {

class MemoryFile {
public:
    MemoryFile() = default;
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;

    // Opens the file, creating it (sparse, all erased) when missing, and sets
    // its length to `size` when it differs (a grown memory reads 0xFF at its end).
    bool Open(const std::string& path, uint32_t size, std::string* error);
    // Creates the file anew: any earlier content is dropped, everything erased.
    bool Create(const std::string& path, uint32_t size, std::string* error);
    void Close();

    bool isOpen() const { return fd_ >= 0; }
    uint32_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // True when [offset, offset + length) lies within the memory.
    bool InRange(uint64_t offset, uint64_t length) const;

    bool Read(uint32_t offset, uint8_t* out, uint32_t length, std::string* error) const;
    bool Program(uint32_t offset, const uint8_t* data, uint32_t length, std::string* error);
    bool Store(uint32_t offset, const uint8_t* data, uint32_t length, std::string* error);
    bool Erase(uint32_t offset, uint32_t length, std::string* error);
    bool EraseAll(std::string* error);

private:
    bool Check(uint32_t offset, uint32_t length, std::string* error) const;
    bool Fail(std::string* error, const std::string& why) const;
    bool ReadRaw(uint64_t offset, uint8_t* out, size_t length, std::string* error) const;
    bool WriteRaw(uint64_t offset, const uint8_t* data, size_t length, std::string* error);

    int fd_ = -1;
    uint32_t size_ = 0;
    std::string path_;
};

}  // namespace bw::sim
