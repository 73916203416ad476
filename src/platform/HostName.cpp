/*
 * Asks the system for the host name in a zeroed buffer one byte larger than the size passed, so
 * even a cut name stays terminated; an error or an empty name gives "localhost".
 */
#include "platform/HostName.h"

#include <limits.h>
#include <unistd.h>

namespace bw::platform {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

}  // namespace bw::platform
