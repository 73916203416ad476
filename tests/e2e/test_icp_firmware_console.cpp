// Console firmware check (/CheckFWVer) of the ICP writer against simulated
// dongles: the question gets its safe answer, the flag stays, the exit
// status tells whether the dongle runs the bundled firmware.
#include <gtest/gtest.h>

#include "e2e/IcpBench.h"
#include "platform/PrivateProfile.h"

namespace bw {
namespace {

using namespace test;

class IcpFirmwareConsole : public IcpConsole {
protected:
    // A bundled firmware file of `version`, named in the station's Diag file.
    void Bundle(const std::string& version) {
        std::vector<uint8_t> f(8, 0x22);
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<uint8_t>(std::stoul(version.substr(2 * i, 2), nullptr, 16)));
        f.insert(f.end(), {0x00, 0x00, 0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77, 1, 2, 3});
        WriteBytes(work / "fw.bin", f);
        WriteFile(station / "Diag/mUsbIce.ini",
                  "[U812]\nUsbHIDFwPath=" + (work / "fw.bin") + "\nUpgradeFWFlag=0\n");
    }
    long long Flag() {
        return platform::PrivateProfile::GetInt("U812", "UpgradeFWFlag", -1,
                                                station / "Diag/mUsbIce.ini");
    }
};

TEST_F(IcpFirmwareConsole, AnOlderHidDongleIsReportedAndLeftAlone) {
    Sim({bench(), "attach", "icp-dongle", "--transport", "hid", "--firmware", "01000000"});
    Bundle("01020304");
    auto r = Burn({"/Console", "/CheckFWVer:U812H313"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Warning: The dongle's firmware 1000000 differs from the bundled "
                         "firmware 1020304; it was not updated. \r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Flag(), 0);
    EXPECT_NE(Sim({bench(), "list"}).out.find("version=0x01000000"), std::string::npos);

    Bundle("01000000");
    r = Burn({"/Console", "/CheckFWVer:U812H313"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Information: The dongle's firmware 1000000 is the bundled one. \r\n"),
              std::string::npos)
        << r.out;
}

TEST_F(IcpFirmwareConsole, ADeclinedUpdateSkipsTheCheckAndSaysSo) {
    Sim({bench(), "attach", "icp-dongle", "--transport", "hid"});
    Bundle("01020304");
    WriteFile(station / "Diag/mUsbIce.ini",
              "[U812]\nUsbHIDFwPath=" + (work / "fw.bin") + "\nUpgradeFWFlag=2\n");
    auto r = Burn({"/Console", "/CheckFWVer:U812H313"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: The firmware check is skipped: UpgradeFWFlag is 2"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace bw
