#include "app/ConsoleRecords.h"

#include <mutex>

#include "app/OptionUse.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/StopSignals.h"

namespace bw {
namespace {

using CT = ConsoleText;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) !=
                                    std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

// Passes the console text on and keeps the text of the last "Error:" line:
// the failing step of a run whose page passed but whose process failed.
class ConsoleRecords::ErrorNotingSink final : public IConsoleSink {
public:
    explicit ErrorNotingSink(IConsoleSink& inner) : inner_(inner) {}
    using IConsoleSink::WriteConsoleText;
    void WriteConsoleText(const char* text, size_t length) override {
        inner_.WriteConsoleText(text, length);
        const std::string line(text, length);
        const std::string prefix = std::string(CT::Error) + " ";
        if (line.rfind(prefix, 0) != 0)
            return;
        std::string body = line.substr(prefix.size());
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' '))
            body.pop_back();
        std::lock_guard<std::mutex> hold(mutex_);
        lastError_ = body;
    }
    std::string lastError() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return lastError_;
    }

private:
    IConsoleSink& inner_;
    mutable std::mutex mutex_;
    std::string lastError_;
};

ConsoleRecords::ConsoleRecords(AppContext& ctx)
    : ctx_(ctx), console_(ctx.console), witness_(ctx.witness) {}

ConsoleRecords::~ConsoleRecords() {
    ctx_.console = console_;
    ctx_.witness = witness_;
}

bool ConsoleRecords::Recorded(const AppContext& ctx) {
    switch (ChooseConsoleOperation(ctx)) {
        case ConsoleOperation::Operation:
        case ConsoleOperation::OfflineOperation:
        case ConsoleOperation::BankOperation:
            return true;
        case ConsoleOperation::ExternalWriter:
            // A run of the writer program with a job file programs; a device
            // query or an information request does not.
            for (const std::string& arg : ctx.request.PassThroughArgs)
                if (StartsWithNoCase(arg, "/ObjBinFile:"))
                    return true;
            return false;
        default:
            return false;
    }
}

bool ConsoleRecords::Prepare() {
    if (!Recorded(ctx_))
        return true;
    auto refuse = [this](const std::string& why) {
        ctx_.Write(StrFormat("%s %s %s", CT::Error, EscapeControls(why).c_str(), CT::NewLine));
        GetLogger()->Log("%s: %s", kLogError, "ConsoleRecords::Prepare", why.c_str());
        return false;
    };
    recording_ = std::make_unique<RunRecording>(ctx_.settings);
    const bool serialNext = ctx_.request.SerialNext != 0;
    if (serialNext) {
        if (recording_->off())
            return refuse(
                "/Serial:next takes its number from the production records, which are switched "
                "off on this station ([RECORDS] Store=off or BURNWRIGHT_RECORDS=off).");
        uint32_t start = 0;
        std::string why;
        if (!ParseSeriesStart(ctx_.settings, &start, &why))
            return refuse(why + ": /Serial:next cannot start a new series.");
    }
    if (serialNext) {
        // The number is taken before the chip is written: the store must be
        // there now.
        std::string error;
        if (!recording_->Open(&error))
            return refuse(error + "; the run did not begin.");
    } else {
        // Opened while the run prepares; the run waits for it before it
        // touches a chip, and a store that could not be opened ends it there.
        recording_->OpenInBackground();
    }
    sink_ = std::make_unique<ErrorNotingSink>(*console_);
    ctx_.console = sink_.get();
    ctx_.witness = recording_.get();
    return true;
}

int ConsoleRecords::Finish(int status) {
    if (!recording_ || !recording_->pending())
        return status;
    const std::string otherwise = sink_ ? sink_->lastError() : std::string();
    std::string error;
    if (recording_->Finish(status, otherwise, &error))
        return status;
    ctx_.Write(StrFormat("%s %s %s", CT::Error, EscapeControls(error).c_str(), CT::NewLine));
    // A stopped run stays stopped; any other run failed without its record.
    return platform::StopSignals::Received() != 0 ? status : 1;
}

}  // namespace bw
