/*
 * Works out where the production records are kept and how that place may be quoted without its
 * password. ChooseStoreLocation takes the environment variable over the station setting through
 * ChosenValue, then sorts the value into the default file, a server URL or a file path. For a URL,
 * SplitUrl finds the user part and the query, and ForEachPassword walks the password spans in
 * them. RedactUrl (behind Shown) and Secrets both build on those spans, and ScrubSecrets then
 * takes the secrets out of a library's text. OneLine and Printable shape such text for a single
 * message line.
 */
#include "records/StoreLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/Paths.h"

namespace bw::records {
namespace {

constexpr const char* kMaker = "Korvane";
constexpr const char* kFileName = "records.db";
constexpr const char* kHidden = "***";

// HOME counts only when it is an absolute path; otherwise the password database entry of the real
// user is asked. An empty result makes DefaultStorePath, and so the default location, fail.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return pw->pw_dir;
    return {};
}

bool StartsWith(const std::string& text, const char* prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test that
    // never scans the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two hex digits after it to be decoded, so a bad or cut-off escape such as
        // "%zz" or a trailing "%4" is copied as it is. Example: "p%2Fw" gives "p/w".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The parts of a URL that may hold a password: the user part (between "://"
// and the last '@' before the query) and the query's parameters.
struct UrlParts {
    size_t userBegin = std::string::npos;   // after "://"
    size_t userEnd = std::string::npos;     // at the '@'; npos without a user part
    size_t queryBegin = std::string::npos;  // after '?'
};

UrlParts SplitUrl(const std::string& url) {
    UrlParts parts;
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return parts;
    parts.userBegin = scheme + 3;
    const size_t question = url.find('?', parts.userBegin);
    if (question != std::string::npos)
        parts.queryBegin = question + 1;
    const size_t end = question == std::string::npos ? url.size() : question;
    // Searching backwards from the end of the authority takes the last '@', so "u:p@ss@host"
    // leaves "p@ss" as the password. An '@' before the "://" does not count.
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= parts.userBegin)
        parts.userEnd = at;
    return parts;
}

// Calls `onPassword(begin, end)` for every password value in the URL.
template <typename F>
void ForEachPassword(const std::string& url, F onPassword) {
    const UrlParts parts = SplitUrl(url);
    if (parts.userEnd != std::string::npos) {
        // The first ':' after "://" ends the user name, so a password may itself hold ':'.
        const size_t colon = url.find(':', parts.userBegin);
        if (colon != std::string::npos && colon < parts.userEnd)
            onPassword(colon + 1, parts.userEnd);
    }
    if (parts.queryBegin == std::string::npos)
        return;
    size_t begin = parts.queryBegin;
    // Each '&'-separated parameter is tried in turn, and the loop stops once begin passes the end
    // of the URL.
    while (begin <= url.size()) {
        size_t end = url.find('&', begin);
        if (end == std::string::npos)
            end = url.size();
        const size_t equals = url.find('=', begin);
        if (equals != std::string::npos && equals < end) {
            // Keys are decoded and lowercased before the comparison, so "PASSWORD" and a
            // percent-encoded key match too. The value span handed on stays undecoded.
            std::string key = PercentDecoded(url.substr(begin, equals - begin));
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key == "password")
                onPassword(equals + 1, end);
        }
        begin = end + 1;
    }
}

}  // namespace

bool IsServerUrl(const std::string& value) {
    return StartsWith(value, "postgresql://") || StartsWith(value, "postgres://");
}

std::string RedactUrl(const std::string& url) {
    std::vector<std::pair<size_t, size_t>> spans;
    ForEachPassword(url, [&](size_t begin, size_t end) { spans.emplace_back(begin, end); });
    std::string out = url;
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        out.replace(it->first, it->second - it->first, kHidden);
    return out;
}

std::string StoreLocation::Shown() const {
    return kind == Kind::Postgres ? RedactUrl(target) : target;
}

std::vector<std::string> StoreLocation::Secrets() const {
    std::vector<std::string> secrets;
    if (kind != Kind::Postgres)
        return secrets;
    ForEachPassword(target, [&](size_t begin, size_t end) {
        const std::string raw = target.substr(begin, end - begin);
        secrets.push_back(raw);
        // Both forms are kept because a library's text may quote the password either as written in
        // the URL or decoded: "p%40ss" gives "p%40ss" and "p@ss".
        if (std::string decoded = PercentDecoded(raw); decoded != raw)
            secrets.push_back(std::move(decoded));
    });
    return secrets;
}

std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // An empty secret would be found at every position and would never end the scan.
        if (secret.empty())
            continue;
        // The search resumes after the three inserted characters, so a "***" just written is never
        // matched again, even for a secret such as "*".
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), kHidden);
    }
    return text;
}

std::string OneLine(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            // The blank flag is set only after something has been written, and it is spent only
            // before the next visible character. Leading and trailing whitespace therefore vanish
            // and any run becomes one space: " a\n\t b " gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass through unchanged; a newline is written "\x0A".
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string DefaultStorePath() {
    std::string base;
    // XDG_DATA_HOME counts only when it is absolute. The result is the base folder, then the maker
    // folder, then the file name.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        base = platform::JoinPath(home, ".local/share");
    }
    return platform::JoinPath(platform::JoinPath(base, kMaker), kFileName);
}

namespace {

// The value that decides: the variable when set and not empty, else the setting.
std::string ChosenValue(const std::string& setting) {
    if (const char* env = std::getenv(kRecordsVariable); env && *env)
        return env;
    return setting;
}

}  // namespace

bool RecordsSwitchedOff(const std::string& setting) {
    std::string value = ChosenValue(setting);
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the chosen value is compared. An environment value of "OFF" switches off a station
    // whose setting is on, and any other non-empty environment value switches on a station set to
    // off.
    return value == kRecordsOff;
}

bool ChooseStoreLocation(const std::string& setting, const std::string& stationFolder,
                         StoreLocation* where, std::string* error) {
    const std::string value = ChosenValue(setting);
    StoreLocation chosen;
    // An empty value here means that neither the variable nor the setting gives one.
    if (value.empty()) {
        chosen.target = DefaultStorePath();
        chosen.isDefault = true;
        if (chosen.target.empty()) {
            if (error)
                *error =
                    "The production records have no place: no home folder for the records "
                    "file (set HOME, XDG_DATA_HOME or BURNWRIGHT_RECORDS)";
            return false;
        }
    } else if (IsServerUrl(value)) {
        chosen.kind = StoreLocation::Kind::Postgres;
        chosen.target = value;
        const UrlParts parts = SplitUrl(value);
        // libpq ends the user part at the first '/' or '@'; a '/' inside a
        // password would have it read part of the password as a host name
        // and quote it back in an error.
        if (parts.userEnd != std::string::npos &&
            value.find('/', parts.userBegin) < parts.userEnd) {
            if (error)
                *error = "The records server URL " + chosen.Shown() +
                         " has a \"/\" in its user part: write it as %2F";
            return false;
        }
    } else {
        // The value is not empty in this branch, so front() is valid. An absolute path is kept as
        // it is, and a relative one is joined to the station folder.
        chosen.target = value.front() == '/' ? value : platform::JoinPath(stationFolder, value);
    }
    *where = std::move(chosen);
    return true;
}

}  // namespace bw::records
