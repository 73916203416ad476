/*
 * Defines the rows the command line is matched against (the writer-mode options, the read-back
 * options and the options of this platform) and the identifier lists that set the order of the
 * help pages. Both lookups scan OptionTable, then PlatformOptionTable, then ReadBackOptionTable,
 * and return a pointer into these static arrays, which live for the whole program, or null. The
 * first match wins, so an identifier shared by several rows resolves by id to its first row. Rows
 * with an empty description and example are companions of another option and appear only in that
 * option's example (/SetReset in the /Device example).
 */
#include "app/OptionTable.h"

namespace bw {

// Rows are not in identifier order (22 follows 1, and 7 to 11 sit near the end). Identifiers 0 to
// 35 each appear once, except 0, which appears twice: 36 identifiers over 37 rows.
const std::array<OptionRow, 37> OptionTable = {{
    {0, "/Help", "Show Help Information", "/Help"},
    {0, "/h", "Show Help Information", "/h"},
    {1, "/Console", "Set Console Mode", "/Console"},
    {22, "/DecryptSetting", "Decode current UI setting file", "/DecryptSetting"},
    {2, "/Operation", "Do Operation(erase, program, verify)", "/Console /Operation:epv"},
    {3, "/Device", "Check Device Connection and call SetReset function",
     "/Console /Device:U812H313 /SetReset:1"},
    {4, "/SetReset", "", ""},
    {5, "/FlashFile", "Do operation for Flash file",
     "/Console /Operation:epv /FlashFile:\"/home/user/Flash.obj\""},
    {6, "/SPIFlashFile", "Do operation for SPIFlash file",
     "/Console /Operation:epv /SPIFlashFile:\"/home/user/SPIFlash.obj\""},
    {31, "/OfflineExternalFlash", "Do operation for offline external flash",
     "/Console /Operation:pv /OfflineExternalFlash:\"/home/user/SPIFlash.obj\""},
    {32, "/OfflineInternalFlash", "Do operation for offline internal flash",
     "/Console /Operation:pv /OfflineInternalFlash:\"/home/user/Flash.obj\""},
    {33, "/SetLimitCount", "Do operation for offline internal flash and limit program times",
     "/Console /Operation:pv /OfflineInternalFlash:\"/home/user/Flash.obj\" /SetLimitCount:1"},
    {12, "/PureRun", "Pure Run on ICP(ICECLK,ICEDATA) Mode", "/Console /PureRun:U812H313"},
    {21, "/CheckFWVer", "Check Firmware Version", "/Console /CheckFWVer:U812H313"},
    {13, "/UZWCmdTwoWire", "Run UZW command on two wire mode", "/Console /UZWCmdTwoWire:10,EF"},
    {14, "/UZWCmdOneWire", "Run UZW command on one wire mode",
     "/Console /UZWCmdOneWire:01 /UZWOneWirePullHighLow:1"},
    {15, "/UZWOneWirePullHighLow", "", ""},
    {16, "/UZWUpdateResource", "Run UZW command to update all resource",
     "/Console /UZWUpdateResource:\"/home/user/SPIFlash.bin\" /UZWProductID:0x12345678 "
     "/UZWChipPID:0x8953405F"},
    {17, "/UZWUpdatePartialResource", "Run UZW command to update single resource",
     "/Console /UZWUpdatePartialResource:\"/home/user/SPIFlash.bin\" /ResIndex:2"},
    {18, "/ResIndex", "", ""},
    {19, "/UZWProductID", "", ""},
    {20, "/UZWChipPID", "", ""},
    {27, "/UZWGetUserDataInfo", "Get User Data Information", "/Console /UZWGetUserDataInfo"},
    {28, "/UZWGetResDataInfo", "Get Resource Data Information",
     "/Console /UZWGetResDataInfo /ResIndex:1"},
    {29, "/UZWLoadUserData", "Run Load ISP User Data", "/Console /UZWLoadUserData:10"},
    {30, "/UZWSaveUserData", "Run Save ISP User Data",
     "/Console /UZWSaveUserData:AA,BB,CC,DD,EE,FF"},
    {34, "/CreateFileNTP", "Create UZW OTP factory files",
     "/Console /CreateFileNTP:\"/home/user/Flash.obj\" /OutputPath:\"/home/user/Output.ntp\""},
    {35, "/OutputPath", "Set the output file path", ""},
    {26, "/TestScript", "Load and run run test script",
     "/Console /TestScript:\"/home/user/testscript.txt\""},
    {7, "/APROMFile", "Do operation for APROM File",
     "/Console /Operation:epv /APROMFile:\"/home/user/APROM.bin\""},
    {8, "/LDROMFile", "Do operation for LDROM File",
     "/Console /Operation:epv /LDROMFile:\"/home/user/Flash.bin\""},
    {9, "/DataFlashFile", "Do operation for DataFlash File",
     "/Console /Operation:epv /DataFlashFile:\"/home/user/DataFlash.bin\""},
    {10, "/CFG0", "Do operation for Config0 Value", "/Console /Operation:epv /CFG0:0xFFFFFFFF"},
    {11, "/CFG1", "Do operation for Config1 Value", "/Console /Operation:epv /CFG1:0xFFFFFFFF"},
    {23, "/USBWriterCmd", "Call USB Writer command mode",
     "/USBWriterCmd /Console /Device:32821 /ObjBinFile:\"/home/user/File.obj\" /Option:ebpv /Auto"},
    {24, "/OTPWriterCmd", "Call OTP Writer command mode",
     "/OTPWriterCmd /SPIOption:dvl /ObjBinFile:\"/home/user/File.obj\" /SPI"},
    {25, "/EnableInterrupt", "Can interrupt current process using shared memory ",
     "/Console /Operation:epv /FlashFile:\"/home/user/Flash.bin\" /EnableInterrupt"},
}};

// Help order for writer mode 0. Id 0, looked up with FindOptionById, gives /Help, the first row
// that has it.
const std::array<int, 11> HelpListMode0 = {0, 1, 2, 3, 7, 8, 9, 10, 11, 26, 25};
// Display order, not ascending (29, 30, 27, 25). Companion ids with empty text, such as 4, 15 and
// 18 to 20, are left out.
const std::array<int, 23> HelpListMode1 = {0,  1,  2,  3,  5,  6,  12, 13, 14, 16, 17, 21,
                                           23, 24, 26, 29, 30, 27, 25, 31, 32, 33, 34};

// ---- read-back ----
const std::array<OptionRow, 5> ReadBackOptionTable = {{
    {100, "/Upload", "Read the chip back into a file (start and size in hexadecimal)",
     "/Console /Upload:\"/home/user/ReadBack.bin\" /UploadStart:0 /UploadSize:10000 "
     "/UploadSource:1"},
    {101, "/UploadStart", "", ""},
    {102, "/UploadSize", "", ""},
    {103, "/UploadSource", "", ""},
    {104, "/UploadOffline",
     "Read the offline writer's second (source 1) or first (source 2) SPI flash into a file",
     "/Console /Upload:\"/home/user/Offline.bin\" /UploadOffline /UploadSource:1"},
}};
// Only the two rows with help text. 101 to 103 appear only in the /Upload example. Ids from 100
// keep these rows apart from 0 to 35 and from the platform ids 36 to 42.
const std::array<int, 2> HelpListReadBack = {100, 104};

// --help and -h reuse id 0, so they count as /Help. Because OptionTable is searched first,
// FindOptionById(0) never returns these two rows. The other ids come from the kOption constants in
// the header.
const std::array<OptionRow, 9> PlatformOptionTable = {{
    {kOptionListChips, "/ListChips", "List the chips of this writer mode with their series",
     "/Console /ListChips"},
    {kOptionListWriters, "/ListWriters",
     "List the writers attached with the identifiers /Writer takes", "/Console /ListWriters"},
    {kOptionWriter, "/Writer", "Use exactly this writer for the whole run",
     "/Console /Writer:\"usb 1-2.3\" /Operation:epv /FlashFile:\"/home/user/Flash.obj\""},
    {0, "--help", "Show Help Information", "--help"},
    {0, "-h", "Show Help Information", "-h"},
    {kOptionVersion, "--version", "Show the program name and version", "--version"},
    {kOptionLog, "/Log", "Write the run's log into a file (every record, whatever KaLog.ini says)",
     "/Console /Log:\"/home/user/run.log\" /Operation:epv /FlashFile:\"/home/user/Flash.obj\""},
    {kOptionSerial, "/Serial",
     "Write a serial number: the next of the production records' series (next), or the one "
     "given (hexadecimal), at /SerialOffset in the page the object file names",
     "/Console /Operation:epv /FlashFile:\"/home/user/Flash.obj\" /Serial:next "
     "/SerialOffset:0x10"},
    {kOptionSerialOffset, "/SerialOffset", "", ""},
}};

// --version and the help spellings are left out: version is answered before start-up, and help is
// already in each mode's list.
const std::array<int, 4> HelpListAdditions = {kOptionListChips, kOptionListWriters, kOptionWriter,
                                              kOptionLog};
const std::array<int, 1> HelpListSerial = {kOptionSerial};

// Linear scan over all 51 rows using exact std::string equality against each C string. Example:
// "/help" returns null because the comparison is case-sensitive, and "--help" is found in the
// platform rows with id 0.
const OptionRow* FindOptionBySpelling(const std::string& spelling) {
    for (const auto& row : OptionTable)
        if (spelling == row.spelling)
            return &row;
    for (const auto& row : PlatformOptionTable)
        if (spelling == row.spelling)
            return &row;
    for (const auto& row : ReadBackOptionTable)
        if (spelling == row.spelling)
            return &row;
    return nullptr;
}

// Same table order as the spelling lookup. Examples: 0 gives /Help, 101 gives /UploadStart, and 43
// gives null.
const OptionRow* FindOptionById(int id) {
    for (const auto& row : OptionTable)
        if (row.id == id)
            return &row;
    for (const auto& row : PlatformOptionTable)
        if (row.id == id)
            return &row;
    for (const auto& row : ReadBackOptionTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

}  // namespace bw
