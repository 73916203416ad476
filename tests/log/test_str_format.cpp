// Formatting helpers: values from outside escaped for console lines.
#include <gtest/gtest.h>

#include "log/StrFormat.h"

namespace bw {
namespace {

TEST(EscapeControls, ShowsControlCharactersEscapedAndKeepsEverythingElse) {
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"", ""},
        {"C:\\Flash.obj /home/user/a b.obj", "C:\\Flash.obj /home/user/a b.obj"},
        {"x\r\nInformation: All Process Success...", "x\\r\\nInformation: All Process Success..."},
        {"a\tb", "a\\tb"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[2K\x7f\x01\x1f", "\\x1B[2K\\x7F\\x01\\x1F"},
        {"caf\xc3\xa9 \xc5\x91 \xe2\x82\xac", "caf\xc3\xa9 \xc5\x91 \xe2\x82\xac"},  // UTF-8 kept
        {"csi\xc2\x9b"
         "2K nel\xc2\x85",
         "csi\\xC2\\x9B2K nel\\xC2\\x85"},           // C1 controls
        {"\xc2\xa0nbsp \xc2", "\xc2\xa0nbsp \xc2"},  // not a C1 control; a lone lead byte
    };
    for (const auto& row : rows)
        EXPECT_EQ(EscapeControls(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace bw
