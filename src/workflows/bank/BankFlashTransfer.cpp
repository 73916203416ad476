#include "workflows/bank/BankFlashTransfer.h"

#include <algorithm>
#include <cstring>

#include "platform/Console.h"
#include "platform/PrivateFolder.h"

namespace bw {
namespace {

int PercentOf(uint64_t done, uint64_t total) {
    return total == 0 ? 100 : static_cast<int>(static_cast<double>(done) * 100.0 / total);
}

// Shows the piece's label when it changes.
void Label(IBankTransferSink& sink, const BankPieceLabel& label, uint32_t offset,
           std::string& shown) {
    if (!label)
        return;
    std::string text = label(offset);
    if (!text.empty() && text != shown) {
        shown = text;
        sink.Status(text);
    }
}

}  // namespace

bool WriteFlashPieces(const BankFlashOps& ops, std::span<const uint8_t> image, uint32_t base,
                      IBankTransferSink& sink, const BankPieceLabel& label,
                      BankTransferFault* fault) {
    std::string shown;
    sink.ShowPercent(true);
    sink.Percent(0);
    for (size_t done = 0; done < image.size();) {
        const auto offset = static_cast<uint32_t>(done);
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBankPieceSize, image.size() - done));
        Label(sink, label, offset, shown);
        if (ops.write(image.data() + done, n, base + offset) != 1) {
            sink.ShowPercent(false);
            if (fault)
                *fault = BankTransferFault{base + offset, n, false};
            return false;
        }
        done += n;
        sink.Percent(PercentOf(done, image.size()));
    }
    sink.ShowPercent(false);
    return true;
}

bool VerifyFlashPieces(const BankFlashOps& ops, std::span<const uint8_t> image, uint32_t base,
                       IBankTransferSink& sink, const BankPieceLabel& label,
                       BankTransferFault* fault) {
    std::string shown;
    std::vector<uint8_t> back(kBankPieceSize);
    sink.ShowPercent(true);
    sink.Percent(0);
    for (size_t done = 0; done < image.size();) {
        const auto offset = static_cast<uint32_t>(done);
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBankPieceSize, image.size() - done));
        Label(sink, label, offset, shown);
        const bool readOk = ops.read(back.data(), n, base + offset) == 1;
        if (!readOk || std::memcmp(back.data(), image.data() + done, n) != 0) {
            sink.ShowPercent(false);
            if (fault)
                *fault = BankTransferFault{base + offset, n, !readOk};
            return false;
        }
        done += n;
        sink.Percent(PercentOf(done, image.size()));
    }
    sink.ShowPercent(false);
    return true;
}

bool WriteBankMiddleFile(const std::string& folder, const std::string& name,
                         std::span<const uint8_t> bytes) {
    platform::PrivateFolder dir(folder, true);
    platform::PrivateFile file(dir, name);
    return file.ok() && platform::WriteAll(file.fd(), bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace bw
