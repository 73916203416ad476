/*
 * Helpers for run records: the writer line text, a job name built from image paths, and zlib
 * CRC-32 sums of a buffer or a whole file.
 */
#include "workflows/RunWitness.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <vector>

#include "log/StrFormat.h"

namespace bw {

std::string WriterLineText(const WriterIdentity& writer) {
    const std::string firmware = writer.firmware.empty()
                                     ? std::string("firmware not told")
                                     : "firmware " + EscapeControls(writer.firmware);
    return StrFormat("Writer \"%s\" %s, %s", EscapeControls(writer.identifier).c_str(),
                     writer.kind.c_str(), firmware.c_str());
}

std::string JobOfFiles(const std::vector<std::string>& paths) {
    std::string job;
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        // {"/a/x.bin", "", "y.hex"} gives "x.bin + y.hex": empty paths are skipped and the
        // separator goes only between kept names.
        if (!job.empty())
            job += " + ";
        const size_t slash = path.find_last_of('/');
        job += slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return job;
}

uint32_t ImageCrc32(const uint8_t* data, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        // crc32 takes a uInt length, so a longer buffer is fed in pieces.
        const size_t piece = std::min<size_t>(length, UINT_MAX);
        crc = crc32(crc, data, static_cast<uInt>(piece));
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

bool FileCrc32(const std::string& path, uint64_t* size, uint32_t* crc) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> block(1 << 16);
    uLong value = crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The final short read at end of file still reports its bytes through gcount, so they are
        // summed.
        const auto got = static_cast<size_t>(in.gcount());
        value = crc32(value, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
        total += got;
    }
    // bad() tells a read error from the end of file that ended the loop; on error the outputs stay
    // unwritten.
    if (in.bad())
        return false;
    *size = total;
    *crc = static_cast<uint32_t>(value);
    return true;
}

}  // namespace bw
