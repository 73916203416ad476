#pragma once
// The configuration words of every chip series as kept in the settings block:
// per series the selected option of each setting (under its settings key), the
// Data Flash base address and size where the series has one, and the words
// that the writers program. Plain copyable values; every field starts at the
// erased state of the chip (all word bits set), which is also what the
// editors show before the operator makes any choice.
//
// The words are what gets programmed, so they are the authority: the
// configuration models (config/cfgword/) decode the option indexes from the
// words when they load a record and write both back when they store it.
#include <array>
#include <cstdint>

namespace bw {

// CONFIG1 of the series with Data Flash is the Data Flash base address; the
// size in KiB is the part of the 64 KiB area above the base. With nothing
// chosen the base sits at the top of the area and the Data Flash is empty.
inline constexpr uint32_t kDataFlashAreaTop = 0x10000;

// P27333 and UWJx chips: this series keeps whole words, no option indexes.
struct P27333ConfigWords {
    uint32_t Config0 = 0xFFFFFFFF;
    uint32_t Config1 = kDataFlashAreaTop;  // always the Data Flash base address
    uint32_t DataFlashAddress = kDataFlashAreaTop;
    double DataFlashSize = 0.0;  // KiB

    bool operator==(const P27333ConfigWords&) const = default;
};

// U892, U803, U803O, U892Q and U803Q chips.
struct U803ConfigWords {
    uint32_t DFEN = 1;    // "No"
    uint32_t LOCK = 1;    // "No"
    uint32_t CBS = 1;     // "APROM"
    uint32_t CBODEN = 1;  // "No"
    uint32_t CBORST = 1;  // "No"
    uint32_t CBOV = 15;   // "4.6V"
    uint32_t CBHYS = 1;   // "ON"
    uint32_t CLVR = 1;    // "No"
    uint32_t DataFlashAddress = kDataFlashAreaTop;
    double DataFlashSize = 0.0;  // KiB
    uint32_t Config0 = 0xFFFFFFFF;
    uint32_t Config1 = kDataFlashAreaTop;  // always the Data Flash base address

    bool operator==(const U803ConfigWords&) const = default;
};

// U808 chips.
struct U808ConfigWords {
    uint32_t DFEN = 1;     // "No"
    uint32_t LOCK = 1;     // "No"
    uint32_t LDROMEN = 1;  // "Enable"
    uint32_t CBS = 1;      // "APROM"
    uint32_t CBODEN = 1;   // "Enable"
    uint32_t DataFlashAddress = kDataFlashAreaTop;
    double DataFlashSize = 0.0;  // KiB
    uint32_t Config0 = 0xFFFFFFFF;
    uint32_t Config1 = kDataFlashAreaTop;  // always the Data Flash base address

    bool operator==(const U808ConfigWords&) const = default;
};

// U805 chips (SeriesEnum 0x00200002): one word.
struct U805ConfigWords {
    uint32_t LOCK = 1;     // "No"
    uint32_t PRTB = 1;     // "No"
    uint32_t CSPI0FT = 3;  // "No extra Delay"
    uint32_t CSPI0CT = 3;  // "Delayed 1 half SPI0_CLK clock cycle"
    uint32_t CVDTV = 1;    // "3.0V"
    uint32_t CVDEN = 1;    // "Disable"
    uint32_t CWDTEN = 1;   // "Enable"
    uint32_t Config0 = 0xFFFFFFFF;

    bool operator==(const U805ConfigWords&) const = default;
};

// U805M398 chips (SeriesEnum 0x00200001): one word.
struct U805M398ConfigWords {
    uint32_t LOCK = 1;    // "No"
    uint32_t CVDTV = 1;   // "3.0V"
    uint32_t CVDEN = 1;   // "Disable"
    uint32_t CFOSC = 1;   // "Internal RC 24MHz oscillator clock" (bits 111)
    uint32_t CKF = 1;     // "Enable"
    uint32_t CWDTEN = 1;  // "Enable"
    uint32_t Config0 = 0xFFFFFFFF;

    bool operator==(const U805M398ConfigWords&) const = default;
};

// U812 chips: two configuration bytes, used by the U812 Bank writer image
// when the flash file carries no option word of its own.
struct U812ConfigBytes {
    std::array<uint8_t, 2> Bytes{0xFF, 0xFF};

    bool operator==(const U812ConfigBytes&) const = default;
};

// UZW OTP chips: one 32-bit option value.
struct UzwOtpConfigWords {
    uint32_t OptionValue = 0;  // 4.096 MHz, WDT and LVR disabled, 150K ohm pull-high

    bool operator==(const UzwOtpConfigWords&) const = default;
};

// The configuration words of every series, one member each.
struct ConfigWords {
    P27333ConfigWords P27333;
    U803ConfigWords U803;
    U805M398ConfigWords U805M398;
    U805ConfigWords U805;
    U808ConfigWords U808;
    U812ConfigBytes U812;
    UzwOtpConfigWords UZWOTP;

    bool operator==(const ConfigWords&) const = default;
};

}  // namespace bw
