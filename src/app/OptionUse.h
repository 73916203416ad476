#pragma once
// Which operation a console command line runs, and which of its options that
// operation acts on.
//
// The dispatchers of the two writer modes run exactly one operation, chosen
// by a fixed priority (ChooseConsoleOperation is that order, the one place it
// is written down). Every other option of the line must belong to the chosen
// operation: an option it would not act on (a second operation, a file the
// operation does not write, a value given twice) makes the whole line refused
// before any device is touched, so the exit status never says "done" over
// work that was dropped.
#include <string>

#include "app/AppContext.h"

namespace bw {

enum class ConsoleOperation {
    None,  // nothing to run (an /Operation naming no letter, /Console alone)
    Help,
    ListChips,
    ListWriters,
    Export,
    Import,
    CheckConnection,
    PureRun,
    Upload,
    Operation,         // writer mode 1: erase, program, verify online
    OfflineOperation,  // writer mode 1: the offline writer's files
    SpeechCommandTwoWire,
    SpeechCommandOneWire,
    CheckFirmware,
    UpdateResource,
    UpdatePartialResource,
    DecryptSetting,
    ExternalWriter,
    TestScript,
    LoadUserData,
    SaveUserData,
    UserDataInfo,
    ResDataInfo,
    CreateFileNtp,
    BankOperation,  // writer mode 0: erase, program, verify on a Bank writer
};

// The operation the dispatcher of the context's writer mode (0 or 1) runs for
// the request, in its priority order.
ConsoleOperation ChooseConsoleOperation(const AppContext& ctx);

// How the refusal names an operation ("the connection check (/Device)").
std::string ConsoleOperationName(ConsoleOperation operation, const AppContext& ctx);

// True when `operation` reads chip records (so the chip database must be
// deciphered for it); help, the writer list and the operations that reach no
// chip of this program's own do not.
bool OperationNeedsChips(ConsoleOperation operation);

// True when `operation` acts on the option `id` (as the request and the
// selected chip stand).
bool OperationUsesOption(ConsoleOperation operation, int id, const AppContext& ctx);

// Every option of the command line is acted on: else one Error line names the
// first option that would be ignored (or given twice) and the result is
// false (the line is refused, status 2).
bool CheckOptionsActedOn(AppContext& ctx);

}  // namespace bw
