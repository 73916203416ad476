/*
 * Reads the console command line into the context's request and settings, and writes the help, the
 * chip list and the version line. ParseCommandLine clears the operation flags and the request,
 * opens any /Log: file first, then splits each argument at its first ':' into name and value and
 * hands it to ApplyOption, to ApplyReadBackOption for ids the main switch lacks, or to
 * ApplyJobOption; the first refusal ends the parse with 0. After /USBWriterCmd or /OTPWriterCmd
 * every later argument is kept as given for the writer program. Numbers go through ParseHex32 and
 * ParseDec32, which take the whole text or refuse it.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "app/JobOperations.h"
#include "app/OptionTable.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/MainWindowTables.h"

namespace bw {
namespace {

using CT = ConsoleText;

// An id with no table row gives "", so refusal messages still format.
const char* SpellingOf(int id) {
    const OptionRow* row = FindOptionById(id);
    return row ? row->spelling : "";
}

// The whole of `text` from `start` on as digits of `base`: at least one
// digit, nothing else after them, and a value that fits in 32 bits.
bool ParseWholeDigits(const std::string& text, size_t start, int base, uint32_t& out) {
    // No digits at all is refused: "" and a bare "0x" both end here.
    if (start >= text.size())
        return false;
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        int d;
        char c = text[i];
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        // v is at most 0xFFFFFFFF before each step, so v * 16 + 15 still fits in 64 bits and the
        // check after it catches the overflow: "FFFFFFFF" passes, "100000000" is refused at its
        // ninth digit.
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool ParseHex32(const std::string& text, uint32_t& out) {
    size_t start = 0;
    // The "0x" prefix exists only for hexadecimal; decimal text takes no prefix and no sign.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        start = 2;
    return ParseWholeDigits(text, start, 16, out);
}

bool ParseDec32(const std::string& text, uint32_t& out) {
    return ParseWholeDigits(text, 0, 10, out);
}

// Lenient on purpose, unlike ParseDec32: skips spaces and tabs, takes one sign, reads digits up to
// the first non-digit and ignores the rest. "  12abc" gives 12, "-3" gives -3, "x" or "" give 0.
long long ParseLeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        neg = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Once v reaches this bound later digits are dropped; v * 10 + 9 below it still fits in a
        // long long, so a long run of digits never overflows.
        if (v < 0x7FFFFFFFFFFFFFFLL)
            v = v * 10 + (text[i] - '0');
    }
    return neg ? -v : v;
}

int CommandLine::ParseCommandLine(const std::vector<std::string>& args) {
    // No arguments is a window start: the request stays as it was and Console stays unset.
    if (args.empty())
        return 1;
    UiSettings& s = ctx_.settings;
    // Only the letters of /Operation switch these back on.
    s.EraseEnabled = s.ProgramEnabled = s.VerifyEnabled = 0;
    ctx_.request = ConsoleRequest{};
    ctx_.request.Console = 1;

    // The run's own log takes the lines of every option, so it is opened
    // before any is read (not among what a writer program is handed).
    for (const std::string& arg : args) {
        // Arguments after a pass-through marker belong to the writer program and are not scanned
        // for /Log:.
        if (arg == "/USBWriterCmd" || arg == "/OTPWriterCmd")
            break;
        // The second pass meets the same /Log: again; ApplyOption sees the path already in
        // r.LogFile and does not reopen it.
        if (arg.rfind("/Log:", 0) == 0 && ApplyOption(kOptionLog, arg.substr(5)) == 0)
            return 0;
    }

    for (const std::string& arg : args) {
        // The marker itself still goes through ApplyOption, which sets the flag; every later
        // argument is stored verbatim and unchecked.
        if (ctx_.request.UsbWriterCmd || ctx_.request.OtpWriterCmd) {
            ctx_.request.PassThroughArgs.push_back(arg);
            continue;
        }
        // Splitting at the first colon keeps colons inside the value: "/Log:C:\run.log" gives name
        // "/Log" and value "C:\run.log".
        auto colon = arg.find(':');
        std::string name = colon == std::string::npos ? arg : arg.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : arg.substr(colon + 1);
        const OptionRow* match = FindOptionBySpelling(name);
        if (!match) {
            // The job options, kept in their own table.
            auto job = std::find_if(JobOptionTable.begin(), JobOptionTable.end(),
                                    [&](const OptionRow& row) { return name == row.spelling; });
            if (job != JobOptionTable.end()) {
                if (ApplyJobOption(ctx_, *job, value) == 0)
                    return 0;
                // Each accepted option is recorded, a repeated one once per occurrence.
                ctx_.request.GivenOptions.push_back({job->id, job->spelling});
                continue;
            }
            // An unknown name refuses the whole line; nothing after it is read.
            Write(
                StrFormat("%s Can't support the param: %s. Please use /h to show how to use it. %s",
                          CT::Error, EscapeControls(name).c_str(), CT::NewLine));
            return 0;
        }
        if (ApplyOption(match->id, value) == 0)
            return 0;
        ctx_.request.GivenOptions.push_back({match->id, match->spelling});
    }
    return 1;
}

void CommandLine::RefuseValue(const char* option, const std::string& value) {
    Write(StrFormat("%s Can't support the value %s of %s. Please use /h to show how to use it. %s",
                    CT::Error, EscapeControls(value).c_str(), option, CT::NewLine));
}

bool CommandLine::ParseHexOption(const char* option, const std::string& value, uint32_t& out) {
    if (ParseHex32(value, out))
        return true;
    RefuseValue(option, value);
    return false;
}

bool CommandLine::ParseDecimalOption(const char* option, const std::string& value, uint32_t& out) {
    if (ParseDec32(value, out))
        return true;
    RefuseValue(option, value);
    return false;
}

// Example: "0x1A,ff" with limit 4 gives 1A, FF and count 2. Each token is parsed before the limit
// is checked, so with limit 2 "1,2,3" fails on the count and "1,2,ZZ" on the value "ZZ". `bytes`
// and `count` change only once every token passed.
bool CommandLine::ParseByteList(const char* option, const std::string& value, uint8_t* bytes,
                                size_t limit, uint32_t& count) {
    // Taken whole or refused: every token between the ',' is one byte in
    // hexadecimal (00 to FF, an optional "0x"), none may be empty, and there
    // are at most `limit` of them. A typing slip ("AAA", "AA,,BB", nothing)
    // never becomes bytes the operator did not write.
    std::vector<uint8_t> parsed;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        const std::string token =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint32_t v = 0;
        if (token.empty()) {
            RefuseValue(option, value);
            return false;
        }
        if (!ParseHex32(token, v) || v > 0xFF) {
            RefuseValue(option, token);
            return false;
        }
        // `given` counts the commas, so "1,2,3" reports 3 bytes given.
        if (parsed.size() == limit) {
            const size_t given =
                static_cast<size_t>(std::count(value.begin(), value.end(), ',')) + 1;
            Write(
                StrFormat("%s %s takes at most %zu bytes, but %zu are given. Please use /h to "
                          "show how to use it. %s",
                          CT::Error, option, limit, given, CT::NewLine));
            return false;
        }
        parsed.push_back(static_cast<uint8_t>(v));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Only count bytes are written; the callers zero the array first so bytes left from an earlier
    // option do not stay behind.
    std::copy(parsed.begin(), parsed.end(), bytes);
    count = static_cast<uint32_t>(parsed.size());
    return true;
}

// The chip database is read here, on the first option that names a chip. A later chip option
// replaces CurrentChip.
bool CommandLine::FindChip(const std::string& value) {
    ctx_.NeedChips();
    const ChipConfigInfo* chip = ctx_.chips.FindNameIn(value);
    if (!chip) {
        Write(StrFormat("%s Can't support to detect the chip item %s %s", CT::Error,
                        EscapeControls(value).c_str(), CT::NewLine));
        Write(UnknownChipHint());
        return false;
    }
    ctx_.settings.CurrentChip = *chip;
    return true;
}

bool CommandLine::ApplyFile(int slot, std::string value) {
    // Quotes are removed wherever they stand; the path is stored only when the stripped file
    // exists.
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    const std::string shown = EscapeControls(value);
    if (platform::FileExists(value)) {
        ctx_.settings.ImagePath[slot] = value;
        Write(StrFormat("%s Find the file on \"%s\" %s", CT::Information, shown.c_str(),
                        CT::NewLine));
        return true;
    }
    Write(StrFormat("%s Can't find the file on \"%s\" %s", CT::Error, shown.c_str(), CT::NewLine));
    return false;
}

// Returns 1 when the option is taken and 0 when it is refused, which ends the parse. The message
// for a refusal has already been written.
int CommandLine::ApplyOption(int id, const std::string& value) {
    ConsoleRequest& r = ctx_.request;
    UiSettings& s = ctx_.settings;
    const char* option = SpellingOf(id);
    const char* I = CT::Information;
    const char* NL = CT::NewLine;
    // The value as it may be echoed into a line.
    const std::string shown = EscapeControls(value);
    // The value is echoed before it is checked, so a refused value still appears in the console.
    auto getLine = [&](const char* format) { Write(StrFormat(format, I, shown.c_str(), NL)); };
    auto missingFile = [&]() {
        Write(StrFormat("%s Can't find the file %s %s", CT::Error, shown.c_str(), NL));
        return 0;
    };

    switch (id) {
        case 0:
            r.Help = 1;
            Write(StrFormat("%s%s Start to help mode. %s", NL, I, NL));
            return 1;
        case 1:
            r.Console = 1;
            Write(StrFormat("%s%s Start to console mode. %s", NL, I, NL));
            return 1;
        case 2:
            r.OperationGiven = 1;
            // Letters are looked for anywhere in the value: "ev" turns on erase and verify, other
            // characters are ignored, and a value with none of the three leaves every operation
            // off while OperationGiven is still set.
            if (value.find('e') != std::string::npos) {
                s.EraseEnabled = 1;
                Write(StrFormat("%s Detect the erase operation. %s", I, NL));
            }
            if (value.find('p') != std::string::npos) {
                s.ProgramEnabled = 1;
                Write(StrFormat("%s Detect the program operation. %s", I, NL));
            }
            if (value.find('v') != std::string::npos) {
                s.VerifyEnabled = 1;
                Write(StrFormat("%s Detect the verify operation. %s", I, NL));
            }
            return 1;
        case 3:
            // DeviceText is set only for a chip the database knows; DoBankOperation refuses to run
            // without it.
            if (!FindChip(value))
                return 0;
            r.DeviceGiven = 1;
            r.DeviceText = value;
            Write(StrFormat("%s Support to detect the chip item %s %s", I, shown.c_str(), NL));
            return 1;
        case 4:
            // Only a leading integer of 1 sets it: "1", "01" and " 1x" do, "2" and "abc" do not.
            r.SetReset = ParseLeadingInteger(value) == 1 ? 1 : 0;
            Write(StrFormat("%s%s Start to SetReset mode. %s", NL, I, NL));
            return 1;
        case 5:
        // Both ids fill the flash slot; the later one given wins.
        case 7:
            return ApplyFile(kSlotFlash, value) ? 1 : 0;
        case 8:
            return ApplyFile(kSlotLdrom, value) ? 1 : 0;
        case 6:
            return ApplyFile(kSlotSpiFlash, value) ? 1 : 0;
        case 9:
            return ApplyFile(kSlotDataFlash, value) ? 1 : 0;
        case 10:
            // An empty value is taken and leaves the word as it was.
            if (!value.empty() && !ParseHexOption(option, value, r.Config0))
                return 0;
            return 1;
        case 11:
            if (!value.empty() && !ParseHexOption(option, value, r.Config1))
                return 0;
            return 1;
        case 12:
            if (!FindChip(value))
                return 0;
            r.PureRun = 1;
            Write(StrFormat("%s%s Start to PureFreeRun mode. %s", NL, I, NL));
            return 1;
        case 21:
            if (!FindChip(value))
                return 0;
            r.CheckFirmware = 1;
            Write(StrFormat("%s Start to check firmware version. %s", I, NL));
            return 1;
        case 13:
        case 14: {
            getLine(id == 13 ? "%s Get ISP Command Two Wire:%s %s"
                             : "%s Get ISP Command One Wire:%s %s");
            (id == 13 ? r.SpeechCmdTwoWire : r.SpeechCmdOneWire) = 1;
            // Zeroed so a shorter list leaves zeros, not bytes from before, after its last byte.
            r.CommandBytes.fill(0);
            return ParseByteList(option, value, r.CommandBytes.data(),
                                 ConsoleRequest::kMaxCommandBytes, r.CommandLength)
                       ? 1
                       : 0;
        }
        case 15:
            getLine("%s Get One Wire PullHigh/PullLow:%s %s");
            // Cast to 8 bits: 256 gives 0 and -1 gives 255.
            if (!value.empty())
                r.OneWirePullLevel = static_cast<uint8_t>(ParseLeadingInteger(value));
            return 1;
        case 16:
        case 17:
            getLine(id == 16 ? "%s Get UZW Update Resource Binary file :%s %s"
                             : "%s Get UZW Update Partial Resource Binary file :%s %s");
            // The flag and the file are set only for an existing file. InputFile is shared with
            // the test script and NTP options, so the last of them given wins.
            if (!platform::FileExists(value))
                return missingFile();
            (id == 16 ? r.UpdateResource : r.UpdatePartialResource) = 1;
            r.InputFile = value;
            return 1;
        case 18:
            getLine("%s Get UZW Resource Index :%s %s");
            if (!value.empty() && !ParseDecimalOption(option, value, r.ResourceIndex))
                return 0;
            return 1;
        case 19:
            getLine("%s Get UZW Product ID :%s %s");
            if (!value.empty() && !ParseHexOption(option, value, r.ProductId))
                return 0;
            return 1;
        case 20:
            getLine("%s Get UZW Chip PID :%s %s");
            if (!value.empty() && !ParseHexOption(option, value, r.ChipPid))
                return 0;
            return 1;
        case 22:
            r.DecryptSetting = 1;
            Write(StrFormat("%s%s Start to decrypt UI setting file. %s", NL, I, NL));
            return 1;
        case 23:
            r.UsbWriterCmd = 1;
            r.Console = 1;
            Write(StrFormat("%s%s Enter USB Writer Command Mode. %s", NL, I, NL));
            return 1;
        case 24:
            r.OtpWriterCmd = 1;
            r.Console = 1;
            Write(StrFormat("%s%s Enter OTP Writer Command Mode. %s", NL, I, NL));
            return 1;
        case 25:
            s.EnableInterrupt = 1;
            return 1;
        case 26:
            getLine("%s Get Test Script file :%s %s");
            if (!platform::FileExists(value))
                return missingFile();
            r.TestScript = 1;
            r.InputFile = value;
            return 1;
        case 27:
            r.GetUserDataInfo = 1;
            return 1;
        case 28:
            r.GetResDataInfo = 1;
            return 1;
        case 29: {
            r.LoadUserData = 1;
            // The length defaults to the maximum; a number outside 1 to the maximum, such as 0, is
            // taken but leaves the default. Text that is not decimal is refused.
            r.UserDataLength = ConsoleRequest::kMaxUserData;
            if (!value.empty()) {
                uint32_t n = 0;
                if (!ParseDecimalOption(option, value, n))
                    return 0;
                if (n >= 1 && n <= ConsoleRequest::kMaxUserData)
                    r.UserDataLength = n;
            }
            return 1;
        }
        case 30:
            r.SaveUserData = 1;
            r.UserData.fill(0);
            // The length of the data becomes the number of bytes given.
            return ParseByteList(option, value, r.UserData.data(), ConsoleRequest::kMaxUserData,
                                 r.UserDataLength)
                       ? 1
                       : 0;
        case 31:
        case 32:
            getLine(id == 31 ? "%s Get offline external flash file :%s %s"
                             : "%s Get offline internal flash file :%s %s");
            if (!platform::FileExists(value))
                return missingFile();
            r.Offline = 1;
            if (id == 31) {
                s.ImageInUse[kSlotSpiFlash] = 1;
                s.ImagePath[kSlotSpiFlash] = value;
            } else {
                s.ImageInUse[kSlotFlash] = 1;
                s.ImagePath[kSlotFlash] = value;
            }
            return 1;
        case 33: {
            getLine("%s Get offline set limiter count:%s %s");
            // Only a positive count turns the limiter on; "0", "-5" or "abc" leave the earlier
            // limit setting untouched.
            long long n = ParseLeadingInteger(value);
            if (n > 0) {
                s.LimitCountEnabled = 1;
                s.LimitCount = static_cast<uint64_t>(n);
            }
            return 1;
        }
        case 34:
            getLine("%s Get create NTP file :%s %s");
            if (!platform::FileExists(value))
                return missingFile();
            r.CreateFileNtp = 1;
            r.InputFile = value;
            return 1;
        case 35:
            getLine("%s Get output file :%s %s");
            // Taken as given: no quotes removed and no check that the folder exists.
            r.OutputPath = value;
            return 1;
        case kOptionListChips:
            r.ListChips = 1;
            return 1;
        case kOptionListWriters:
            r.ListWriters = 1;
            return 1;
        case kOptionWriter: {
            std::string identifier = value;
            // A value of nothing but quotes is refused like an empty one.
            identifier.erase(std::remove(identifier.begin(), identifier.end(), '"'),
                             identifier.end());
            if (identifier.empty()) {
                RefuseValue(option, value);
                return 0;
            }
            r.WriterGiven = 1;
            r.Writer = identifier;
            return 1;
        }
        case kOptionLog: {
            std::string path = value;
            path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
            if (path.empty()) {
                RefuseValue(option, value);
                return 0;
            }
            // Opened while the line is read (first, see ParseCommandLine); a
            // file that cannot be written is told as a warning and the run
            // goes on.
            if (path != r.LogFile) {
                // Two different /Log: options open each file in turn during the first pass; the
                // last one stays in r.LogFile.
                r.LogFile = path;
                GetLogger()->UseRunLog(path, kLogTrace);
            }
            return 1;
        }
        case kOptionSerial: {
            std::string lower = value;
            // "next" is matched in any case; anything else must be a hexadecimal number. Each form
            // clears the other's flag, so the later option wins.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower == "next") {
                r.SerialNext = 1;
                r.SerialNumberGiven = 0;
                return 1;
            }
            if (!ParseHexOption(option, value, r.SerialNumber))
                return 0;
            r.SerialNumberGiven = 1;
            r.SerialNext = 0;
            return 1;
        }
        case kOptionSerialOffset:
            return ParseHexOption(option, value, r.SerialOffset) ? 1 : 0;
        case kOptionVersion:
            // Answered before start-up (AsksForVersion); here only for completeness.
            Write(VersionLine());
            return 1;
        default:
            // Ids without a case here are the read-back options; any other id is refused there.
            return ApplyReadBackOption(id, value);
    }
}

int CommandLine::ApplyReadBackOption(int id, const std::string& value) {
    ConsoleRequest& r = ctx_.request;
    const char* option = SpellingOf(id);
    // Marked even when the value is then refused; the upload file itself (100) does not count.
    if (id != 100)
        r.UploadOptionGiven = 1;
    switch (id) {
        case 100: {
            std::string path = value;
            path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
            if (path.empty()) {
                RefuseValue(option, value);
                return 0;
            }
            Write(StrFormat("%s Get upload file :%s %s", CT::Information,
                            EscapeControls(path).c_str(), CT::NewLine));
            r.Upload = 1;
            r.UploadPath = path;
            return 1;
        }
        case 101:
            return ParseHexOption(option, value, r.UploadStart) ? 1 : 0;
        case 102:
            if (!ParseHexOption(option, value, r.UploadSize))
                return 0;
            // A size of 0 parses but is refused: it would read nothing.
            if (r.UploadSize == 0) {
                RefuseValue(option, value);
                return 0;
            }
            r.UploadSizeGiven = 1;
            return 1;
        case 103:
            // Only the exact texts "1" and "2", stored as the numbers 1 and 2.
            if (value != "1" && value != "2") {
                RefuseValue(option, value);
                return 0;
            }
            r.UploadSource = static_cast<uint8_t>(value[0] - '0');
            return 1;
        case 104:
            r.UploadOffline = 1;
            return 1;
        default:
            return 0;
    }
}

// Mode 0 uses its own list, any other mode the list of mode 1. Rows without an example are
// skipped. Always returns 1.
int CommandLine::ShowHelp(int mode) {
    const char* NL = CT::NewLine;
    Write(
        StrFormat("%s==============================%sExample to use command:%s"
                  "==============================%s",
                  NL, NL, NL, NL));
    auto showRow = [&](const OptionRow& row) {
        if (row.example[0] != '\0')
            Write(StrFormat("\n@ %s\r\nEx. \"%s\" %s\r\n", row.description,
                            EscapeControls(ctx_.paths().exeName).c_str(), row.example));
    };
    auto show = [&](int id) {
        if (const OptionRow* row = FindOptionById(id))
            showRow(*row);
    };
    for (int id :
         mode == 0 ? std::span<const int>(HelpListMode0) : std::span<const int>(HelpListMode1))
        show(id);
    // Beyond the specified lists: read-back (writer mode 1), /ListChips, the job options.
    if (mode == 1) {
        for (int id : HelpListReadBack)
            show(id);
        for (int id : HelpListSerial)
            show(id);
    }
    for (int id : HelpListAdditions)
        show(id);
    for (const auto& row : JobOptionTable)
        showRow(row);
    Write(ManualPageLine());
    return 1;
}

int CommandLine::ShowWindowModeHelp(int mode) {
    Write(StrFormat(
        "%s Writer mode %d (%s) runs from the main window: start burnwright without arguments. "
        "The console operations serve writer modes 0 and 1; the writer mode is the Mode key of "
        "the station settings (settings/mode0.ini to mode3.ini hold the plain settings of each; "
        "burnwright-cipher encrypt makes burnwright.ini of one). %s",
        CT::Information, mode, mode == 2 ? "the U812 Bank writer" : "the OTP Bank writer",
        CT::NewLine));
    Write(ManualPageLine());
    return 1;
}

std::string CommandLine::ManualPageLine() {
    return StrFormat(
        "%sThe manual page tells every option and exit status: man burnwright (in a build "
        "folder: man -l build/man/burnwright.1)%s",
        CT::NewLine, CT::NewLine);
}

std::string UnknownChipHint() {
    return StrFormat("%s /Console /ListChips lists the chip items of this writer mode. %s",
                     CT::Information, CT::NewLine);
}

namespace {

// "128 KiB", or the bytes when not whole KiB.
std::string SizeText(uint32_t bytes) {
    // 131072 gives "128 KiB", 1000 gives "1000 bytes".
    if (bytes % 1024 == 0)
        return StrFormat("%u KiB", bytes / 1024);
    return StrFormat("%u bytes", bytes);
}

}  // namespace

int CommandLine::ListChips() {
    ctx_.NeedChips();
    // Reads the chip database if not yet read. An empty list writes nothing and still returns 1.
    for (const ChipConfigInfo& chip : ctx_.chips) {
        // Beside the series code: the series it belongs to (as the Chip menu
        // names it) and the size of the chip's flash, when the database gives one.
        const auto menu = ChipSeriesMenuOf(chip.SeriesEnum);
        std::string about = menu ? ChipSeriesMenus()[*menu].title : "no known series";
        if (chip.ApRomSize != 0)
            about += ", flash " + SizeText(chip.ApRomSize);
        Write(StrFormat("%s Chip item %s Series Enum:0x%.8X (%s) %s", CT::Information,
                        EscapeControls(chip.ChipName).c_str(), chip.SeriesEnum, about.c_str(),
                        CT::NewLine));
    }
    return 1;
}

// "--version" and "--version /Console" give true; "--version /Help", "/Console" alone or no
// arguments give false.
bool AsksForVersion(const std::vector<std::string>& args) {
    // Only a line that asks for nothing else: beside other work the version
    // is written while the line is read, and the work is done too.
    bool version = false;
    for (const std::string& arg : args) {
        if (arg == "--version")
            version = true;
        else if (arg != "/Console" && arg.rfind("/Console:", 0) != 0)
            return false;
    }
    return version;
}

std::string VersionLine() {
    // The version comes from the build's BURNWRIGHT_VERSION macro.
    return std::string("burnwright ") + BURNWRIGHT_VERSION + CT::NewLine;
}

}  // namespace bw
