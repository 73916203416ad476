#pragma once
// The one wording of a store's failures, shared by both stores:
// "<what was being done>: the records store <where> <what is wrong> (<the
// library's own words>)", on one line, with no password in it.
#include <cstdint>
#include <string>

namespace bw::records {

enum class Fault {
    Locked,       // another writer held the store past the time limit
    Busy,         // the server did not answer within the time limit
    ReadOnly,     // the store can be read but not written
    Full,         // no space is left for it
    Damaged,      // its contents are not what a records store holds
    CannotOpen,   // the file cannot be opened or made
    IoError,      // reading or writing the file failed
    Unreachable,  // the server cannot be reached or refused the connection
    WentAway,     // the connection to the server broke
    Refused,      // the store refused the request (rights, a broken rule)
    Newer,        // made by a newer program: its tables are unknown here
    Other,
};

// What the store is, as the fault texts call it.
enum class StoreNoun { File, Server };

struct FaultText {
    std::string doing;  // "Cannot record the run"
    StoreNoun noun = StoreNoun::File;
    std::string shown;  // StoreLocation::Shown()
    Fault fault = Fault::Other;
    std::string detail;    // the library's words; may be empty
    uint32_t limitMs = 0;  // for Locked and Busy
};

// The text, on one line.
std::string FaultLine(const FaultText& text);

}  // namespace bw::records
