#pragma once
// The console operations and the two dispatchers that choose exactly one of
// them by a fixed priority. Every operation returns 1 (done) or 0 (failed) and
// reports through console lines; the process turns the result into its exit
// status.
#include "app/AppContext.h"

namespace bw {

// Refuses, before any device is touched, a request that cannot do what it
// asks: program or verify without an image, an erase with no chip selected,
// an /Operation naming none of e, p, v while files are given; and a request
// with an option the chosen operation would not act on (CheckOptionsActedOn).
// Writes one Error line and returns false when refused.
bool CheckConsoleRequest(AppContext& ctx);

// Writer mode 1 (ICP writer).
int RunConsoleIcp(AppContext& ctx);
// Writer mode 0 (Bank writer for microcontrollers).
int RunConsoleBank(AppContext& ctx);

// /DecryptSetting: deciphers the station's settings file into "<name> Decode<ext>"
// beside it. 1 when written.
int DecryptSettingFile(AppContext& ctx);

}  // namespace bw
