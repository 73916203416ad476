#pragma once
// The driver of the OTP writer program (OTP_Writer/OTPWriter in the station
// folder): builds its command lines, runs it, parses its output line by line
// and keeps what it reported (device state, chip name, version, the result of
// each operation).
//
// Error contract: every operation returns 0 at once when the program did not
// exist when the driver was built (the callers say so themselves); every
// operation first clears the results. A run that cannot start, ends by a
// signal or a non-zero exit status, or passes the time limit fails the
// operation; the text for the operator is then in lastError(). Fail lines of
// the program ("(X)...") fail the operation. One operation at a time per
// object; call it from one thread (a page's worker or the console).
#include <cstdint>
#include <string>
#include <vector>

#include "writers/tools/ToolMsgHandler.h"
#include "writers/tools/ToolOutputParsers.h"
#include "writers/tools/ToolProgram.h"

namespace bw {

// One file of a packed file set, in the order of the information file.
struct PackedFile {
    std::string path;
    uint32_t startAddress = 0;
    bool operator==(const PackedFile&) const = default;
};

class COTPWriterCmd : public CWriterProgramDriver {
public:
    enum Operation : uint32_t {
        kOpDeviceInfo = 1,
        kOpOtp = 6,
        kOpSpi = 10,
        kOpPack = 12,
        kOpRaw = 13,
    };
    static constexpr const char* kProgramName = "OTP writer program";
    static constexpr const char* kInfoFileName = "BanWriteInfo.ini";
    // The information file lists at most this many files; more is refused.
    static constexpr long long kMaxPackedFiles = 4096;

    // `programFolder`: the station folder; `workFolder`: the folder the
    // program packs into (the temporary folder followed by "OTP_Writer").
    COTPWriterCmd(const std::string& programFolder, const std::string& workFolder);

    const std::string& WorkFolder() const { return workFolder_; }
    std::string InfoFilePath() const;

    // "/DeviceOption:c /INFO". 1 when the dongle is connected and a chip present.
    int GetDeviceInfo(int& dongleConnected, int& chipPresent, std::string& version,
                      std::string& chipName, long long& offlineLock);
    // Blank check, program, verify, lock of the OTP chip with `objFile`.
    int RunOTPOperation(bool blankCheck, bool program, bool verify, bool lock,
                        const std::string& objFile, std::string& errorText);
    // Download, verify, lock of the SPI flash with `objFile`.
    int RunSPIOperation(bool download, bool verify, bool lock, const std::string& objFile,
                        std::string& errorText);
    // Packs `objFile` into a file set in the work folder (emptied first).
    int PackFiles(bool lock, const std::string& objFile, std::vector<PackedFile>& files);

    const OtpToolResults& results() const { return results_; }

    // The option words (pure; for tests).
    static std::string OtpOptionWord(bool blankCheck, bool program, bool verify, bool lock);
    static std::string SpiOptionWord(bool download, bool verify, bool lock);

private:
    void ClearResults() override { results_ = OtpToolResults{}; }
    void PresetResults() override;
    void FailResults() override;
    void ParseLine(const std::string& line) override;
    bool IsFailLine(const std::string& line) const override { return IsOtpFailLine(line); }

    std::string workFolder_;
    OtpToolResults results_;
};

}  // namespace bw
