/*
 * Chooses the one operation a console command line runs and refuses the line if any option on it
 * would go unused. ChooseConsoleOperation tests the request flags and the e/p/v letters in a fixed
 * priority. CheckOptionsActedOn calls it, then walks the given options in order and asks
 * OperationUsesOption about each one. That function consults the per-operation table through RowOf
 * and adds special cases for saved jobs, the speech OTP series, the Bank config words and the
 * serial offset. The first unused or repeated single-value option writes one Error line, logs it
 * and makes the check return false. ConsoleOperationName supplies the operation's wording for that
 * message.
 */
#include "app/OptionUse.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/BankOperations.h"
#include "app/JobOperations.h"
#include "app/OptionTable.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"

namespace bw {
namespace {

using CT = ConsoleText;
using Op = ConsoleOperation;

// Option identifiers of the tables (OptionTable.cpp, JobOperations.h).
enum : int {
    // These values must equal the id column of OptionTable (0 to 35) and ReadBackOptionTable (100
    // to 104). Platform ids come from the kOption constants, so changing a row's id means changing
    // it here as well.
    kHelp = 0,
    kConsole = 1,
    kOperation = 2,
    kDevice = 3,
    kSetReset = 4,
    kFlashFile = 5,
    kSpiFlashFile = 6,
    kAprom = 7,
    kLdrom = 8,
    kDataFlash = 9,
    kConfig0 = 10,
    kConfig1 = 11,
    kPureRun = 12,
    kTwoWire = 13,
    kOneWire = 14,
    kPullLevel = 15,
    kUpdateResource = 16,
    kUpdatePartial = 17,
    kResIndex = 18,
    kProductId = 19,
    kChipPid = 20,
    kCheckFirmware = 21,
    kDecrypt = 22,
    kUsbWriter = 23,
    kOtpWriter = 24,
    kInterrupt = 25,
    kTestScript = 26,
    kUserDataInfo = 27,
    kResDataInfo = 28,
    kLoadUserData = 29,
    kSaveUserData = 30,
    kOfflineExternal = 31,
    kOfflineInternal = 32,
    kLimitCount = 33,
    kCreateNtp = 34,
    kOutputPath = 35,
    kUpload = 100,
    kUploadStart = 101,
    kUploadSize = 102,
    kUploadSource = 103,
    kUploadOffline = 104,
};

// Compared with the selected chip's SeriesEnum: for this series /Device accepts neither /SetReset
// nor /Writer.
constexpr uint32_t kSpeechOtpSeries = 0x00900006;

// /Console, the version option and /Log are accepted in OperationUsesOption and are not listed
// here. /Writer and /EnableInterrupt are decided by the two flags, not by the options list.
struct OperationRow {
    Op operation;
    const char* name;
    std::vector<int> options;  // the options it acts on besides those every line may carry
    bool writer;               // it opens a writer through the buses (/Writer)
    bool interrupt;            // it tests the external interrupt (/EnableInterrupt)
};

// Built once, on the first call, as a function-local static. Order matters only for lookup. RowOf
// falls back to front(), the None row, whose empty list makes an operation missing from this table
// accept only the options every line may carry. Operation and BankOperation share a name;
// ConsoleOperationName tells saved jobs apart itself.
const std::vector<OperationRow>& Rows() {
    static const std::vector<OperationRow> rows = {
        {Op::None, "a command line without an operation", {}, false, false},
        {Op::Help, "the help (/Help)", {kHelp}, false, false},
        {Op::ListChips, "the chip list (/ListChips)", {kOptionListChips}, false, false},
        {Op::ListWriters, "the writer list (/ListWriters)", {kOptionListWriters}, false, false},
        {Op::Export, "the export (/Export)", {kOptionExport, kOptionProject}, false, false},
        {Op::Import, "the import (/Import)", {kOptionImport, kOptionProject}, false, false},
        {Op::CheckConnection, "the connection check (/Device)", {kDevice, kSetReset}, true, false},
        {Op::PureRun, "the free run (/PureRun)", {kPureRun}, true, false},
        {Op::Upload,
         "the read-back (/Upload)",
         {kUpload, kUploadStart, kUploadSize, kUploadSource, kUploadOffline},
         true,
         false},
        {Op::Operation,
         "the operation (/Operation)",
         {kOperation, kFlashFile, kAprom, kSpiFlashFile, kOptionSerial, kOptionSerialOffset},
         true,
         true},
        {Op::OfflineOperation,
         "the offline operation (/Operation with /OfflineInternalFlash or /OfflineExternalFlash)",
         {kOperation, kOfflineInternal, kOfflineExternal, kLimitCount},
         true,
         true},
        {Op::SpeechCommandTwoWire,
         "the two-wire speech-chip command (/UZWCmdTwoWire)",
         {kTwoWire},
         true,
         false},
        {Op::SpeechCommandOneWire,
         "the one-wire speech-chip command (/UZWCmdOneWire)",
         {kOneWire, kPullLevel},
         true,
         false},
        {Op::CheckFirmware, "the firmware check (/CheckFWVer)", {kCheckFirmware}, true, false},
        {Op::UpdateResource,
         "the resource update (/UZWUpdateResource)",
         {kUpdateResource, kProductId, kChipPid},
         true,
         true},
        {Op::UpdatePartialResource,
         "the partial resource update (/UZWUpdatePartialResource)",
         {kUpdatePartial, kResIndex},
         true,
         true},
        {Op::DecryptSetting,
         "the decryption of the settings file (/DecryptSetting)",
         {kDecrypt},
         false,
         false},
        {Op::ExternalWriter,
         "the external writer program (/USBWriterCmd or /OTPWriterCmd)",
         {kUsbWriter, kOtpWriter},
         false,
         false},
        {Op::TestScript, "the test script (/TestScript)", {kTestScript}, false, false},
        {Op::LoadUserData, "the user data read (/UZWLoadUserData)", {kLoadUserData}, true, false},
        {Op::SaveUserData, "the user data write (/UZWSaveUserData)", {kSaveUserData}, true, true},
        {Op::UserDataInfo,
         "the user data information (/UZWGetUserDataInfo)",
         {kUserDataInfo},
         true,
         false},
        {Op::ResDataInfo,
         "the resource information (/UZWGetResDataInfo)",
         {kResDataInfo, kResIndex},
         true,
         false},
        {Op::CreateFileNtp,
         "the factory file (/CreateFileNTP)",
         {kCreateNtp, kOutputPath},
         false,
         false},
        {Op::BankOperation,
         "the operation (/Operation)",
         {kOperation, kDevice, kFlashFile, kAprom, kLdrom, kDataFlash, kSpiFlashFile, kConfig0,
          kConfig1},
         true,
         false},
    };
    return rows;
}

// Linear search. An operation without a row gets the None row rather than a failure.
const OperationRow& RowOf(Op operation) {
    for (const auto& row : Rows())
        if (row.operation == operation)
            return row;
    return Rows().front();
}

// Options whose value replaces an earlier one: given twice, the first would
// be ignored. The two spellings of the flash (APROM) file name one image.
int ValueKey(int id) {
    // kAprom (7) maps to kFlashFile (5), and every other id maps to itself. The duplicate check
    // compares these keys, so /FlashFile:a followed by /APROMFile:b is a collision.
    return id == kAprom ? kFlashFile : id;
}
// Ids outside this set, such as kConsole, kOperation, kHelp, kInterrupt and kUploadOffline, may be
// given more than once without a refusal.
bool TakesOneValue(int id) {
    static const std::set<int> kSingle = {
        kDevice,          kSetReset,
        kFlashFile,       kSpiFlashFile,
        kAprom,           kLdrom,
        kDataFlash,       kConfig0,
        kConfig1,         kPureRun,
        kTwoWire,         kOneWire,
        kPullLevel,       kUpdateResource,
        kUpdatePartial,   kResIndex,
        kProductId,       kChipPid,
        kCheckFirmware,   kTestScript,
        kLoadUserData,    kSaveUserData,
        kOfflineExternal, kOfflineInternal,
        kLimitCount,      kCreateNtp,
        kOutputPath,      kOptionWriter,
        kUpload,          kUploadStart,
        kUploadSize,      kUploadSource,
        kOptionExport,    kOptionImport,
        kOptionProject,   kOptionLog,
        kOptionSerial,    kOptionSerialOffset,
    };
    return kSingle.count(id) != 0;
}

// True when the parsed settings ask for at least one of erase, program or verify; an /Operation
// naming none of them leaves all three false.
bool AnyLetter(const UiSettings& s) {
    return s.EraseEnabled || s.ProgramEnabled || s.VerifyEnabled;
}

}  // namespace

// The first five tests apply in every writer mode. Example, mode 1 with /Device and
// /Operation:epv: this returns CheckConnection, whose row lacks kOperation, so CheckOptionsActedOn
// refuses /Operation:epv.
ConsoleOperation ChooseConsoleOperation(const AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    const UiSettings& s = ctx.settings;
    if (r.Help)
        return Op::Help;
    if (r.ListChips)
        return Op::ListChips;
    if (r.ListWriters)
        return Op::ListWriters;
    if (!r.ExportFile.empty())
        return Op::Export;
    if (!r.ImportFile.empty())
        return Op::Import;
    // Only Mode 0 takes this short chain; any other Mode value falls through to the chain below.
    if (s.Mode == 0) {
        if (AnyLetter(s))
            return Op::BankOperation;
        if (r.DecryptSetting)
            return Op::DecryptSetting;
        if (r.TestScript)
            return Op::TestScript;
        return Op::None;
    }
    if (r.DeviceGiven)
        return Op::CheckConnection;
    if (r.PureRun)
        return Op::PureRun;
    if (r.Upload)
        return Op::Upload;
    // With letters present, the request's Offline flag alone chooses between the offline and
    // online rows.
    if (AnyLetter(s))
        return r.Offline ? Op::OfflineOperation : Op::Operation;
    if (r.SpeechCmdTwoWire)
        return Op::SpeechCommandTwoWire;
    if (r.SpeechCmdOneWire)
        return Op::SpeechCommandOneWire;
    if (r.CheckFirmware)
        return Op::CheckFirmware;
    if (r.UpdateResource)
        return Op::UpdateResource;
    if (r.UpdatePartialResource)
        return Op::UpdatePartialResource;
    if (r.DecryptSetting)
        return Op::DecryptSetting;
    if (r.UsbWriterCmd || r.OtpWriterCmd)
        return Op::ExternalWriter;
    if (r.TestScript)
        return Op::TestScript;
    if (r.LoadUserData)
        return Op::LoadUserData;
    if (r.SaveUserData)
        return Op::SaveUserData;
    if (r.GetUserDataInfo)
        return Op::UserDataInfo;
    if (r.GetResDataInfo)
        return Op::ResDataInfo;
    if (r.CreateFileNtp)
        return Op::CreateFileNtp;
    return Op::None;
}

namespace {

// /Project with /Operation: the saved job names the chip, the images and the
// words, so the options that would name them are not used.
bool RunsSavedJob(ConsoleOperation operation, const AppContext& ctx) {
    // Only the two erase/program/verify operations run a saved job. Elsewhere /Project is judged
    // by the row's list, which only Export and Import include.
    return (operation == Op::Operation || operation == Op::BankOperation) &&
           !ctx.request.ProjectFile.empty();
}

}  // namespace

// The saved-job test comes first because Operation and BankOperation otherwise share one row name.
// When both writer flags are set, the USB wording wins, matching the test order here.
std::string ConsoleOperationName(ConsoleOperation operation, const AppContext& ctx) {
    if (RunsSavedJob(operation, ctx))
        return "the saved job (/Project with /Operation)";
    if (operation == Op::ExternalWriter)
        return ctx.request.UsbWriterCmd ? "the USB writer program (/USBWriterCmd)"
                                        : "the OTP writer program (/OTPWriterCmd)";
    return RowOf(operation).name;
}

// Default is true, so a new enum value needs chips unless it is added to this list. ListChips,
// Export, Import and every device operation do need chips.
bool OperationNeedsChips(ConsoleOperation operation) {
    switch (operation) {
        case Op::None:
        case Op::Help:
        case Op::ListWriters:
        case Op::DecryptSetting:
        case Op::ExternalWriter:
        case Op::TestScript:  // each line is a run of its own
            return false;
        default:
            return true;
    }
}

// Order of tests: options allowed on every line, an /Operation without letters (accepted for any
// operation), saved-job exclusions, the /Writer and /EnableInterrupt flags, membership in the row,
// and finally per-option conditions. Example: a BankOperation for a series where BankWordsTaken
// returns 1 accepts /CFG0 and refuses /CFG1.
bool OperationUsesOption(ConsoleOperation operation, int id, const AppContext& ctx) {
    const UiSettings& s = ctx.settings;
    // Every line may carry these: console mode, the version line, which is
    // written while the line is read, and the run's own log.
    if (id == kConsole || id == kOptionVersion || id == kOptionLog)
        return true;
    // An /Operation that names none of e, p, v asks for nothing.
    if (id == kOperation && !AnyLetter(s))
        return true;
    const OperationRow& row = RowOf(operation);
    const uint32_t series = s.CurrentChip.SeriesEnum;
    if (RunsSavedJob(operation, ctx)) {
        if (id == kOptionProject)
            return true;
        static const std::set<int> kNamedByTheJob = {kDevice,    kFlashFile,    kAprom,   kLdrom,
                                                     kDataFlash, kSpiFlashFile, kConfig0, kConfig1};
        if (kNamedByTheJob.count(id) != 0)
            return false;
    }
    // For CheckConnection on the speech OTP series, /Writer is refused even though that row's
    // writer flag is set.
    if (id == kOptionWriter)
        return row.writer && !(operation == Op::CheckConnection && series == kSpeechOtpSeries);
    if (id == kInterrupt)
        return row.interrupt;
    // Any id missing from the row is refused, including /Project outside a saved job, Export and
    // Import.
    if (std::find(row.options.begin(), row.options.end(), id) == row.options.end())
        return false;
    // The offset places a serial number: without /Serial nothing is placed.
    if (id == kOptionSerialOffset)
        return ctx.request.SerialNext || ctx.request.SerialNumberGiven;
    // The OTP writer program checks the speech OTP chip; it has no reset.
    if (operation == Op::CheckConnection && id == kSetReset)
        return series != kSpeechOtpSeries;
    // The Bank page of the chip writes the words its family has.
    if (operation == Op::BankOperation && (id == kConfig0 || id == kConfig1)) {
        // The number of config words taken depends on the series and on whether a DataFlash image
        // path is set. /CFG0 needs at least 1 word and /CFG1 at least 2.
        const int words = BankWordsTaken(series, !s.ImagePath[kSlotDataFlash].empty());
        return id == kConfig0 ? words >= 1 : words >= 2;
    }
    return true;
}

// Options are checked in the order they were given, and the first failure ends the check. seen
// points into ctx.request.GivenOptions, which the loop leaves unchanged. Example in mode 1:
// "/Console /Operation:epv /FlashFile:a /APROMFile:b" passes the use test, then fails on equal
// keys with "/FlashFile and /APROMFile name the same image".
bool CheckOptionsActedOn(AppContext& ctx) {
    const ConsoleOperation operation = ChooseConsoleOperation(ctx);
    auto refuse = [&](const std::string& why) {
        // The refusal goes both to the console, framed by CT::Error and CT::NewLine, and to the
        // log at kLogError. Returning false lets each check end with return refuse(...).
        ctx.Write(StrFormat("%s %s %s", CT::Error, why.c_str(), CT::NewLine));
        GetLogger()->Log("%s: refused: %s", kLogError, "CheckOptionsActedOn", why.c_str());
        return false;
    };
    std::vector<const GivenOption*> seen;
    for (const GivenOption& given : ctx.request.GivenOptions) {
        const char* spelling = given.spelling.c_str();
        // The use test runs before the duplicate test, so an unused option given twice is reported
        // as ignored, not as repeated.
        if (!OperationUsesOption(operation, given.id, ctx))
            return refuse(StrFormat(
                "%s would be ignored: %s does not use it. Leave it out, or give it on a command "
                "line of its own.",
                spelling, ConsoleOperationName(operation, ctx).c_str()));
        if (TakesOneValue(given.id)) {
            auto earlier = std::find_if(seen.begin(), seen.end(), [&](const GivenOption* o) {
                return ValueKey(o->id) == ValueKey(given.id);
            });
            if (earlier != seen.end()) {
                const std::string& first = (*earlier)->spelling;
                return refuse(
                    first == given.spelling
                        ? StrFormat("%s is given twice: only one value would be used.", spelling)
                        : StrFormat("%s and %s name the same image: only one would be used.",
                                    first.c_str(), spelling));
            }
        }
        seen.push_back(&given);
    }
    return true;
}

}  // namespace bw
