#pragma once
// Console operations around the external writer programs and child runs of
// this program: passing options through to the OTP or USB writer program, a
// test script of command lines, the UZW OTP factory file, and the device
// check of the OTP writer page. Each returns 1 when everything asked for was
// done, else 0, and writes its own console lines.
#include <string>

#include "app/AppContext.h"

namespace bw {

int RunExternalWriter(AppContext& ctx);
int RunTestScript(AppContext& ctx);
int CreateFileNtp(AppContext& ctx);
// The device check of the OTP writer page for the UZW OTP chip.
int CheckOtpConnection(AppContext& ctx);

// Writes one output line of a child program to the console (the one place
// where such lines are echoed), its control characters escaped.
void EchoChildLine(AppContext& ctx, const std::string& line);

// The factory file bytes of an object file and the OTP data the OTP writer
// program made from it: the object's header (a 256-byte header gets the
// length of the OTP data plus 0x1E at 0xC0), the OTP data, the object's
// 32-byte trailer with its last two bytes replaced by the 16-bit sum of the
// OTP data and the trailer's first 30 bytes, then the 16-bit sum of all of
// that. Empty when the object is shorter than its header plus the 0x22 bytes
// that follow the image.
std::string BuildFactoryFile(const std::string& object, uint32_t headerLength,
                             const std::string& otpData);

}  // namespace bw
