#pragma once
// The console operations and the two dispatchers that choose exactly one of
// them by a fixed priority. Every operation returns 1 (done) or 0 (failed) and
// reports through console lines; the process turns the result into its exit
// status.
#include "app/AppContext.h"

namespace bw {

// Writer mode 1 (ICP writer).
int RunConsoleIcp(AppContext& ctx);
// Writer mode 0 (Bank writer for microcontrollers).
int RunConsoleBank(AppContext& ctx);

// /DecryptSetting: deciphers the station's settings file into "<name> Decode<ext>"
// beside it. 1 when written.
int DecryptSettingFile(AppContext& ctx);

}  // namespace bw
