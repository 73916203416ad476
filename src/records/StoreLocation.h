#pragma once
// Where the production records are kept, and how that place may be shown.
//
// The place comes from, in this order: the environment variable
// BURNWRIGHT_RECORDS, the station's setting, else the user's own SQLite file
// $XDG_DATA_HOME/Korvane/records.db (XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share). A value beginning "postgresql://" or
// "postgres://" names a PostgreSQL server (a libpq connection URL); any other
// value names a SQLite file, a relative path being taken from the station
// folder.
//
// A URL may hold a password. It is passed to the server and nowhere else:
// Shown() hides it, and ScrubSecrets() takes it out of any text a library
// gave back. (A password file, ~/.pgpass or PGPASSFILE, keeps it out of the
// settings and the environment altogether.)
#include <string>
#include <vector>

namespace bw::records {

struct StoreLocation {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    std::string target;      // the file path or the URL, as given
    bool isDefault = false;  // the user's own file, in a folder the program makes

    // The file path, or the URL with its password written "***".
    std::string Shown() const;
    // The password of the URL as written and as decoded (empty for a file).
    std::vector<std::string> Secrets() const;
};

inline constexpr const char* kRecordsVariable = "BURNWRIGHT_RECORDS";

// The value that switches the records off ("off", in any case): in the
// station setting, or in BURNWRIGHT_RECORDS, which overrides the setting
// either way (a station switched off can be switched on for one run, and
// the other way round).
inline constexpr const char* kRecordsOff = "off";
// True when the records of a station whose setting is `setting` are off.
bool RecordsSwitchedOff(const std::string& setting);

// The place for a station whose setting is `setting` (empty when not set)
// and whose folder is `stationFolder`. False with *error when the place
// cannot be worked out (no home folder for the default file).
bool ChooseStoreLocation(const std::string& setting, const std::string& stationFolder,
                         StoreLocation* where, std::string* error);

// The user's own SQLite file; empty when there is no home folder.
std::string DefaultStorePath();

// True for a value that names a PostgreSQL server.
bool IsServerUrl(const std::string& value);

// `url` with the password of its user part and every "password" parameter
// of its query written "***".
std::string RedactUrl(const std::string& url);

// `text` with every non-empty secret replaced by "***".
std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets);

// `text` with control characters and DEL written "\xNN" (a path or a URL
// inside a line of text).
std::string Printable(const std::string& text);

// `text` on one line: line breaks and tabs become blanks, runs of blanks one,
// and the ends are trimmed.
std::string OneLine(const std::string& text);

}  // namespace bw::records
