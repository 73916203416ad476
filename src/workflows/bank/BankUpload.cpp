/*
 * Reads a range of a storage flash into a pending file beside the target. The file is put in place
 * only after every piece read the same twice and was written. OnUpload records the request and
 * queues the command. The page's worker later runs UploadProcess, which takes the page lock, picks
 * the storage's operations, opens the writer and runs ReadBackToFile as one step.
 */
#include "workflows/bank/BankUpload.h"

#include <algorithm>
#include <vector>

#include "log/StrFormat.h"
#include "platform/PendingFile.h"
#include "workflows/ReadTwice.h"
#include "workflows/bank/BankPageFrame.h"

namespace bw {

bool ReadBackToFile(const BankFlashOps& ops, const BankUploadRequest& request,
                    IBankTransferSink& sink, std::string& text) {
    const std::string shown = EscapeControls(request.path);
    platform::PendingFile file(request.path);
    if (!file.open()) {
        text = StrFormat("Create File to %s Fail!!!", shown.c_str());
        return false;
    }
    sink.Status("Upload data to file");
    sink.ShowPercent(true);
    sink.Percent(0);
    std::vector<uint8_t> piece(kBankPieceSize);
    std::vector<uint8_t> again(kBankPieceSize);
    auto read = [&ops](uint8_t* b, uint32_t n, uint32_t a) { return ops.read(b, n, a) == 1; };
    // Pieces start at request.start. With start 0x1000 and size 0x9000, it reads 0x4000 at 0x1000,
    // 0x4000 at 0x5000 and 0x1000 at 0x9000. A size of 0 skips the loop and goes straight to
    // Commit.
    for (uint64_t done = 0; done < request.size;) {
        const auto n =
            static_cast<uint32_t>(std::min<uint64_t>(kBankPieceSize, request.size - done));
        const auto address = static_cast<uint32_t>(request.start + done);
        const TwiceRead got = ReadTwice(read, piece.data(), again, n, address);
        // Any outcome but Same fails; only Differ adds the line naming the piece's size and
        // address.
        if (got != TwiceRead::Same) {
            sink.ShowPercent(false);
            text = request.storage == 2 ? "SPIFlash2 Read Fail!!!" : "SPIFlash1 Read Fail!!!";
            if (got == TwiceRead::Differ)
                text += "\n" + ReadsDifferText(n, address);
            return false;
        }
        if (!file.Write(piece.data(), n)) {
            sink.ShowPercent(false);
            text = "Flash Write Middle File Fail!!!";
            return false;
        }
        done += n;
        sink.Percent(static_cast<int>(static_cast<double>(done) * 100.0 / request.size));
        if (TransferStopped(sink)) {
            // Ctrl-C, SIGTERM or the window closing: nothing is put in place.
            sink.ShowPercent(false);
            text = CBankPageFrame::kStopText;
            return false;
        }
    }
    sink.ShowPercent(false);
    // Reached only after the last piece; every earlier return leaves the file uncommitted.
    if (!file.Commit()) {
        text = "Flash Write Middle File Fail!!!";
        return false;
    }
    text = StrFormat("Store File to %s Success!!!", shown.c_str());
    return true;
}

}  // namespace bw

// ------------------------------------------------------------- the pages' read-back

namespace bw {

void CBankPageFrame::OnUpload(const BankUploadRequest& request) {
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        // Kept under statusMutex_ for the worker. A second upload made before the worker copies it
        // replaces this one.
        upload_ = request;
    }
    QueueCommand(kUpload);
}

int CBankPageFrame::UploadProcess() {
    auto hold = LockPage();
    // Without the page lock the command is dropped, leaving status and writer untouched.
    if (!hold.owns_lock())
        return 0;
    BankUploadRequest request;
    {
        std::lock_guard<std::mutex> statusHold(statusMutex_);
        request = upload_;
    }
    const auto ops = StorageOps(request.storage);
    BeginProcess("UploadProcess");
    bool ok = ops.has_value();
    if (!ok)
        SetStatus(StrFormat("The writer has no storage flash %d.", request.storage),
                  kStatusColourFail);
    // The assignment inside the condition records an open failure in ok. The writer is closed only
    // when it was opened, and EndProcess runs on every path after BeginProcess.
    if (ok && (ok = OpenForProcess())) {
        std::string text;
        ok = Step("Upload", ReadBackToFile(*ops, request, *this, text));
        SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
        CloseWriter();
    }
    return EndProcess("UploadProcess", ok);
}

}  // namespace bw
