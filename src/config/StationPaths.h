#pragma once
// The process-wide paths derived at start-up from the executable's full path.
#include <string>

namespace bw {

struct StationPaths {
    std::string exePath;       // full path of the executable
    std::string exeFolder;     // its folder (no trailing '/')
    std::string exeName;       // file name without folder ("burnwright")
    std::string exeStem;       // file name without extension (the KaLog.ini section)
    std::string settingsFile;  // executable path with the extension ".ini"
    std::string logFile;       // executable path with the extension ".log"
    std::string diagIni;       // <folder>/Diag/mUsbIce.ini
    std::string logIni;        // <folder>/KaLog.ini
    std::string interruptIni;  // <folder>/KaInterrupt.ini
    std::string tempFolder;    // the per-user temporary folder, with a trailing '/'
    std::string storeFolder;   // <temp>/StoreData/ (middle files)
    std::string importFolder;  // <temp>/BankWriterImport/ (imported packages)
    // Why the temporary folder was refused ("Cannot use the folder <folder>:
    // <reason>"); empty when it was accepted.
    std::string tempProblem;

    // Paths for an executable at `exePath`. The temporary folders stay empty
    // (and tempProblem says why) when no private temporary folder can be had.
    static StationPaths ForExecutable(const std::string& exePath);

    // Opens the store folder for writing, creating it when missing, under the
    // private-folder rules. True when it can be used; otherwise *problem
    // receives the refusal, naming the folder and the reason.
    bool CheckStoreFolder(std::string* problem) const;
};

}  // namespace bw
