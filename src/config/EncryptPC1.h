#pragma once
// The file cipher of the station files (settings, chip database, export
// components): PC1 with a 128-bit key used as a byte stream cipher, and the
// "WENC" container around it.
//
// Error contract: every file operation returns one of the CipherResult codes
// and never throws; no operation leaves a half-written destination behind (it
// is written to a temporary name beside the destination and renamed into
// place, and an existing destination stays untouched on failure). Nothing is
// logged or printed: callers turn the code into text (CipherResultText).
// Objects are not shared between threads; separate objects are independent.
//
// The built-in key material lives in config/CipherKeys.h.
#include <cstdint>
#include <string>
#include <vector>

namespace bw {

enum CipherResult : int {
    kCipherOk = 0,
    kCipherSourceOpenFailed = 1,  // source cannot be opened (or read)
    kCipherDestCreateFailed = 2,  // destination cannot be created (or written)
    kCipherTempCreateFailed = 3,  // temporary file cannot be created
    kCipherBadPassword = 4,       // password not accepted by the container
    kCipherEntryNotFound = 5,     // password list entry not found
    kCipherNotEncrypted = 6,      // not an enciphered file (or a damaged header or body)
    kCipherTooLarge = 7,          // source of 4 GiB or more, or password of 64 KiB or more
};

// A short English text for a result code ("the source cannot be opened", ...);
// "unknown result" for a value outside the list.
const char* CipherResultText(int code);

// The fixed password of the settings file and the chip database.
inline constexpr const char* kStationPassword = "QZR40736";

class I_Encrypt {
public:
    virtual ~I_Encrypt() = default;
    virtual int EncryptFile(const std::string& source, const std::string& destination,
                            const std::string& password) = 0;
    virtual int DecryptFile(const std::string& source, const std::string& destination,
                            const std::string& password) = 0;
};

// The PC1 engine. Key set-up from a password (or the built-in default key text
// when the password is empty); the state is reset for every buffer or stream,
// so the same input always gives the same bytes.
class C_EncryptPC1 : public I_Encrypt {
public:
    // Encipher / decipher a buffer in place under `password`.
    void EncryptBuffer(uint8_t* data, size_t length, const std::string& password);
    void DecryptBuffer(uint8_t* data, size_t length, const std::string& password);
    std::vector<uint8_t> Encrypt(std::vector<uint8_t> data, const std::string& password);
    std::vector<uint8_t> Decrypt(std::vector<uint8_t> data, const std::string& password);

    // Plain stream files without a container: the whole file is one stream.
    // Codes 0, 1 (source missing or unreadable), 2 (destination cannot be
    // created or written). Source and destination may be the same file.
    int EncryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
    int DecryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
};

// What the header of a "WENC" container says.
struct CipherContainerInfo {
    std::string name;                    // the stored file name (no folder)
    std::vector<std::string> passwords;  // accepted passwords; empty: any password
    uint32_t plainLength = 0;            // length of the deciphered content
    uint64_t bodyOffset = 0;             // where the enciphered content starts
};

// The "WENC" container over the PC1 engine.
//
// A container is accepted only when every header record passes its check
// word, every length in it lies within the file, the list of passwords has as
// many entries as its count says, and the body is exactly as long as the plain
// length of the header: a truncated or extended body is reported as code 6
// rather than deciphered into a short or padded file.
//
// The older ".wif" form (no magic) is not read: such files are reported as not
// enciphered (code 6).
class C_EncryptNewPC1 : public C_EncryptPC1 {
public:
    // True when the file starts with "WENC" (the header is not validated; see
    // ReadHeader). False for a missing or unreadable file.
    bool IsEncrypted(const std::string& path);
    // Writes "WENC", the name, count, password and length records, then the
    // content enciphered under `password`; the container then accepts exactly
    // `password`. Codes 0, 1, 2, 7 (source or password too large).
    int EncryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
    // Codes 0, 1 (source missing or unreadable), 6 (not "WENC", damaged header,
    // body length differing from the header), 4 (password not in a non-empty
    // list; nothing is created), 2 (destination cannot be created or written).
    int DecryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
    // Deciphers a container into memory (the plain text never touches the
    // disk). Same checks and codes as DecryptFile, without code 2; `out` is
    // filled only on 0.
    int DecryptToMemory(const std::string& source, const std::string& password,
                        std::string& out);
    // The passwords a container accepts (empty list: any password). Codes 0,
    // 1, 6; `out` is cleared first and filled only on 0.
    int ListPasswords(const std::string& path, std::vector<std::string>& out);
    // The whole header with the same checks as DecryptFile. Codes 0, 1, 6.
    int ReadHeader(const std::string& path, CipherContainerInfo& info);
    // Derived output name: the source with its extension replaced by ".wmd".
    static std::string OutputNameFor(const std::string& source);
};

}  // namespace bw
