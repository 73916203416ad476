/*
 * Turns result codes into text and provides the PC1 engine without a container. The buffer and
 * vector calls build a fresh Pc1Stream for each call, so every call starts from the beginning of
 * the password's keystream. Both file calls go through StreamFile, which opens the source, creates
 * the atomic destination, runs the whole source through one stream in blocks and commits only when
 * every block was written.
 */
#include "config/EncryptPC1.h"

#include "config/CipherFiles.h"
#include "config/Pc1Stream.h"

namespace bw {

// The cases follow the CipherResult list, so a new code needs its own case here; any other value
// falls through to "unknown result".
const char* CipherResultText(int code) {
    switch (code) {
        case kCipherOk:
            return "success";
        case kCipherSourceOpenFailed:
            return "the source cannot be opened or read";
        case kCipherDestCreateFailed:
            return "the destination cannot be created or written";
        case kCipherTempCreateFailed:
            return "a temporary file cannot be created";
        case kCipherBadPassword:
            return "the password is not accepted";
        case kCipherEntryNotFound:
            return "the password entry is not found";
        case kCipherNotEncrypted:
            return "not an enciphered file, or a damaged one";
        case kCipherTooLarge:
            return "the file or the password is too large for the enciphered form";
        default:
            return "unknown result";
    }
}

namespace {

// Chooses which of the two Pc1Stream calls StreamFile's block callback makes; the two file entry
// points differ only in this value.
enum class Direction { kEncrypt, kDecrypt };

// Streams `source` through one keystream into `destination`.
int StreamFile(const std::string& source, const std::string& destination,
               const std::string& password, Direction direction) {
    cipher_io::InputFile in;
    if (!in.Open(source))
        return kCipherSourceOpenFailed;
    cipher_io::AtomicOutputFile out(destination);
    if (!out.ok())
        return kCipherDestCreateFailed;
    // One stream object lives across every block PumpBlocks hands over, so the keystream continues
    // from one block to the next instead of restarting at each 64 KiB boundary.
    Pc1Stream stream(password);
    int result = cipher_io::PumpBlocks(in, out, in.size(), [&](uint8_t* data, size_t length) {
        if (direction == Direction::kEncrypt) {
            stream.Encrypt(data, length);
        } else {
            stream.Decrypt(data, length);
        }
    });
    if (result != kCipherOk)
        return result;
    // Commit comes last; every earlier return leaves `out` uncommitted, and its destructor then
    // removes the temporary file.
    return out.Commit() ? kCipherOk : kCipherDestCreateFailed;
}

}  // namespace

// The Pc1Stream is a temporary, so the key state lasts only for this buffer; enciphering two
// halves in two calls differs from enciphering the whole in one.
void C_EncryptPC1::EncryptBuffer(uint8_t* data, size_t length, const std::string& password) {
    Pc1Stream(password).Encrypt(data, length);
}

void C_EncryptPC1::DecryptBuffer(uint8_t* data, size_t length, const std::string& password) {
    Pc1Stream(password).Decrypt(data, length);
}

// `data` is taken by value, so the caller's vector is left as it was unless the caller moves it
// in; the transformed copy is returned.
std::vector<uint8_t> C_EncryptPC1::Encrypt(std::vector<uint8_t> data, const std::string& password) {
    EncryptBuffer(data.data(), data.size(), password);
    return data;
}

std::vector<uint8_t> C_EncryptPC1::Decrypt(std::vector<uint8_t> data, const std::string& password) {
    DecryptBuffer(data.data(), data.size(), password);
    return data;
}

int C_EncryptPC1::EncryptFile(const std::string& source, const std::string& destination,
                              const std::string& password) {
    return StreamFile(source, destination, password, Direction::kEncrypt);
}

int C_EncryptPC1::DecryptFile(const std::string& source, const std::string& destination,
                              const std::string& password) {
    return StreamFile(source, destination, password, Direction::kDecrypt);
}

}  // namespace bw
