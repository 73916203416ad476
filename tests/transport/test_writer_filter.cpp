// The chosen writer: the filtered buses offer only the writer named by its
// port, discovery above them never falls back to another writer (free or not),
// and the USB port path comes from the sysfs components.
#include <gtest/gtest.h>

#include "FakeHid.h"
#include "FakeScsi.h"
#include "transport/HidIO.h"
#include "transport/MassStorageChannel.h"
#include "transport/WriterFilter.h"
#include "transport/linux/SysfsTree.h"

namespace bw {
namespace {

using test::FakeHidBus;
using test::FakeScsiBus;

const MassStorageIdentity kDongle{"korVane", "USB-ICE V1.1 /B5", ""};

struct Buses : ::testing::Test {
    void SetUp() override {
        const char* ports[] = {"usb 1-1", "usb 1-2.3", "usb 1-2.4"};
        for (int i = 0; i < 3; ++i) {
            scsi.Add("/dev/sg" + std::to_string(i), "korVane", "USB-ICE V1.1 /B5");
            scsi.entries.back().info.port = ports[i];
        }
        hid.Add("/dev/hidraw0", 0x7A16, 0x5025);
        hid.devices.back().info.port = "usb 3-1";
        hid.Add("/dev/hidraw1", 0x7A16, 0x5025);  // no port known: named by its path
    }
    FakeScsiBus scsi;
    FakeHidBus hid;
};

TEST_F(Buses, OnlyTheChosenWriterIsListedAndOpened) {
    struct Row {
        const char* identifier;
        const char* scsiPath;  // what the mass-storage discovery opens, "" none
        const char* hidPath;   // what the HID discovery opens, "" none
    } rows[] = {
        {"usb 1-2.4", "/dev/sg2", ""},
        {"usb 1-1", "/dev/sg0", ""},
        {"usb 3-1", "", "/dev/hidraw0"},
        {"/dev/hidraw1", "", "/dev/hidraw1"},
        {"usb 1-2", "", ""},   // a hub's port is not the writer behind it
        {"/dev/sg1", "", ""},  // a node with a port is named by its port only
        {"usb 9-9", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        WriterFilter filter(DeviceBuses{&scsi, &hid, "/locks", {}}, row.identifier);
        DeviceBuses buses = filter.buses();
        EXPECT_EQ(buses.lockFolder, "/locks");
        EXPECT_EQ(buses.writer, row.identifier);
        scsi.openedPaths.clear();
        hid.opened.clear();
        CMassStorageChannel mass(buses.scsi);
        EXPECT_EQ(mass.OpenDrive(kDongle), row.scsiPath[0] ? 1 : 0);
        EXPECT_EQ(mass.devicePath(), row.scsiPath);
        CHidIO io(buses.hid);
        EXPECT_EQ(io.Open(0x7A16, 0x5025), row.hidPath[0] ? 1 : 0);
        EXPECT_EQ(io.devicePath(), row.hidPath);
        // Nothing but the chosen writer was ever opened.
        for (const std::string& path : scsi.openedPaths)
            EXPECT_EQ(path, row.scsiPath);
        for (const std::string& path : hid.opened)
            EXPECT_EQ(path, row.hidPath);
    }
}

TEST_F(Buses, AHeldChosenWriterIsReportedBusyAndNoOtherIsTaken) {
    scsi.entries[1].busy = true;
    WriterFilter filter(DeviceBuses{&scsi, &hid, "", {}}, "usb 1-2.3");
    CMassStorageChannel mass(filter.buses().scsi);
    EXPECT_EQ(mass.OpenDrive(kDongle, {}, /*waitWhileBusy=*/false), 0);
    EXPECT_TRUE(mass.busy());
    EXPECT_EQ(scsi.openedPaths, std::vector<std::string>{"/dev/sg1"});
    // A node the listing did not offer is refused even when asked for by path.
    std::string why;
    DeviceOpenStatus status = DeviceOpenStatus::Opened;
    EXPECT_EQ(filter.buses().scsi->Open("/dev/sg0", &why, &status), nullptr);
    EXPECT_EQ(status, DeviceOpenStatus::Failed);
    EXPECT_NE(why.find("not the chosen writer \"usb 1-2.3\""), std::string::npos) << why;
    EXPECT_EQ(scsi.openedPaths, std::vector<std::string>{"/dev/sg1"});
}

TEST(SysfsTree, UsbPortPathOfADevice) {
    struct Row {
        std::vector<std::string> parts;
        const char* port;
    } rows[] = {
        {{"devices", "pci0000:00", "0000:00:14.0", "usb1", "1-2", "1-2.3", "1-2.3:1.0", "host6",
          "target6:0:0", "6:0:0:0"},
         "usb 1-2.3"},
        {{"devices", "pci0000:00", "0000:00:14.0", "usb2", "2-1", "2-1:1.0", "0003:7A16:5025.0004"},
         "usb 2-1"},
        {{"devices", "platform", "xhci-hcd.0", "usb10", "10-1.4.2"}, "usb 10-1.4.2"},
        {{"devices", "pci0000:00", "0000:00:17.0", "ata1", "host0", "target0:0:0"}, ""},
        {{"devices", "virtual", "1-", "-1", "1-2.", "1-.2", "a-1", "1-2..3"}, ""},
        {{}, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::SysfsTree::UsbPortOf(row.parts), row.port)
            << ::testing::PrintToString(row.parts);
}

}  // namespace
}  // namespace bw
