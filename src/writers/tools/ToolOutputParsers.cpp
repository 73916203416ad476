/*
 * Implements the line parsers declared in the header on top of one shared block of compiled
 * patterns. Each parser tests a line against the patterns from P() in a fixed order, and the first
 * match decides. OTP and SPI step lines go through RunSteps, which maps each start or done pattern
 * to a progress show or hide plus a text. Percent texts go through ReportPercent, which trims,
 * reads a leading integer and clamps it. A parser writes only the result block it is given and
 * calls the handler only when it is not null, so a line gives the same results with or without a
 * handler.
 */
#include "writers/tools/ToolOutputParsers.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace bw {
namespace {

using std::regex;

// Most patterns are applied with regex_match, so they must cover the whole line: "Program: Start "
// with a trailing blank is not a step and is shown as a plain line. The USB progress, warning and
// error patterns are applied with regex_search, so those words may stand anywhere in a line.
struct Patterns {
    regex pass{R"(\(O\)(.*))"};
    regex fail{R"(\(X\)(.*))"};

    regex dongleConnect{R"(.*[DEVICE].*Dongle:\s*Connect.*)"};
    regex dongleDisconnect{R"(.*[DEVICE].*Dongle:\s*Disconnect.*)"};
    regex chipNone{R"(.*[DEVICE].*Chip:\s*\(None\).*)"};
    regex offlineLock{R"(.*[DEVICE].*OfflineLock:(.*))"};
    regex chipUzw{R"(.*[DEVICE].*Chip:\s*UZW(.*))"};
    regex chipU811{R"(.*[DEVICE].*Chip:\s*U811(.*))"};
    regex version{R"(.*[DEVICE].*Version:(.*))"};

    regex otpLine{R"(.*\[OTP\]\s*(.*))"};
    regex otpBlankStart{R"(.*\[OTP\]\s*Blank Check: Start$)"};
    regex otpBlankDone{R"(.*\[OTP\]\s*Blank Check: Done$)"};
    regex otpProgramStart{R"(.*\[OTP\]\s*Program: Start$)"};
    regex otpProgramDone{R"(.*\[OTP\]\s*Program: Done$)"};
    regex otpVerifyStart{R"(.*\[OTP\]\s*Verify: Start$)"};
    regex otpVerifyDone{R"(.*\[OTP\]\s*Verify: Done$)"};
    regex otpLockStart{R"(.*\[OTP\]\s*Lock: Start$)"};
    regex otpLockDone{R"(.*\[OTP\]\s*Lock: Done$)"};
    regex otpPercent{R"(.*\[OTP\]\s*PERCENT:(.*))"};

    regex spiLine{R"(.*\[SPI\]\s*(.*))"};
    regex spiDownloadStart{R"(.*\[SPI\]\s*Download: Start$)"};
    regex spiDownloadDone{R"(.*\[SPI\]\s*Download: Done$)"};
    regex spiVerifyStart{R"(.*\[SPI\]\s*Verify: Start$)"};
    regex spiVerifyDone{R"(.*\[SPI\]\s*Verify: Done$)"};
    regex spiLockStart{R"(.*\[SPI\]\s*Lock: Start$)"};
    regex spiLockDone{R"(.*\[SPI\]\s*Lock: Done$)"};
    regex spiPercent{R"(.*\[SPI\]\s*PERCENT:(.*))"};

