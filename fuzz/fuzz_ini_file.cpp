// The INI readers: the chip database's parser and the private-profile reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/IniFile.h"
#include "platform/PrivateProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bw::C_CUIniFile ini;
    ini.Parse(text);
    auto doc = bw::platform::ProfileDocument::FromText(std::string(text));
    doc.GetString("DEFAULT_UI_SHOW", "Mode", "");
    doc.GetInt("SupportSeries", "ChipSeries0", 0);
    return 0;
}
