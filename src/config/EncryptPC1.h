#pragma once
// The file cipher of the station files (settings, chip database, export
// components): PC1 with a 128-bit key used as a byte stream cipher, and the
// "WENC" container around it.
//
// Error contract: every file operation returns one of the CipherResult codes
// and never throws; no operation leaves a half-written destination behind (it
// is written to a temporary name and renamed into place). Objects are not
// shared between threads; separate objects are independent.
#include <cstdint>
#include <string>
#include <vector>

namespace bw {

enum CipherResult : int {
    kCipherOk = 0,
    kCipherSourceOpenFailed = 1,   // source cannot be opened
    kCipherDestCreateFailed = 2,   // destination cannot be created
    kCipherTempCreateFailed = 3,   // temporary file cannot be created
    kCipherBadPassword = 4,        // password not accepted by the container
    kCipherEntryNotFound = 5,      // password list entry not found
    kCipherNotEncrypted = 6,       // not an enciphered file (or a damaged header)
};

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

    // Plain stream files without a container (the older form's body).
    int EncryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
    int DecryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
};

// The "WENC" container over the PC1 engine.
class C_EncryptNewPC1 : public C_EncryptPC1 {
public:
    // True when the file starts with "WENC" (or is an older-form ".wif" file).
    bool IsEncrypted(const std::string& path);
    int EncryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
    int DecryptFile(const std::string& source, const std::string& destination,
                    const std::string& password) override;
    // The passwords a container accepts (empty list: any password).
    int ListPasswords(const std::string& path, std::vector<std::string>& out);
    // Derived output name: the source with its extension replaced by ".wmd".
    static std::string OutputNameFor(const std::string& source);

private:
    C_EncryptPC1 older_;  // the engine of the older ".wif" form
};

}  // namespace bw
