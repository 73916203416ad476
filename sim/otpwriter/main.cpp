// Stand-in of the OTP writer program: acts on the OTP dongle of the simulated
// bench named by BURNWRIGHT_SIM and prints the program's documented output
// grammar. Exit status: 0 the work passed, 1 it failed (a "(X)" line says
// why), 2 the command line is wrong, 3 the dongle went away in the middle.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/ObjFile.h"
#include "lib/ToolDeviceStep.h"
#include "lib/ToolStandIn.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"

namespace {

using bw::sim::DeviceKind;
using bw::sim::FaultKind;
using bw::sim::ToolDeviceStep;
using bw::sim::ToolLine;

// Each percent line covers at most 4096 bytes.
constexpr uint32_t kPiece = 0x1000;

int Help() {
    ToolLine("OTPWriter: programs OTP chips and the SPI flash of the OTP dongle.");
    ToolLine("  /DeviceOption:c /INFO                          device information");
    ToolLine(
        "  /OTPOption:[b][p][v][l] [/ObjBinFile:FILE] /OTP blank check, program, verify, lock");
    ToolLine("  /SPIOption:[d][v][l] /ObjBinFile:FILE /SPI      SPI flash download, verify, lock");
    ToolLine("  /SPIOption:[l]gp /ObjBinFile:FILE /OutputPath:FOLDER /SPI  pack a file set");
    return bw::sim::kToolPass;
}

// A record without a "chip" key counts as having no chip, and a step that failed to open never has
// one.
bool HasChip(ToolDeviceStep& step) {
    return step.ok() && step.device().GetOr("chip", "none") != "none";
}

// A missing or disconnected dongle is still a pass, printed as Disconnect with no chip; the step
// is committed on both paths.
int Info() {
    ToolDeviceStep step(DeviceKind::OtpDongle);
    const bool connected = step.ok() && !step.Disconnected();
    if (!connected) {
        ToolLine("[DEVICE] Dongle: Disconnect");
        ToolLine("[DEVICE] Chip: (None)");
        step.Commit();
        return bw::sim::kToolPass;
    }
    uint32_t version = step.device().GetU32("version").value_or(0);
    ToolLine("[DEVICE] Dongle: Connect");
    ToolLine("[DEVICE] Version:%02X.%02X.%02X.%02X", version >> 24, (version >> 16) & 0xFF,
             (version >> 8) & 0xFF, version & 0xFF);
    if (HasChip(step))
        ToolLine("[DEVICE] Chip: %s", step.device().GetOr("chip", "").c_str());
    else
        ToolLine("[DEVICE] Chip: (None)");
    // Printed as stored in the record, "0" when the key is absent.
    ToolLine("[DEVICE] OfflineLock:%s", step.device().GetOr("offline-lock", "0").c_str());
    step.Commit();
    return bw::sim::kToolPass;
}

// Runs one step over `length` bytes of `memory` in pieces, printing percent
// lines; `piece` does the work of one piece and returns false to fail.
enum class StepEnd { Done, Failed, Gone };

template <typename PieceFn>
StepEnd Pieces(ToolDeviceStep& step, const char* tag, uint32_t length, PieceFn piece) {
    // The at == 0 test makes an empty length run one call with n = 0, which prints PERCENT:100 and
    // breaks. A length of 0x2800 runs pieces at 0, 0x1000 and 0x2000 of 4096, 4096 and 2048 bytes,
    // printing 40, 80 and 100.
    for (uint32_t at = 0; at < length || at == 0; at += kPiece) {
        // Checked before each piece, so a dongle that goes away stops the loop before the next
        // piece is touched.
        if (step.Disconnected())
            return StepEnd::Gone;
        uint32_t n = length - at < kPiece ? length - at : kPiece;
        if (!piece(at, n))
            return StepEnd::Failed;
        ToolLine("[%s] PERCENT:%u", tag,
                 length == 0 ? 100u : static_cast<unsigned>((uint64_t(at) + n) * 100 / length));
        if (length == 0)
            break;
    }
    return StepEnd::Done;
}

// Blank check, program and verify of one memory; `tag` is "OTP" or "SPI".
int MemoryWork(const std::string& word, const char* tag, const char* memoryName,
               const char* programStep, const std::vector<uint8_t>& image, bool haveImage) {
    // Steps run in the order blank check, program, verify, lock, whatever the order of the letters
    // in the word; a repeated letter still runs its step once. Each step opens a device step of
    // its own.
    const char* stepNames[] = {"Blank Check", programStep, "Verify", "Lock"};
    // The program letter is 'p' for the OTP and 'd' for the SPI flash, matching the option words
    // Otp and Spi accept.
    const char letters[] = {'b', std::strcmp(tag, "OTP") == 0 ? 'p' : 'd', 'v', 'l'};
    for (int s = 0; s < 4; ++s) {
        if (word.find(letters[s]) == std::string::npos)
            continue;
        ToolDeviceStep step(DeviceKind::OtpDongle);
        if (!step.ok() || step.Disconnected() || !HasChip(step)) {
            step.Commit();
            ToolLine("(X) %s Fail: the OTP dongle or its chip board is not connected",
                     stepNames[s]);
            return bw::sim::kToolFail;
        }
        bw::sim::MemoryFile* memory = step.Memory(memoryName);
        if (!memory) {
            ToolLine("(X) %s Fail: the memory cannot be read", stepNames[s]);
            return bw::sim::kToolFail;
        }
        ToolLine("[%s] %s: Start", tag, stepNames[s]);
        // Without an image (blank check or lock alone) the blank check covers the whole memory.
        const uint32_t length = haveImage ? static_cast<uint32_t>(image.size()) : memory->size();
        std::string failure;
        StepEnd end = StepEnd::Done;
        std::vector<uint8_t> buf(kPiece);
        // The lock flags live in the device record, one key per memory; the program step below
        // reads the same key the lock step sets.
        const std::string lockKey = std::strcmp(tag, "OTP") == 0 ? "locked" : "spi-locked";
        if (s == 0) {
            end = Pieces(step, tag, length, [&](uint32_t at, uint32_t n) {
                if (!memory->Read(at, buf.data(), n, nullptr))
                    return false;
                for (uint32_t i = 0; i < n; ++i)
                    if (buf[i] != 0xFF) {
                        failure = "the chip is not blank at " + bw::sim::FormatHex(at + i);
                        return false;
                    }
                return true;
            });
        } else if (s == 1) {
            // A locked memory fails programming before any piece is written, so no percent lines
            // appear.
            if (step.device().GetOr(lockKey, "0") == "1") {
                failure = "the chip is locked";
                end = StepEnd::Failed;
            } else {
                end = Pieces(step, tag, length, [&](uint32_t at, uint32_t n) {
                    std::vector<uint8_t> data(image.begin() + at, image.begin() + at + n);
                    // The corrupt fault flips the lowest bit of the piece's first byte; the write
                    // still succeeds and a later verify fails in that block.
                    if (step.Hit(FaultKind::Corrupt) && n > 0)
                        data[0] ^= 0x01;
                    // The status fault fails the piece without writing it.
                    if (step.Hit(FaultKind::Status)) {
                        failure = "the chip did not take the data at " + bw::sim::FormatHex(at);
                        return false;
                    }
                    return memory->Program(at, data.data(), n, nullptr);
                });
            }
        } else if (s == 2) {
            end = Pieces(step, tag, length, [&](uint32_t at, uint32_t n) {
                if (!memory->Read(at, buf.data(), n, nullptr))
                    return false;
                if (std::memcmp(buf.data(), image.data() + at, n) != 0) {
                    failure = "data differ in the block at " + bw::sim::FormatHex(at);
                    return false;
                }
                return true;
            });
        } else {
            // Lock writes no bytes: it sets the key, marks the record changed and prints no
            // percent lines.
            step.device().Set(lockKey, "1");
            step.MarkChanged();
        }
        step.Commit();
        if (end == StepEnd::Gone)
            return bw::sim::kToolGone;  // ends early, as a program whose dongle went away
        if (end == StepEnd::Failed) {
            ToolLine("(X) %s Fail: %s", stepNames[s],
                     failure.empty() ? "device error" : failure.c_str());
            return bw::sim::kToolFail;
        }
        ToolLine("[%s] %s: Done", tag, stepNames[s]);
    }
    // Printed only after every requested step ended Done.
    ToolLine("(O) %s Pass", tag);
    return bw::sim::kToolPass;
}

int Otp(const std::map<std::string, std::string>& args) {
    const std::string word = args.count("/OTPOPTION") ? args.at("/OTPOPTION") : "";
    // Only an empty word or a foreign letter is refused; order and repeats are accepted.
    if (word.empty() || word.find_first_not_of("bpvl") != std::string::npos) {
        ToolLine("(X) Unknown OTP option word \"%s\"", word.c_str());
        return bw::sim::kToolUsage;
    }
    std::vector<uint8_t> image;
    bool have = false;
    if (args.count("/OBJBINFILE")) {
        std::string why;
        auto bytes = bw::sim::ReadToolImage(args.at("/OBJBINFILE"), bw::sim::kOtpMemorySize, &why);
        if (!bytes) {
            ToolLine("(X) %s", why.c_str());
            return bw::sim::kToolFail;
        }
        image = *bytes;
        have = true;
    } else if (word.find_first_of("pv") != std::string::npos) {
        ToolLine("(X) Program and verify need /ObjBinFile");
        return bw::sim::kToolUsage;
    }
    return MemoryWork(word, "OTP", "otp", "Program", image, have);
}

// Four raw bytes, lowest first: 0x10 becomes 10 00 00 00.
std::string U32Le(uint32_t v) {
    uint8_t b[4];
    bw::StoreLE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

// Packing: the OTP data and an SPI package in the output folder, listed in
// BanWriteInfo.ini. Needs no dongle.
int Pack(const std::map<std::string, std::string>& args, const std::string& word) {
    if (!args.count("/OBJBINFILE")) {
        ToolLine("(X) Packing needs /ObjBinFile");
        return bw::sim::kToolUsage;
    }
    const std::string folder = args.at("/OUTPUTPATH");
    std::string why;
    // The pack image is held to the OTP memory size, not the SPI size.
    auto image = bw::sim::ReadToolImage(args.at("/OBJBINFILE"), bw::sim::kOtpMemorySize, &why);
    if (!image) {
        ToolLine("(X) Pack Fail: %s", why.c_str());
        return bw::sim::kToolFail;
    }
    ToolLine("[SPI] Generate: Start");
    const std::string otp(image->begin(), image->end());
    // The byte sum wraps at 32 bits.
    uint32_t sum = 0;
    for (uint8_t b : *image)
        sum += b;
    const bool lock = word.find('l') != std::string::npos;
    // Package: an 8-byte tag, then data length, byte sum and lock flag as little-endian words,
    // then the data; the bytes 01 02 03 give sum 6 and a 23-byte package.
    const std::string package = std::string("OTPPACK1") + U32Le(static_cast<uint32_t>(otp.size())) +
                                U32Le(sum) + U32Le(lock ? 1 : 0) + otp;
    const std::string otpPath = bw::platform::JoinPath(folder, "OTPData.bin");
    const std::string spiPath = bw::platform::JoinPath(folder, "SPIData.bin");
    // The OTP file is written first, so a failed SPI write can leave it behind in the folder.
    if (!bw::sim::WriteWholeFile(otpPath, otp) || !bw::sim::WriteWholeFile(spiPath, package)) {
        ToolLine("(X) Pack Fail: can't write into %s", folder.c_str());
        return bw::sim::kToolFail;
    }
    ToolLine("[SPI] PERCENT:50");
    ToolLine("[SPI] Generate: Done");
    // Only the 'l' letter changes the output; 'g' and 'p' are accepted but change nothing here.
    if (lock) {
        ToolLine("[SPI] Lock: Start");
        ToolLine("[SPI] Lock: Done");
    }
    // Both files are listed with their start addresses, the SPI package at 65536 (0x10000), with
    // "\r\n" line ends.
    const std::string info = "[FileInfo]\r\nFileCount=2\r\nFile0=" + otpPath +
                             "\r\nFile0StartAddr=0\r\nFile1=" + spiPath +
                             "\r\nFile1StartAddr=65536\r\n";
    if (!bw::sim::WriteWholeFile(bw::platform::JoinPath(folder, "BanWriteInfo.ini"), info)) {
        ToolLine("(X) Pack Fail: can't write the information file");
        return bw::sim::kToolFail;
    }
    ToolLine("[SPI] PERCENT:100");
    ToolLine("(O) Pack Pass");
    return bw::sim::kToolPass;
}

int Spi(const std::map<std::string, std::string>& args) {
    const std::string word = args.count("/SPIOPTION") ? args.at("/SPIOPTION") : "";
    // An output path selects packing with its own letters; otherwise the word drives download,
    // verify and lock on the dongle's SPI flash.
    if (args.count("/OUTPUTPATH")) {
        if (word.empty() || word.find_first_not_of("lgp") != std::string::npos) {
            ToolLine("(X) Unknown pack option word \"%s\"", word.c_str());
            return bw::sim::kToolUsage;
        }
        return Pack(args, word);
    }
    if (word.empty() || word.find_first_not_of("dvl") != std::string::npos) {
        ToolLine("(X) Unknown SPI option word \"%s\"", word.c_str());
        return bw::sim::kToolUsage;
    }
    if (!args.count("/OBJBINFILE")) {
        ToolLine("(X) The SPI flash work needs /ObjBinFile");
        return bw::sim::kToolUsage;
    }
    std::string why;
    auto image = bw::sim::ReadToolImage(args.at("/OBJBINFILE"), bw::sim::kOtpSpiSize, &why);
    if (!image) {
        ToolLine("(X) %s", why.c_str());
        return bw::sim::kToolFail;
    }
    // The SPI work runs on the "spi1" memory, and its program step is named Download.
    return MemoryWork(word, "SPI", "spi1", "Download", *image, true);
}

}  // namespace

int main(int argc, char** argv) {
    auto args = bw::sim::ParseToolArguments(argc, argv);
    // Names arrive upper-cased, so /h and /help match too. Help is tested first, then /INFO, /OTP
    // and /SPI, so the first of these present wins.
    if (args.empty() || args.count("/H") || args.count("/HELP") || args.count("/?"))
        return Help();
    if (args.count("/INFO"))
        return Info();
    if (args.count("/OTP"))
        return Otp(args);
    if (args.count("/SPI"))
        return Spi(args);
    ToolLine("(X) Nothing to do: give /INFO, /OTP or /SPI (/h shows how)");
    return bw::sim::kToolUsage;
}
