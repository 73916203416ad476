/*
 * Derives every station path from the executable's full path in one pass, and later checks on
 * demand that the store folder can be opened under the private-folder rules. Only the temporary
 * folder can fail; its refusal is kept in tempProblem for the store-folder check to report.
 */
#include "config/StationPaths.h"

#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/TempFolder.h"

namespace bw {

StationPaths StationPaths::ForExecutable(const std::string& exePath) {
    using namespace platform;
    StationPaths p;
    p.exePath = exePath;
    p.exeFolder = FolderOf(exePath);
    p.exeName = FileNameOf(exePath);
    p.exeStem = StemOf(exePath);
    p.settingsFile = ReplaceExtension(exePath, ".ini");
    p.logFile = ReplaceExtension(exePath, ".log");
    p.diagIni = JoinPath(p.exeFolder, "Diag/mUsbIce.ini");
    p.logIni = JoinPath(p.exeFolder, "KaLog.ini");
    p.interruptIni = JoinPath(p.exeFolder, "KaInterrupt.ini");
    p.tempFolder = TempFolder::Path(&p.tempProblem);
    // When the temporary folder was refused, the store and import folders stay empty;
    // CheckStoreFolder relies on that emptiness.
    if (!p.tempFolder.empty()) {
        p.storeFolder = p.tempFolder + "StoreData/";
        p.importFolder = p.tempFolder + "BankWriterImport/";
    }
    return p;
}

bool StationPaths::CheckStoreFolder(std::string* problem) const {
    std::string why;
    // An empty store folder means the temporary folder was refused, so its recorded reason is
    // preferred, with a generic refusal when none was recorded.
    if (storeFolder.empty()) {
        why = tempProblem.empty() ? platform::FolderRefusalText("StoreData", "no temporary folder")
                                  : tempProblem;
    } else if (platform::PrivateFolder folder(storeFolder, true); !folder.ok()) {
        why = folder.error();
    }
    if (problem)
        *problem = why;
    return why.empty();
}

}  // namespace bw
