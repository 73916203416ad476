// The "WENC" container: the magic, a chain of 8-byte records enciphered under
// the header key (each record, name and password is a keystream of its own),
// then the content enciphered under the password.
#include <algorithm>
#include <cstring>
#include <vector>

#include "config/CipherFiles.h"
#include "config/CipherKeys.h"
#include "config/EncryptPC1.h"
#include "config/Pc1Stream.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"

namespace bw {

namespace {

constexpr char kMagic[4] = {'W', 'E', 'N', 'C'};
constexpr size_t kRecordSize = 8;
constexpr uint16_t kTagName = 256;
constexpr uint16_t kTagPlainLength = 257;
constexpr uint16_t kTagCount = 512;
constexpr uint16_t kTagPassword = 513;
constexpr uint16_t kMaskXor = 0x5995;
// A stored name longer than any file system allows is damage, not a name.
constexpr uint32_t kMaxNameLength = 4096;
constexpr uint64_t kMaxPlainLength = 0xFFFFFFFFu;
constexpr size_t kMaxPasswordLength = 0xFFFF;

// The masking of counts and entry lengths; applying it twice gives the value back.
uint16_t Mask(uint16_t value) {
    // Since ~ and ^ each undo themselves, Mask(Mask(v)) == v, so this single function serves both
    // HeaderWriter::MaskedWord and ReadMaskedWord.
    return static_cast<uint16_t>(~value ^ kMaskXor);
}

// Each call builds a new Pc1Stream from the header key text, so every span restarts the header
// keystream; HeaderDecrypt must be applied to exactly the same spans (one record, one name, one
// password) to undo it.
void HeaderEncrypt(uint8_t* data, size_t length) {
    Pc1Stream(cipher_keys::kHeaderKeyText).Encrypt(data, length);
}
void HeaderDecrypt(uint8_t* data, size_t length) {
    Pc1Stream(cipher_keys::kHeaderKeyText).Decrypt(data, length);
}

// Collects the whole header in memory, magic first and then each piece in call order, so
// EncryptFile can check sizes and build it before any destination exists.
class HeaderWriter {
public:
    HeaderWriter() { bytes_.insert(bytes_.end(), kMagic, kMagic + sizeof kMagic); }

