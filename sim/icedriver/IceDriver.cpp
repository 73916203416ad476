// The ICE library stand-in. Implements I_YIce and I_YIce_ICP over the bench's
// ICE dongle (sim/lib/IceDongle.h): the bench comes from BURNWRIGHT_SIM; with
// no bench, or a bench without an ICE dongle, every dongle operation fails
// and GetFirmwareVersion reports no dongle. The file services (LoadPureData,
// LoadObjFile) need no dongle: a ".obj" file gives the image it carries and
// its configuration word, any other file its raw bytes.
//
// Chip operations need a connection (Connect); each is one request of the
// dongle. Results: 0 success, -1 failure (GetFirmwareVersion: 0 or 1). The
// objects are not thread-safe; the product serialises its calls.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/ObjFile.h"
#include "lib/IceDongle.h"
#include "platform/ByteOrder.h"
#include "writers/ice/YIce.h"

namespace bw::sim {
namespace {

// All interface methods answer kOk or kFail, except GetFirmwareVersion, which answers 0 when a
// dongle is found and 1 when not.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = -1;
// Address of the chip's configuration word: WriteFlash and ReadFlash refuse any start address at
// or above it, and ReadConfig and WriteConfig move exactly four bytes there.
constexpr uint32_t kConfigAddress = 0x200000;
// The register write that switches the chip's LDO33 output on.
constexpr uint32_t kLdoAddress = 0x10000000;
// Data files larger than this are refused instead of filling memory.
constexpr uint64_t kMaxDataFile = 64ull * 1024 * 1024;

bool EndsWithObj(const std::string& file) {
    // Compares a lower-cased copy, so "FW.OBJ" matches too; a name shorter than four characters
    // never matches.
    std::string lower = file;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".obj") == 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    // Opening at the end makes tellg give the file size. A failed tellg or a size above
    // kMaxDataFile is refused before anything is allocated. An empty file succeeds with an empty
    // vector and no read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxDataFile)
        return false;
    out.resize(static_cast<size_t>(size));
    // The read starts from the beginning again, because ate left the position at the end.
    in.seekg(0);
    return out.empty() || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

class StandInIce;

// Reaches the dongle, the connection flag and the shared why() text only through owner_, so it
// must not outlive its StandInIce.
class StandInIceIcp final : public I_YIce_ICP {
public:
    explicit StandInIceIcp(StandInIce& owner) : owner_(owner) {}

    int32_t SetProgress(const YIceProgress* progress) override {
        // Keeps a copy of the callback pair; a null pointer clears it, after which Report does
        // nothing.
        progress_ = progress ? *progress : YIceProgress{};
        return kOk;
    }
    int32_t Reserved1() override { return kFail; }
    int32_t EraseAll() override;
    int32_t WriteFlash(const uint8_t* buffer, uint32_t address, uint32_t length) override;
    int32_t ReadFlash(uint8_t* buffer, uint32_t address, uint32_t length) override;
    int32_t LoadPureData(const char* file, const uint8_t** image, uint32_t* length) override;
    int32_t LoadObjFile(const char* file, uint32_t* config) override;
    int32_t ReadConfig(uint32_t* config) override;
    int32_t WriteConfig(uint32_t config) override;
    int32_t GetChipConnectionID(uint32_t* id) override;
    int32_t SetSPIFlashParameter(uint32_t parameter) override {
        spiFlashId_ = parameter;
        return kOk;
    }
    int32_t Reserved11() override { return kFail; }
    int32_t Reserved12() override { return kFail; }
    int32_t WriteSPIFlash(const uint8_t* buffer, uint32_t address, uint32_t length) override;
    int32_t ReadSPIFlash(uint8_t* buffer, uint32_t address, uint32_t length) override;
    int32_t CheckFirmware(const char* port) override;
    int32_t Reserved16() override { return kFail; }
    int32_t GetFirmwareVersion(int32_t* dongleFound, int32_t* boardFound, uint32_t* version,
                               int32_t* reserved1, int32_t* reserved2) override;

private:
    // Called once per successful operation, after the dongle has finished, never chunk by chunk;
    // does nothing when no Report callback is set.
    void Report(uint32_t done, uint32_t total) const {
        if (progress_.Report)
            progress_.Report(progress_.Context, done, total);
    }

