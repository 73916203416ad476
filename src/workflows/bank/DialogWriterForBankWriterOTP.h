#pragma once
// The OTP Bank writer page (UZW OTP and U811 chips, writer mode 3) as a
// plain object on the shared Bank page frame. The OTP writer program packs
// the job's APROM file into a file set; the page reads every file of the
// set (its checks) before it writes each into the writer (CBankWriterOTPCmd)
// at its own address and reads it back. The page
// also checks and updates the writer's firmware and switches the target
// supplies (twelve power actions).
//
// Threads and error contract: as CBankPageFrame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workflows/bank/BankPageFrame.h"
#include "writers/bank/BankWriterOTPCmd.h"
#include "writers/tools/OTPWriterCmd.h"

namespace bw {

class CDialogWriterForBankWriterOTP : public CBankPageFrame {
public:
    static constexpr const char* kLockQuestion = "Enable lock memory?";

    explicit CDialogWriterForBankWriterOTP(BankPageEnvironment environment);
    ~CDialogWriterForBankWriterOTP() override;

    void StopAll() { StopWorker(); }
    void OnChipChanged(const std::string&) {}
    void OnCheckFirmware() { QueueCommand(kFirmwareCheck); }

    // "Enable Lock": ticking it asks the operator ("Enable lock memory?") and
    // leaves it ticked only on Yes; clearing it needs no question.
    void SetEnableLock(bool checked);
    bool enableLock() const;

    // The "Run" button: applies one of the twelve power actions (0..11).
    void OnRunPowerAction(int action);

    int DoDownloadProcess() override;
    int PowerActionProcess();

protected:
    bool RunCommand(uint32_t command) override;
    int OpenWriter() override { return writer_.OpenDevice(); }
    WriterIdentity OpenWriterIdentity() override { return BankWriterIdentityOf(writer_); }
    void CloseWriter() override { writer_.CloseDevice(); }
    bool WriterBusy() const override { return writer_.deviceBusy(); }
    std::string WriterNotFoundText() const override { return writer_.notFoundText(); }
    void ReadWriterLabels(BankWriterProbe& probe) override;
    std::optional<BankFirmwareOps> FirmwareOps() override { return FirmwareOpsOf(writer_); }

private:
    // Reads one file of the set with its checks ("%s file is not exist.",
    // "... open fail.", "... size is 0.", "read file fail", "read file size
    // is not match"); false with the status set.
    bool ReadSetFile(const PackedFile& file, std::vector<uint8_t>& bytes);
    bool ProgramFile(const PackedFile& file, const std::vector<uint8_t>& bytes, bool verify,
                     bool program);

    CBankWriterOTPCmd writer_;
    COTPWriterCmd tool_;
    // Under fieldsMutex_.
    bool enableLock_ = false;
    int powerAction_ = 0;
};

}  // namespace bw
