// Enciphered containers (settings, chip database, export components): the
// header records and their lengths come from the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/EncryptPC1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[] = "/tmp/bw-fuzz-cipher-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0)
        return 0;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (ok) {
        bw::C_EncryptNewPC1 cipher;
        std::string plain;
        cipher.DecryptToMemory(path, bw::kStationPassword, plain);
        bw::CipherContainerInfo info;
        cipher.ReadHeader(path, info);
    }
    ::unlink(path);
    return 0;
}
