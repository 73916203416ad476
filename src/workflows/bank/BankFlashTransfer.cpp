/*
 * Moves an image to or from a Bank writer storage flash piece by piece through the write and read
 * functions of BankFlashOps. ForEachPiece owns the loop, the labels, the percent and the stop
 * check. WriteFlashPieces and VerifyFlashPieces only supply what happens to one piece and turn its
 * failure into a BankTransferFault. WriteBankMiddleFile keeps a copy of bytes in a private folder.
 */
#include "workflows/bank/BankFlashTransfer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/Console.h"
#include "platform/PrivateFolder.h"

namespace bw {
namespace {

int PercentOf(uint64_t done, uint64_t total) {
    // An empty total counts as complete; 0x4000 done of 0x10000 gives 25.
    return total == 0 ? 100 : static_cast<int>(static_cast<double>(done) * 100.0 / total);
}

// Shows the piece's label when it changes.
void Label(IBankTransferSink& sink, const BankPieceLabel& label, uint32_t offset,
           std::string& shown) {
    if (!label)
        return;
    std::string text = label(offset);
    // A status is sent only when the text changes, so consecutive pieces with the same label
    // produce one status line.
    if (!text.empty() && text != shown) {
        shown = text;
        sink.Status(text);
    }
}

// Ctrl-C, SIGTERM or a stop the sink asks for: the transfer ends after the
// current piece, so the writer is closed and the lock released.
bool Interrupted(const IBankTransferSink& sink, BankTransferFault* fault, uint32_t address) {
    if (!TransferStopped(sink))
        return false;
    if (fault)
        *fault = BankTransferFault{address, 0, false, true};
    return true;
}

// Runs `piece` over the image in 0x4000-byte pieces with the label and the
// percent; `piece` answers the fault of a piece or none.
using PieceFunction = std::function<std::optional<BankTransferFault>(
    const uint8_t* data, uint32_t length, uint32_t address)>;

bool ForEachPiece(std::span<const uint8_t> image, uint32_t base, IBankTransferSink& sink,
                  const BankPieceLabel& label, BankTransferFault* fault,
                  const PieceFunction& piece) {
    std::string shown;
    sink.ShowPercent(true);
    sink.Percent(0);
    bool ok = true;
    // The last piece may be short. A 0x9000-byte image at base 0x1000 goes as 0x4000 bytes at
    // 0x1000, 0x4000 at 0x5000 and 0x1000 at 0x9000. An empty image runs no piece and returns
    // true.
    for (size_t done = 0; ok && done < image.size();) {
        const auto offset = static_cast<uint32_t>(done);
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBankPieceSize, image.size() - done));
        Label(sink, label, offset, shown);
        if (auto failed = piece(image.data() + done, n, base + offset)) {
            if (fault)
                *fault = *failed;
            ok = false;
            break;
        }
        done += n;
        sink.Percent(PercentOf(done, image.size()));
        // The stop is checked only after a piece has finished, so a piece is never cut off midway.
        ok = !Interrupted(sink, fault, base + offset + n);
    }
    // Reached after success, failure and stop alike, so the percent display is hidden again on
    // every path.
    sink.ShowPercent(false);
    return ok;
}

}  // namespace

bool WriteFlashPieces(const BankFlashOps& ops, std::span<const uint8_t> image, uint32_t base,
                      IBankTransferSink& sink, const BankPieceLabel& label,
                      BankTransferFault* fault) {
    return ForEachPiece(image, base, sink, label, fault,
                        [&ops](const uint8_t* data, uint32_t n,
                               uint32_t address) -> std::optional<BankTransferFault> {
                            // Only a return of exactly 1 counts as success; the fault records the
                            // address and length of the piece.
                            if (ops.write(data, n, address) == 1)
                                return std::nullopt;
                            return BankTransferFault{address, n, false};
                        });
}

bool VerifyFlashPieces(const BankFlashOps& ops, std::span<const uint8_t> image, uint32_t base,
                       IBankTransferSink& sink, const BankPieceLabel& label,
                       BankTransferFault* fault) {
    // One piece-sized buffer serves every read, since ForEachPiece never passes more than
    // kBankPieceSize bytes.
    std::vector<uint8_t> back(kBankPieceSize);
    return ForEachPiece(image, base, sink, label, fault,
                        [&ops, &back](const uint8_t* data, uint32_t n,
                                      uint32_t address) -> std::optional<BankTransferFault> {
                            const bool readOk = ops.read(back.data(), n, address) == 1;
                            if (readOk && std::memcmp(back.data(), data, n) == 0)
                                return std::nullopt;
                            // A failed read is reported with readFailed set and no comparison; a
                            // successful read whose bytes differ is reported with it clear.
                            return BankTransferFault{address, n, !readOk};
                        });
}

bool WriteBankMiddleFile(const std::string& folder, const std::string& name,
                         std::span<const uint8_t> bytes) {
    platform::PrivateFolder dir(folder, true);
    platform::PrivateFile file(dir, name);
    // Commit runs only after a successful full write; an earlier failure returns false without it.
    return file.ok() && platform::WriteAll(file.fd(), bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace bw