    void Record(uint16_t tag, uint32_t value) {
        uint8_t record[kRecordSize];
        auto low = static_cast<uint16_t>(value);
        auto high = static_cast<uint16_t>(value >> 16);
        // The check word makes check + tag + low + high equal 0 mod 0x10000, which ParseHeader
        // tests. Example: tag 257 with value 10 gives a sum of 267 and a check of 65269; 267 +
        // 65269 = 65536. When the sum is already 0, 0x10000 truncates to 0.
        StoreLE16(record, static_cast<uint16_t>(0x10000u - ((tag + low + high) & 0xFFFFu)));
        StoreLE16(record + 2, tag);
        StoreLE16(record + 4, low);
        StoreLE16(record + 6, high);
        HeaderEncrypt(record, sizeof record);
        Append(record, sizeof record);
    }
    void MaskedWord(uint16_t value) {
        uint8_t word[2];
        StoreLE16(word, Mask(value));
        Append(word, sizeof word);
    }
    // No length is written here; the Record before it must carry the byte count that ParseHeader
    // reads back.
    void HiddenText(const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        HeaderEncrypt(bytes.data(), bytes.size());
        Append(bytes.data(), bytes.size());
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void Append(const uint8_t* data, size_t length) {
        bytes_.insert(bytes_.end(), data, data + length);
    }
    std::vector<uint8_t> bytes_;
};

// Reads `length` bytes enciphered under the header key; the caller has checked
// the length against what is left of the file.
bool ReadHidden(cipher_io::InputFile& in, uint32_t length, std::string& text) {
    std::vector<uint8_t> bytes(length);
    if (!in.Read(bytes.data(), bytes.size()))
        return false;
    HeaderDecrypt(bytes.data(), bytes.size());
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool ReadMaskedWord(cipher_io::InputFile& in, uint16_t& value) {
    uint8_t word[2];
    if (!in.Read(word, sizeof word))
        return false;
    // The stored word is masked, not enciphered, so reading it only applies Mask again.
    value = Mask(LoadLE16(word));
    return true;
}

// Reads the header up to and including the plain-length record and checks it
// against the rest of the file. Codes 0, 1 (read error), 6.
int ParseHeader(cipher_io::InputFile& in, CipherContainerInfo& info) {
    // The reset clears data from an earlier call; after a failure, `info` may still hold a name or
    // passwords read before that point.
    info = CipherContainerInfo{};
    uint8_t magic[sizeof kMagic];
    // A file too short for the magic opened fine but is no container, hence code 6 rather than 1.
    if (in.remaining() < sizeof magic)
        return kCipherNotEncrypted;
    if (!in.Read(magic, sizeof magic))
        return kCipherSourceOpenFailed;
    if (std::memcmp(magic, kMagic, sizeof magic) != 0)
        return kCipherNotEncrypted;

    bool sawCount = false;
    uint16_t count = 0;
    // The loop ends only at the plain-length record or on an error; a file that runs out of bytes
    // before that record gives code 6.
    for (;;) {
        uint8_t record[kRecordSize];
        if (in.remaining() < sizeof record)
            return kCipherNotEncrypted;
        if (!in.Read(record, sizeof record))
            return kCipherSourceOpenFailed;
        HeaderDecrypt(record, sizeof record);
        uint16_t check = LoadLE16(record);
        uint16_t tag = LoadLE16(record + 2);
        uint16_t low = LoadLE16(record + 4);
        uint16_t high = LoadLE16(record + 6);
        // A record that is damaged or was enciphered under another header key fails this sum and
        // makes the file count as not enciphered.
        if (((check + tag + low + high) & 0xFFFFu) != 0)
            return kCipherNotEncrypted;
        uint32_t value = (static_cast<uint32_t>(high) << 16) | low;

        switch (tag) {
            case kTagName:
                // Both bounds are checked before ReadHidden allocates, so a damaged length cannot
                // request more than 4096 bytes or more than the file still holds.
                if (value > kMaxNameLength || value > in.remaining())
                    return kCipherNotEncrypted;
                if (!ReadHidden(in, value, info.name))
                    return kCipherSourceOpenFailed;
                break;
            case kTagCount:
                // The value of a count record is the byte size of its masked word, so anything
                // other than 2 or a second count record is damage.
                if (sawCount || value != 2 || in.remaining() < 2)
                    return kCipherNotEncrypted;
                if (!ReadMaskedWord(in, count))
                    return kCipherSourceOpenFailed;
                sawCount = true;
                break;
            case kTagPassword: {
                // The value covers the 2-byte length word plus the password bytes, so it is at
                // least 2. Example: password "abc" is stored with value 5 and length word 3, which
                // passes the check below.
                if (value < 2 || value > in.remaining())
                    return kCipherNotEncrypted;
                uint16_t length = 0;
                if (!ReadMaskedWord(in, length))
                    return kCipherSourceOpenFailed;
                if (static_cast<uint32_t>(length) + 2 != value)
                    return kCipherNotEncrypted;
                std::string password;
                if (!ReadHidden(in, length, password))
                    return kCipherSourceOpenFailed;
                info.passwords.push_back(std::move(password));
                break;
            }
            case kTagPlainLength:
                // A list shorter than its count would otherwise turn into "any
                // password"; a body of another length would decipher into a
                // short or padded file.
                if (sawCount && info.passwords.size() != count)
                    return kCipherNotEncrypted;
                // Equality, not a lower bound: the body must fill exactly the rest of the file.
                if (in.remaining() != value)
                    return kCipherNotEncrypted;
                info.plainLength = value;
                // This equals the number of bytes consumed so far, so `in` stands exactly at the
                // first body byte.
                info.bodyOffset = in.size() - in.remaining();
                return kCipherOk;
            default:
                // An unknown tag is skipped by using its value as a byte count, within the bytes
                // left.
                if (value > in.remaining())
                    return kCipherNotEncrypted;
                if (!in.Skip(value))
                    return kCipherSourceOpenFailed;
                break;
        }
    }
}

}  // namespace

// Missing file, fewer than four bytes or a failed read all give false through short-circuiting; no
// record is checked.
bool C_EncryptNewPC1::IsEncrypted(const std::string& path) {
    cipher_io::InputFile in;
    uint8_t magic[sizeof kMagic];
    return in.Open(path) && in.remaining() >= sizeof magic && in.Read(magic, sizeof magic) &&
           std::memcmp(magic, kMagic, sizeof magic) == 0;
}

int C_EncryptNewPC1::EncryptFile(const std::string& source, const std::string& destination,
                                 const std::string& password) {
    cipher_io::InputFile in;
    if (!in.Open(source))
        return kCipherSourceOpenFailed;
    // Both limits are checked before the header is built and before a destination object exists,
    // so code 7 creates nothing; they also make the 32-bit and 16-bit casts below lossless.
    if (in.size() > kMaxPlainLength || password.size() > kMaxPasswordLength) {
        return kCipherTooLarge;
    }
    // Only the file name is stored, without the folder.
    std::string name = platform::FileNameOf(source);
    HeaderWriter header;
    header.Record(kTagName, static_cast<uint32_t>(name.size()));
    header.HiddenText(name);
    // The count is always 1: one password entry, so the container accepts exactly `password`. An
    // empty password is stored as a zero-length entry and then only the empty password is
    // accepted.
    header.Record(kTagCount, 2);
    header.MaskedWord(1);
    header.Record(kTagPassword, static_cast<uint32_t>(password.size() + 2));
    header.MaskedWord(static_cast<uint16_t>(password.size()));
    header.HiddenText(password);
    header.Record(kTagPlainLength, static_cast<uint32_t>(in.size()));

    // The destination appears only now, after the header is complete; PumpBlocks then enciphers
    // all in.size() bytes behind it.
    cipher_io::AtomicOutputFile out(destination);
    if (!out.ok())
        return kCipherDestCreateFailed;
    if (!out.Write(header.bytes().data(), header.bytes().size()))
        return kCipherDestCreateFailed;
    Pc1Stream stream(password);
    int result = cipher_io::PumpBlocks(
        in, out, in.size(), [&](uint8_t* data, size_t length) { stream.Encrypt(data, length); });
    if (result != kCipherOk)
        return result;
    // Any return before Commit leaves the temporary to be removed by the destructor.
    return out.Commit() ? kCipherOk : kCipherDestCreateFailed;
}

// Opens a container and checks that it accepts `password`; on 0 `in` stands
// at the body and `info` holds the header.
static int OpenAccepted(const std::string& source, const std::string& password,
                        cipher_io::InputFile& in, CipherContainerInfo& info) {
    if (!in.Open(source))
        return kCipherSourceOpenFailed;
    int result = ParseHeader(in, info);
    if (result != kCipherOk)
        return result;
    // The list is empty only when the header holds no password records; then every password is
    // accepted and the body is deciphered with whichever one is given.
    if (!info.passwords.empty() &&
        std::find(info.passwords.begin(), info.passwords.end(), password) == info.passwords.end()) {
        // This is returned before any output object is built, so a rejected password creates no
        // file.
        return kCipherBadPassword;
    }
    return kCipherOk;
}

int C_EncryptNewPC1::DecryptFile(const std::string& source, const std::string& destination,
                                 const std::string& password) {
    cipher_io::InputFile in;
    CipherContainerInfo info;
    int result = OpenAccepted(source, password, in, info);
    if (result != kCipherOk)
        return result;
    cipher_io::AtomicOutputFile out(destination);
    if (!out.ok())
        return kCipherDestCreateFailed;
    Pc1Stream stream(password);
    // The length is plainLength, which ParseHeader has made equal to the bytes left after the
    // header.
    result = cipher_io::PumpBlocks(in, out, info.plainLength, [&](uint8_t* data, size_t length) {
        stream.Decrypt(data, length);
    });
    if (result != kCipherOk)
        return result;
    return out.Commit() ? kCipherOk : kCipherDestCreateFailed;
}

int C_EncryptNewPC1::DecryptToMemory(const std::string& source, const std::string& password,
                                     std::string& out) {
    cipher_io::InputFile in;
    CipherContainerInfo info;
    int result = OpenAccepted(source, password, in, info);
    if (result != kCipherOk)
        return result;
    // ParseHeader has checked that the body is exactly plainLength bytes.
    std::string plain(info.plainLength, '\0');
    auto* data = reinterpret_cast<uint8_t*>(plain.data());
    // The whole body is read with one call, so memory for plainLength bytes (up to the 32-bit
    // limit) is needed at once.
    if (!in.Read(data, plain.size()))
        return kCipherSourceOpenFailed;
    Pc1Stream(password).Decrypt(data, plain.size());
    // `out` is replaced only here, so every failure above leaves the caller's string as it was.
    out = std::move(plain);
    return kCipherOk;
}

int C_EncryptNewPC1::ReadHeader(const std::string& path, CipherContainerInfo& info) {
    cipher_io::InputFile in;
    if (!in.Open(path))
        return kCipherSourceOpenFailed;
    return ParseHeader(in, info);
}

int C_EncryptNewPC1::ListPasswords(const std::string& path, std::vector<std::string>& out) {
    // It is cleared before reading, so on every non-zero code the caller gets an empty list.
    out.clear();
    CipherContainerInfo info;
    int result = ReadHeader(path, info);
    if (result == kCipherOk)
        out = std::move(info.passwords);
    return result;
}

// Static and pure string work: the file is not opened and need not exist.
std::string C_EncryptNewPC1::OutputNameFor(const std::string& source) {
    return platform::ReplaceExtension(source, ".wmd");
}

}  // namespace bw
