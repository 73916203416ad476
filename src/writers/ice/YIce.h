#pragma once
// The interfaces of the ICE library (ICEDriver.so, loaded from the station
// folder): I_YIce for the link to the ICE dongle and I_YIce_ICP for the chip
// operations. The library hands out objects of these classes through its
// entry point "LoadYIce"; callers use them only through the virtual
// functions, whose order is the library's binary interface: the slots are
// numbered from 0 in declaration order, and the Reserved slots keep entries
// this program does not call in their places. Do not reorder, insert or
// remove slots, and do not add a virtual destructor (it would take slots):
// an object is given back with Release().
//
// Results: a negative value is failure, 0 or positive success, unless a slot
// says otherwise. Strings are NUL-terminated. The objects are not
// thread-safe: the caller serialises calls (CU812OnlineICECmd does).
#include <cstdint>

namespace bw {

// Progress of a long library operation (erase, flash transfers).
struct YIceProgress {
    void (*Report)(void* context, uint32_t done, uint32_t total) = nullptr;
    void* Context = nullptr;
};

// The register write of slot 17 (the LDO33 output enable uses 0x10000000,
// 0xFAF, 1, 2).
struct YIceRegisterWrite {
    uint32_t Address = 0;
    uint32_t Value = 0;
    uint32_t Count = 0;
    uint8_t Width = 0;
};

class I_YIce_ICP;

// Interface ids of I_YIce::QueryInterface.
inline constexpr int32_t kYIceInterfaceIcp = 3;
// Control code of I_YIce::Control that starts the chip's free run.
inline constexpr uint32_t kYIceControlFreeRun = 0x2C;
// Size of the text buffer of I_YIce::Connect.
inline constexpr uint32_t kYIceTextSize = 256;

class I_YIce {
public:
    // 0: the interface `id` into *out (3 = I_YIce_ICP).
    virtual int32_t QueryInterface(int32_t id, void** out) = 0;
    virtual int32_t Reserved1() = 0;
    virtual int32_t Reserved2() = 0;
    virtual int32_t Reserved3() = 0;
    virtual int32_t Reserved4() = 0;
    virtual int32_t Reserved5() = 0;
    virtual int32_t Reserved6() = 0;
    virtual int32_t Reserved7() = 0;
    virtual int32_t Reserved8() = 0;
    virtual int32_t Reserved9() = 0;
    virtual int32_t Reserved10() = 0;
    virtual int32_t Reserved11() = 0;
    virtual int32_t Reserved12() = 0;
    virtual int32_t Reserved13() = 0;
    virtual int32_t Reserved14() = 0;
    virtual int32_t Reserved15() = 0;
    virtual int32_t Reserved16() = 0;
    // 17: one register write on the chip.
    virtual int32_t WriteRegister(const YIceRegisterWrite* block) = 0;
    // 18: connects to the chip through `port` ("USB"); `text` (256 bytes)
    // receives a message, `option` points to a 32-bit 0.
    virtual int32_t Connect(const char* port, const char* chip, char* text, uint32_t* option) = 0;
    virtual int32_t Reserved19() = 0;
    virtual int32_t Reserved20() = 0;
    virtual int32_t Reserved21() = 0;
    virtual int32_t Reserved22() = 0;
    // 23: a control request (0x2C: free run with `parameter`).
    virtual int32_t Control(uint32_t code, uint32_t parameter) = 0;
    virtual int32_t Reserved24() = 0;
    virtual int32_t Reserved25() = 0;
    virtual int32_t Reserved26() = 0;
    virtual int32_t Reserved27() = 0;
    virtual int32_t Reserved28() = 0;
    virtual int32_t Reserved29() = 0;
    virtual int32_t Reserved30() = 0;
    virtual int32_t Reserved31() = 0;
    // 32: gives the object back (and the I_YIce_ICP obtained from it); the
    // pointer must not be used afterwards.
    virtual int32_t Release() = 0;
    virtual int32_t Reserved33() = 0;
    // 34: ends the connection to the chip (the object stays usable).
    virtual int32_t Disconnect() = 0;

protected:
    ~I_YIce() = default;
};

class I_YIce_ICP {
public:
    // 0: where progress of the following operations goes (may be null).
    virtual int32_t SetProgress(const YIceProgress* progress) = 0;
    virtual int32_t Reserved1() = 0;
    // 2: erases the whole flash and the configuration words.
    virtual int32_t EraseAll() = 0;
    // 3, 4: the chip's flash.
    virtual int32_t WriteFlash(const uint8_t* buffer, uint32_t address, uint32_t length) = 0;
    virtual int32_t ReadFlash(uint8_t* buffer, uint32_t address, uint32_t length) = 0;
    // 5: the image of a file (.bin: its bytes; .obj: the image it carries).
    // *image stays valid until the next LoadPureData on this object or its
    // release; the library owns it.
    virtual int32_t LoadPureData(const char* file, const uint8_t** image, uint32_t* length) = 0;
    // 6: the configuration word an object file carries.
    virtual int32_t LoadObjFile(const char* file, uint32_t* config) = 0;
    // 7, 8: the configuration word (CONFIG0).
    virtual int32_t ReadConfig(uint32_t* config) = 0;
    virtual int32_t WriteConfig(uint32_t config) = 0;
    // 9: the chip's connection id (its PDID).
    virtual int32_t GetChipConnectionID(uint32_t* id) = 0;
    // 10: the identification of the SPI flash that follows.
    virtual int32_t SetSPIFlashParameter(uint32_t parameter) = 0;
    virtual int32_t Reserved11() = 0;
    virtual int32_t Reserved12() = 0;
    // 13, 14: the SPI flash behind the chip.
    virtual int32_t WriteSPIFlash(const uint8_t* buffer, uint32_t address, uint32_t length) = 0;
    virtual int32_t ReadSPIFlash(uint8_t* buffer, uint32_t address, uint32_t length) = 0;
    // 15: checks (and brings up to date) the ICE dongle's firmware.
    virtual int32_t CheckFirmware(const char* port) = 0;
    virtual int32_t Reserved16() = 0;
    // 17: 0 = success, any other value failure. *dongleFound and *boardFound
    // tell whether the ICE dongle and a chip board answer; *version is the
    // dongle's firmware version (0 when unknown); `reserved1` and `reserved2`
    // may be null.
    virtual int32_t GetFirmwareVersion(int32_t* dongleFound, int32_t* boardFound, uint32_t* version,
                                       int32_t* reserved1, int32_t* reserved2) = 0;

protected:
    ~I_YIce_ICP() = default;
};

// The entry point "LoadYIce": a new I_YIce for `chip` into *out; negative on failure.
using LoadYIceFn = int32_t (*)(I_YIce** out, const char* chip);
inline constexpr const char* kLoadYIceSymbol = "LoadYIce";

}  // namespace bw