    StandInIce& owner_;
    YIceProgress progress_;
    // Holds the image that LoadPureData hands out: the returned pointer points into this vector
    // and stays valid only until the next LoadPureData or until the objects are destroyed.
    std::vector<uint8_t> pureData_;
    uint32_t spiFlashId_ = 0;
};

// Owns the dongle and the connection state; the destructor is private, so Release is the only way
// to destroy it.
class StandInIce final : public I_YIce {
public:
    // icp_ is built from *this before dongle_ exists, which is enough because it only stores the
    // reference. dongle_ may stay null; Connect then reports the text held in why_.
    explicit StandInIce(std::string chip) : chip_(std::move(chip)), icp_(*this) {
        dongle_ = IceDongle::FromEnvironment(&why_);
    }

    int32_t QueryInterface(int32_t id, void** out) override {
        // The only interface handed out is the embedded ICP object, so its pointer dies with this
        // object at Release.
        if (!out || id != kYIceInterfaceIcp)
            return kFail;
        *out = static_cast<I_YIce_ICP*>(&icp_);
        return kOk;
    }
    int32_t Reserved1() override { return kFail; }
    int32_t Reserved2() override { return kFail; }
    int32_t Reserved3() override { return kFail; }
    int32_t Reserved4() override { return kFail; }
    int32_t Reserved5() override { return kFail; }
    int32_t Reserved6() override { return kFail; }
    int32_t Reserved7() override { return kFail; }
    int32_t Reserved8() override { return kFail; }
    int32_t Reserved9() override { return kFail; }
    int32_t Reserved10() override { return kFail; }
    int32_t Reserved11() override { return kFail; }
    int32_t Reserved12() override { return kFail; }
    int32_t Reserved13() override { return kFail; }
    int32_t Reserved14() override { return kFail; }
    int32_t Reserved15() override { return kFail; }
    int32_t Reserved16() override { return kFail; }
    int32_t WriteRegister(const YIceRegisterWrite* block) override {
        // Needs a connection. Only a write to kLdoAddress changes bench state, setting ldo33 to 1
        // whatever value the block carries; any other address just checks that the dongle still
        // answers.
        if (!block || !connected_ || !dongle_)
            return kFail;
        if (block->Address == kLdoAddress)
            return dongle_->SetState("ldo33", "1", &why_) ? kOk : kFail;
        return dongle_->Present(&why_) ? kOk : kFail;
    }
    int32_t Connect(const char* port, const char* chip, char* text, uint32_t* /*option*/) override {
        // Clearing the flag first means any failed attempt leaves the object disconnected, even
        // after an earlier successful Connect. The port must be exactly "USB", and a null chip
        // keeps the name given to LoadYIce.
        connected_ = false;
        if (!port || std::strcmp(port, "USB") != 0)
            return Answer(text, "only the USB link is supported", kFail);
        if (!dongle_)
            return Answer(text, why_, kFail);
        if (!dongle_->Present(&why_))
            return Answer(text, why_, kFail);
        if (chip)
            chip_ = chip;
        connected_ = true;
        return Answer(text, "connected to " + chip_, kOk);
    }
    int32_t Reserved19() override { return kFail; }
    int32_t Reserved20() override { return kFail; }
    int32_t Reserved21() override { return kFail; }
    int32_t Reserved22() override { return kFail; }
    int32_t Control(uint32_t code, uint32_t parameter) override {
        // Needs only a dongle, not a connection; the parameter reaches the bench as hex text from
        // FormatHex.
        if (code != kYIceControlFreeRun || !dongle_)
            return kFail;
        return dongle_->SetState("freerun", FormatHex(parameter), &why_) ? kOk : kFail;
    }
    int32_t Reserved24() override { return kFail; }
    int32_t Reserved25() override { return kFail; }
    int32_t Reserved26() override { return kFail; }
    int32_t Reserved27() override { return kFail; }
    int32_t Reserved28() override { return kFail; }
    int32_t Reserved29() override { return kFail; }
    int32_t Reserved30() override { return kFail; }
    int32_t Reserved31() override { return kFail; }
    int32_t Release() override {
        // Deletes the object together with its embedded ICP interface; neither pointer may be used
        // afterwards.
        delete this;
        return kOk;
    }
    int32_t Reserved33() override { return kFail; }
    int32_t Disconnect() override {
        // Only clears the flag; no dongle request is made, so it succeeds even without a dongle.
        connected_ = false;
        return kOk;
    }

