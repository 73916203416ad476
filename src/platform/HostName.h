#pragma once
#include <string>

namespace bw::platform {

// This machine's host name (gethostname), or "localhost" when the system
// gives none. Names a station in the production records.
std::string HostName();

}  // namespace bw::platform