    regex usbInformation{R"(Information:\s*(.+))"};
    regex usbProgress{R"(Progress:\s*(\d+))"};
    regex usbWarning{R"(Warning:\s*(.+))"};
    regex usbError{R"(Error:\s*(.+))"};
};

// A function-local static is built on the first call, and the language makes that first
// construction thread-safe; every later call returns the same compiled patterns.
const Patterns& P() {
    static const Patterns patterns;
    return patterns;
}

// Compares byte by byte without regard to case. A text shorter than the prefix fails as soon as
// the index passes its end, and an empty prefix returns true.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// rfind starting at position 0 can only find the prefix at index 0, so this is a case-sensitive
// prefix test that does not scan the rest of the text.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A trimmed percent text: reported when it carries a number (kept to 0..100).
void ReportPercent(const std::string& group, I_ConsoleOTPWriterMsgHandler* handler) {
    // Example: " 150%" is trimmed to "150%", read as 150 and clamped to 100; "-5" gives 0; "abc"
    // reports nothing.
    long long value = 0;
    if (!handler || !LeadingInteger(TrimBlanks(group), value))
        return;
    handler->SetPercent(static_cast<int>(std::clamp<long long>(value, 0, 100)));
}

// A step line: start (show progress, the step's name) or done (hide, the line).
struct StepRow {
    const regex& pattern;
    int show;
    const char* name;  // null: the line itself
};

// Tries the rows in order, and the first whose pattern matches the whole line wins. Its address is
// stored in *matched so the caller can tell which step it was even with no handler. The handler
// gets the show or hide first and then the text. On false, *matched is left untouched.
bool RunSteps(const std::string& line, std::initializer_list<StepRow> rows,
              I_ConsoleOTPWriterMsgHandler* handler, const regex** matched) {
    for (const StepRow& row : rows) {
        if (std::regex_match(line, row.pattern)) {
            *matched = &row.pattern;
            if (handler) {
                handler->ShowProgress(row.show);
                handler->ShowText(row.name ? std::string(row.name) : line);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

// Only spaces and tabs count as blanks, and an empty or all-blank text gives an empty string.
// Example: "\t 42 " gives b = 2 and e = 3, so the result is "42".
std::string TrimBlanks(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

// Reads an optional sign and then at least one digit, stopping at the first non-digit. So "37%"
// gives 37, while "+" or "%5" gives false and leaves value untouched. Once the accumulator reaches
// 10^17, further digits are read but not added, so a long digit run cannot overflow long long.
bool LeadingInteger(const std::string& text, long long& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (v < 100000000000000000LL)
            v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

bool IsOtpFailLine(const std::string& line) {
    return std::regex_match(line, P().fail);
}

void ParseOtpResultLine(const std::string& line, OtpToolResults& results,
                        I_ConsoleOTPWriterMsgHandler* handler) {
    if (std::regex_match(line, P().pass)) {
        if (handler)
            handler->ShowResult(kToolColourPass, line);
    } else if (std::regex_match(line, P().fail)) {
        if (handler)
            handler->ShowResult(kToolColourFail, line);
        // One fail line zeroes all three results whatever the operation, and pass lines never set
        // them back, so a fail stays a fail for the rest of the run.
        results.OtpResult = results.SpiResult = results.PackResult = 0;
    }
}

void ParseOtpDeviceInfoLine(const std::string& line, OtpToolResults& results) {
    const Patterns& p = P();
    std::smatch m;
    if (std::regex_match(line, p.dongleConnect)) {
        results.DongleConnected = 1;
    } else if (std::regex_match(line, p.dongleDisconnect)) {
        results.DongleConnected = 0;
    } else if (std::regex_match(line, p.chipNone)) {
        results.ChipPresent = 0;
    } else if (std::regex_match(line, m, p.offlineLock)) {
        // A text that is not a number leaves the value as it was (it is only shown).
        long long value = 0;
        if (LeadingInteger(TrimBlanks(m[1].str()), value))
            results.OfflineLock = value;
    } else if (std::regex_match(line, m, p.chipUzw)) {
        results.ChipPresent = 1;
        // The name is the prefix plus everything after it on the line, untrimmed: a capture of "A
        // 2" gives "UZWA 2".
        results.ChipName = "UZW" + m[1].str();
    } else if (std::regex_match(line, m, p.chipU811)) {
        results.ChipPresent = 1;
        results.ChipName = "U811" + m[1].str();
    } else if (std::regex_match(line, m, p.version)) {
        // The version text is kept as printed, including any blank right after the colon.
        results.Version = m[1].str();
    }
}

void ParseOtpOperationLine(const std::string& line, I_ConsoleOTPWriterMsgHandler* handler) {
    const Patterns& p = P();
    // Lines without an "[OTP]" tag are dropped, even when a handler is set, so device or result
    // lines reaching this parser show nothing.
    if (!std::regex_match(line, p.otpLine))
        return;
    const regex* matched = nullptr;
    if (RunSteps(line,
                 {{p.otpBlankStart, 1, "Blank Check Process"},
                  {p.otpBlankDone, 0, nullptr},
                  {p.otpProgramStart, 1, "Program File Process"},
                  {p.otpProgramDone, 0, nullptr},
                  {p.otpVerifyStart, 1, "Verify File Process"},
                  {p.otpVerifyDone, 0, nullptr},
                  {p.otpLockStart, 1, "Lock Process"},
                  {p.otpLockDone, 0, nullptr}},
                 handler, &matched))
        return;
    std::smatch m;
    if (std::regex_match(line, m, p.otpPercent)) {
        ReportPercent(m[1].str(), handler);
        return;
    }
    // A percent line is consumed above even when it holds no number, so only other tagged lines
    // are shown here as they are.
    if (handler)
        handler->ShowText(line);
}

void ParseSpiOperationLine(const std::string& line, OtpToolResults& results,
                           I_ConsoleOTPWriterMsgHandler* handler) {
    const Patterns& p = P();
    if (!std::regex_match(line, p.spiLine))
        return;
    const regex* matched = nullptr;
    // Lock start hides the progress display: locking has no percent.
    if (RunSteps(line,
                 {{p.spiDownloadStart, 1, "Program File Process"},
                  {p.spiDownloadDone, 0, nullptr},
                  {p.spiVerifyStart, 1, "Verify File Process"},
                  {p.spiVerifyDone, 0, nullptr},
                  {p.spiLockStart, 0, "Lock Process"},
                  {p.spiLockDone, 0, nullptr}},
                 handler, &matched)) {
        // Only the lock-done step touches the results. It is recognised by the matched pattern's
        // address, which RunSteps sets with a null handler too.
        if (matched == &p.spiLockDone)
            results.SpiLockDone = 1;
        return;
    }
    std::smatch m;
    if (std::regex_match(line, m, p.spiPercent)) {
        ReportPercent(m[1].str(), handler);
        return;
    }
    if (handler)
        handler->ShowText(line);
}

// The whole line must match. The text is everything after the colon and its blanks, and ".+" needs
// at least one character, so a bare "Information:" is not one.
bool UsbInformationText(const std::string& line, std::string& text) {
    std::smatch m;
    if (!std::regex_match(line, m, P().usbInformation))
        return false;
    text = m[1].str();
    return true;
}

bool UsbErrorText(const std::string& line, std::string& text) {
    std::smatch m;
    // regex_search takes the first "Error:" anywhere in the line: "Step 2 Error: timeout" yields
    // "timeout".
    if (!std::regex_search(line, m, P().usbError))
        return false;
    text = m[1].str();
    return true;
}

void ParseUsbDeviceInfoLine(const std::string& line, UsbToolResults& results) {
    std::string text;
    if (!UsbInformationText(line, text))
        return;
    // These prefixes ignore case, and they only ever set a flag to 1, so within one run a device
    // once found stays found.
    if (StartsWithNoCase(text, "USB Writer device found."))
        results.DeviceFound = 1;
    else if (StartsWithNoCase(text, "Chip found."))
        results.ChipFound = 1;
}

void ParseUsbProcessLine(const std::string& line, UsbToolResults& results,
                         I_ConsoleOTPWriterMsgHandler* handler) {
    const Patterns& p = P();
    std::string text;
    std::smatch m;
    if (UsbInformationText(line, text)) {
        // The step words are case-sensitive prefixes, unlike the device-information ones.
        if (StartsWith(text, "Ready...")) {
            if (handler) {
                handler->ShowProgress(0);
                handler->ShowResult(kToolColourPass, text);
            }
        } else if (StartsWith(text, "Verifying") || StartsWith(text, "Programming") ||
                   StartsWith(text, "Erasing") || StartsWith(text, "Blank checking")) {
            if (handler) {
                handler->ShowText(text);
                handler->ShowProgress(1);
            }
            // A step line sets the pass result only while no error line has come. The process
            // therefore passes only when at least one step line came and no error line came, in
            // any order.
            results.ProcessPassed = results.ErrorSeen ? 0 : 1;
        }
    } else if (std::regex_search(line, m, p.usbProgress)) {
        long long value = 0;
        if (handler && LeadingInteger(m[1].str(), value))
            handler->SetPercent(static_cast<int>(std::clamp<long long>(value, 0, 100)));
    } else if (std::regex_search(line, m, p.usbWarning)) {
        if (handler) {
            handler->ShowText(m[1].str());
            handler->ShowProgress(0);
        }
    } else if (std::regex_search(line, m, p.usbError)) {
        if (handler) {
            handler->ShowText(m[1].str());
            handler->ShowProgress(0);
            handler->ShowResult(kToolColourFail, m[1].str());
        }
        // The error text is kept so the driver can hand it to the operator when the run itself
        // ended with status 0.
        results.ProcessPassed = 0;
        results.ErrorSeen = true;
        results.LastError = m[1].str();
    }
}

}  // namespace bw