    // For the ICP interface: the dongle when connected, else null.
    IceDongle* Connected() { return connected_ ? dongle_.get() : nullptr; }
    // Gives unconditional access for CheckFirmware and GetFirmwareVersion, which work without
    // Connect.
    IceDongle* Dongle() { return dongle_.get(); }
    // Shared failure text: both interfaces write their dongle and file errors here.
    std::string& why() { return why_; }

private:
    ~StandInIce() = default;

    static int32_t Answer(char* text, const std::string& message, int32_t result) {
        if (text) {
            // Copies at most kYIceTextSize - 1 bytes and always adds the terminator, so a longer
            // message is cut short; with a null buffer only the result is returned.
            size_t n = std::min<size_t>(message.size(), kYIceTextSize - 1);
            std::memcpy(text, message.data(), n);
            text[n] = '\0';
        }
        return result;
    }

    std::string chip_;
    StandInIceIcp icp_;
    std::unique_ptr<IceDongle> dongle_;
    std::string why_;
    bool connected_ = false;
};

int32_t StandInIceIcp::EraseAll() {
    IceDongle* dongle = owner_.Connected();
    if (!dongle || !dongle->EraseChip(&owner_.why()))
        return kFail;
    // Progress is reported as 1 of 1 only after the dongle has erased the chip.
    Report(1, 1);
    return kOk;
}

int32_t StandInIceIcp::WriteFlash(const uint8_t* buffer, uint32_t address, uint32_t length) {
    IceDongle* dongle = owner_.Connected();
    // A null buffer is accepted only with length 0, and a start address at or above kConfigAddress
    // is refused. The whole length goes in one dongle request, reported afterwards as length of
    // length.
    if (!dongle || (!buffer && length > 0) || address >= kConfigAddress ||
        !dongle->ProgramChip(address, buffer, length, &owner_.why()))
        return kFail;
    Report(length, length);
    return kOk;
}

int32_t StandInIceIcp::ReadFlash(uint8_t* buffer, uint32_t address, uint32_t length) {
    IceDongle* dongle = owner_.Connected();
    // Follows the same rules as WriteFlash, reading into the buffer instead.
    if (!dongle || (!buffer && length > 0) || address >= kConfigAddress ||
        !dongle->ReadChip(address, buffer, length, &owner_.why()))
        return kFail;
    Report(length, length);
    return kOk;
}

int32_t StandInIceIcp::LoadPureData(const char* file, const uint8_t** image, uint32_t* length) {
    // Needs no connection. A ".obj" name in any case yields the image parsed from the file, and
    // any other name the raw bytes, up to kMaxDataFile.
    if (!file || !image || !length)
        return kFail;
    std::vector<uint8_t> bytes;
    if (EndsWithObj(file)) {
        ParsedObj obj;
        if (!ReadObjectFile(file, obj, &owner_.why()))
            return kFail;
        bytes = std::move(obj.Image);
    } else if (!ReadWholeFile(file, bytes)) {
        owner_.why() = std::string(file) + ": cannot be read";
        return kFail;
    }
    // The new bytes are moved in only after success, so a failure leaves the previously returned
    // image valid.
    pureData_ = std::move(bytes);
    *image = pureData_.data();
    *length = static_cast<uint32_t>(pureData_.size());
    return kOk;
}

int32_t StandInIceIcp::LoadObjFile(const char* file, uint32_t* config) {
    if (!file || !config)
        return kFail;
    ParsedObj obj;
    // Parses the object file only for its configuration word; the image is discarded.
    if (!ReadObjectFile(file, obj, &owner_.why()))
        return kFail;
    *config = obj.ConfigWord;
    return kOk;
}

int32_t StandInIceIcp::ReadConfig(uint32_t* config) {
    IceDongle* dongle = owner_.Connected();
    std::array<uint8_t, 4> bytes{};
    // Reads four bytes at kConfigAddress as little-endian: the bytes 78 56 34 12 give 0x12345678.
    // config is written only on success.
    if (!dongle || !config || !dongle->ReadChip(kConfigAddress, bytes.data(), 4, &owner_.why()))
        return kFail;
    *config = LoadLE32(bytes.data());
    return kOk;
}

int32_t StandInIceIcp::WriteConfig(uint32_t config) {
    IceDongle* dongle = owner_.Connected();
    std::array<uint8_t, 4> bytes{};
    // The reverse of ReadConfig: 0x12345678 is programmed as the bytes 78 56 34 12 at
    // kConfigAddress.
    StoreLE32(bytes.data(), config);
    if (!dongle || !dongle->ProgramChip(kConfigAddress, bytes.data(), 4, &owner_.why()))
        return kFail;
    return kOk;
}

int32_t StandInIceIcp::GetChipConnectionID(uint32_t* id) {
    IceDongle* dongle = owner_.Connected();
    if (!dongle || !id || !dongle->ChipId(id, &owner_.why()))
        return kFail;
    return kOk;
}

int32_t StandInIceIcp::WriteSPIFlash(const uint8_t* buffer, uint32_t address, uint32_t length) {
    IceDongle* dongle = owner_.Connected();
    // Unlike WriteFlash, no address limit is checked here.
    if (!dongle || (!buffer && length > 0) ||
        !dongle->WriteSpi(address, buffer, length, &owner_.why()))
        return kFail;
    Report(length, length);
    return kOk;
}

int32_t StandInIceIcp::ReadSPIFlash(uint8_t* buffer, uint32_t address, uint32_t length) {
    IceDongle* dongle = owner_.Connected();
    if (!dongle || (!buffer && length > 0) ||
        !dongle->ReadSpi(address, buffer, length, &owner_.why()))
        return kFail;
    Report(length, length);
    return kOk;
}

int32_t StandInIceIcp::CheckFirmware(const char* port) {
    IceDongle* dongle = owner_.Dongle();
    // Needs no connection: the port must be "USB" and the dongle must pass a presence check.
    if (!port || std::strcmp(port, "USB") != 0 || !dongle || !dongle->Present(&owner_.why()))
        return kFail;
    return kOk;
}

int32_t StandInIceIcp::GetFirmwareVersion(int32_t* dongleFound, int32_t* boardFound,
                                          uint32_t* version, int32_t* reserved1,
                                          int32_t* reserved2) {
    IceDongle* dongle = owner_.Dongle();
    uint32_t found = 0;
    // A dongle counts as found only when it reports a firmware version; each output pointer may be
    // null and is then skipped.
    const bool present = dongle && dongle->FirmwareVersion(&found, &owner_.why());
    // A reset request (first reserved flag 1 on entry) resets the target;
    // the bench counts the resets so that tests can see them.
    if (present && reserved1 && *reserved1 == 1) {
        std::optional<std::string> count = dongle->State("resets", &owner_.why());
        // The resets state is read as decimal, and a missing value counts as 0: the first reset
        // stores "1", and "4" becomes "5". The result of SetState is not checked.
        unsigned long resets = count ? std::strtoul(count->c_str(), nullptr, 10) : 0;
        dongle->SetState("resets", std::to_string(resets + 1), &owner_.why());
    }
    if (dongleFound)
        *dongleFound = present ? 1 : 0;
    if (boardFound)
        *boardFound = present ? 1 : 0;
    if (version)
        *version = present ? found : 0;
    // Clearing the reserved outputs means one call consumes a reset request.
    if (reserved1)
        *reserved1 = 0;
    if (reserved2)
        *reserved2 = 0;
    return present ? 0 : 1;
}

}  // namespace
}  // namespace bw::sim

extern "C" __attribute__((visibility("default"))) int32_t LoadYIce(bw::I_YIce** out,
                                                                   const char* chip) {
    // The exported factory treats a null chip as an empty name and returns -1 when out is null or
    // the allocation fails; the caller frees the object with Release.
    if (!out)
        return -1;
    *out = new (std::nothrow) bw::sim::StandInIce(chip ? chip : "");
    return *out ? 0 : -1;
}
