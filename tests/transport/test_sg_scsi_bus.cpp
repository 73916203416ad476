// The SCSI generic backend: the sg_io_hdr it builds (seen through a fake
// system-call seam), how it reads the kernel's answer, and drive discovery
// from a fake sysfs tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/SystemError.h"
#include "support/TestSupport.h"
#include "transport/MassStorageChannel.h"
#include "transport/linux/SgScsiBus.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// What the fake kernel saw of one SG_IO call.
struct SeenIo {
    // The ioctl request number exactly as the backend passed it; the tests expect it to equal
    // SG_IO.
    unsigned long request;
    // A copy of the header taken before the fake writes its answer, so it holds only what the
    // backend filled in. Its pointers (cmdp, sbp, dxferp) still point at the backend's and
    // caller's memory and are compared by address.
    sg_io_hdr_t header;
    // The CDB bytes are copied during the call, so they can be checked after Execute has returned.
    std::vector<uint8_t> cdb;
};

// The system-call seam, recording calls; SG_IO answers with `answer`.
class FakeSgSystem : public ISgSystem {
public:
    // Open records the path and flags and returns openResult: the default 42 acts as a descriptor,
    // and a negative value stands for -errno.
    int Open(const std::string& path, int flags) override {
        opens.push_back({path, flags});
        return openResult;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        lastFd = fd;
        // The transfer-limit query is answered from maxTransfer and returns before anything is
        // recorded, so `seen` holds only SG_IO calls.
        if (request == BLKSECTGET) {
            *static_cast<int*>(arg) = maxTransfer;
            return maxTransferResult;
        }
        // Any other request is taken to carry an sg_io_hdr.
        auto* h = static_cast<sg_io_hdr_t*>(arg);
        // The call is recorded before it is answered, so even a failing call shows what was sent.
        seen.push_back({request, *h, std::vector<uint8_t>(h->cmdp, h->cmdp + h->cmd_len)});
        // A failing ioctl returns its -errno and writes nothing back into the header.
        if (ioctlResult < 0)
            return ioctlResult;
        h->status = status;
        h->host_status = hostStatus;
        h->driver_status = driverStatus;
        h->resid = resid;
        // The answer's sense bytes go into the backend's own sbp buffer, with sb_len_wr telling
        // how many. The rows use at most 18, below the 32 the header test expects in mx_sb_len.
        h->sb_len_wr = static_cast<unsigned char>(sense.size());
        std::copy(sense.begin(), sense.end(), h->sbp);
        return 0;
    }
    void Close(int fd) override { closed.push_back(fd); }
    // Records the descriptor and returns lockResult; the tests set -EWOULDBLOCK when the node is
    // held and -ENOLCK when the lock is refused.
    int Lock(int fd) override {
        locked.push_back(fd);
        return lockResult;
    }

    std::vector<std::pair<std::string, int>> opens;
    std::vector<SeenIo> seen;
    std::vector<int> closed;
    std::vector<int> locked;
    int lockResult = 0;
    // The descriptor every successful open yields; tests expect 42 in `closed` and `locked`.
    int openResult = 42;
    int ioctlResult = 0;
    // 122880 bytes is 240 sectors of 512 bytes, the same "240" the too-long test writes to
    // max_sectors.
    int maxTransfer = 122880;  // a USB 2.0 drive's max_sectors, in bytes
    int maxTransferResult = 0;
    // Stays -1 until the first ioctl, so a test can tell whether the call reached the fake at all.
    int lastFd = -1;
    uint8_t status = 0;
    uint16_t hostStatus = 0;
    uint16_t driverStatus = 0;
    // Bytes the kernel reports as not moved; the backend turns this into `transferred`.
    int resid = 0;
    std::vector<uint8_t> sense;
};

// ---------------------------------------------------------------- request block

struct HeaderRow {
    const char* name;
    ScsiDirection direction;
    uint32_t length;
    // The SG_DXFER_* value the header must carry for this row.
    int expectedDirection;
};
// The case by its name in the test log.
void PrintTo(const HeaderRow& row, std::ostream* os) {
    *os << row.name;
}


class SgIoHeader : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(SgIoHeader, CarriesTheCdbDirectionSenseBufferAndTimeout) {
    const HeaderRow& row = GetParam();
    auto system = std::make_shared<FakeSgSystem>();
    SgScsiBus bus(system, platform::SysfsTree("/nonexistent"));
    auto device = bus.Open("/dev/sg7");
    ASSERT_TRUE(device);
    // One byte longer than the request, so even a zero-length row has a non-null data pointer.
    // This shows a zero length alone selects SG_DXFER_NONE, whatever the pointer.
    std::vector<uint8_t> buffer(row.length + 1);
    ScsiRequest request;
    // Distinct bytes 0x06..0x15, so a truncated, shifted or reordered CDB copy fails the
    // comparison.
    for (int i = 0; i < 16; ++i)
        request.cdb[i] = static_cast<uint8_t>(0x06 + i);
    request.direction = row.direction;
    request.data = buffer.data();
    request.length = row.length;
    ScsiReply reply = device->Execute(request);
    ASSERT_TRUE(reply.ok);

    ASSERT_EQ(system->seen.size(), 1u);
    const SeenIo& io = system->seen[0];
    EXPECT_EQ(io.request, static_cast<unsigned long>(SG_IO));
    // 42 is the descriptor the fake's Open handed out, so the ioctl went to the opened node.
    EXPECT_EQ(system->lastFd, 42);
    EXPECT_EQ(io.header.interface_id, 'S');
    EXPECT_EQ(io.header.cmd_len, 16);
    EXPECT_EQ(io.cdb, std::vector<uint8_t>(request.cdb, request.cdb + 16));
    EXPECT_EQ(io.header.dxfer_direction, row.expectedDirection);
    EXPECT_EQ(io.header.mx_sb_len, 32);
    EXPECT_NE(io.header.sbp, nullptr);
    // sg timeouts are in milliseconds, so this is 30 seconds.
    EXPECT_EQ(io.header.timeout, 30000u);
    // With no data phase the length must be 0 even when the request named a direction.
    if (row.expectedDirection == SG_DXFER_NONE) {
        EXPECT_EQ(io.header.dxfer_len, 0u);
    } else {
        EXPECT_EQ(io.header.dxfer_len, row.length);
        EXPECT_EQ(io.header.dxferp, buffer.data()) << "the caller's buffer, not a copy";
    }
}

// The two Empty rows show a zero length overrides the requested direction and yields
// SG_DXFER_NONE.
INSTANTIATE_TEST_SUITE_P(
    Table, SgIoHeader,
    ::testing::Values(
        HeaderRow{"DeviceToHost", ScsiDirection::FromDevice, 16, SG_DXFER_FROM_DEV},
        HeaderRow{"HostToDevice", ScsiDirection::ToDevice, 0x4000, SG_DXFER_TO_DEV},
        HeaderRow{"NoData", ScsiDirection::None, 0, SG_DXFER_NONE},
        HeaderRow{"EmptyReadHasNoDataPhase", ScsiDirection::FromDevice, 0, SG_DXFER_NONE},
        HeaderRow{"EmptyWriteHasNoDataPhase", ScsiDirection::ToDevice, 0, SG_DXFER_NONE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SgScsiDevice, OpensReadWriteAndClosesItsDescriptor) {
    auto system = std::make_shared<FakeSgSystem>();
    SgScsiBus bus(system, platform::SysfsTree("/nonexistent"));
    {
        auto device = bus.Open("/dev/sg3");
        ASSERT_TRUE(device);
        ASSERT_EQ(system->opens.size(), 1u);
        EXPECT_EQ(system->opens[0].first, "/dev/sg3");
        // Only the access mode is checked, so other flags may be added without breaking the test.
        EXPECT_EQ(system->opens[0].second & O_ACCMODE, O_RDWR);
        // The descriptor stays open while the device object lives.
        EXPECT_TRUE(system->closed.empty());
    }
    // Destroying the device closes its descriptor exactly once.
    EXPECT_EQ(system->closed, std::vector<int>{42});
    EXPECT_EQ(system->locked, std::vector<int>{42}) << "the run's lock is on the node itself";
}

// Why an open failed decides what the operator is told: a held drive is
// another run's, a refused one lacks a udev rule.
struct OpenFailureRow {
    const char* name;
    int openResult;
    int lockResult;
    DeviceOpenStatus status;
    // True when Open succeeded but locking failed, so descriptor 42 exists and must be closed.
    bool closesDescriptor;
};
// The case by its name in the test log.
void PrintTo(const OpenFailureRow& row, std::ostream* os) {
    *os << row.name;
}


class SgOpenFailure : public ::testing::TestWithParam<OpenFailureRow> {};

TEST_P(SgOpenFailure, IsReportedWithItsKindAndLeavesNothingOpen) {
    const OpenFailureRow& row = GetParam();
    auto system = std::make_shared<FakeSgSystem>();
    system->openResult = row.openResult;
    system->lockResult = row.lockResult;
    SgScsiBus bus(system, platform::SysfsTree("/nonexistent"));
    std::string text;
    // Starts at Opened so a status the bus failed to set would show.
    DeviceOpenStatus status = DeviceOpenStatus::Opened;
    EXPECT_FALSE(bus.Open("/dev/sg4", &text, &status));
    EXPECT_EQ(status, row.status);
    // Every failure carries text for the operator.
    EXPECT_FALSE(text.empty());
    // A failed open has nothing to close; a failed lock must release the descriptor it opened.
    EXPECT_EQ(system->closed, row.closesDescriptor ? std::vector<int>{42} : std::vector<int>{});
}

// -EACCES maps to Denied and a held lock (-EWOULDBLOCK) to Busy. -ENODEV and -ENOLCK both map to
// plain Failed.
INSTANTIATE_TEST_SUITE_P(
    Table, SgOpenFailure,
    ::testing::Values(OpenFailureRow{"NoPermission", -EACCES, 0, DeviceOpenStatus::Denied, false},
                      OpenFailureRow{"NoDevice", -ENODEV, 0, DeviceOpenStatus::Failed, false},
                      OpenFailureRow{"HeldByAnotherRun", 42, -EWOULDBLOCK, DeviceOpenStatus::Busy,
                                     true},
                      OpenFailureRow{"LockRefused", 42, -ENOLCK, DeviceOpenStatus::Failed, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- kernel answer

struct AnswerRow {
    const char* name;
    int ioctlResult;
    uint16_t hostStatus;
    uint16_t driverStatus;
    uint8_t status;
    int resid;
    size_t senseBytes;
    bool ok;
    int error;
    // Expected bytes moved: the 16-byte request minus resid, never below zero.
    uint32_t transferred;
};
// The case by its name in the test log.
void PrintTo(const AnswerRow& row, std::ostream* os) {
    *os << row.name;
}


class SgIoAnswer : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(SgIoAnswer, BecomesTheReply) {
    const AnswerRow& row = GetParam();
    auto system = std::make_shared<FakeSgSystem>();
    system->ioctlResult = row.ioctlResult;
    system->hostStatus = row.hostStatus;
    system->driverStatus = row.driverStatus;
    system->status = row.status;
    system->resid = row.resid;
    // Sense bytes 0x70, 0x71, … so each one's position can be checked after the copy.
    for (size_t i = 0; i < row.senseBytes; ++i)
        system->sense.push_back(static_cast<uint8_t>(0x70 + i));
    SgScsiBus bus(system, platform::SysfsTree("/nonexistent"));
    auto device = bus.Open("/dev/sg0");
    uint8_t buffer[16];
    ScsiRequest request;
    request.direction = ScsiDirection::FromDevice;
    request.data = buffer;
    request.length = 16;
    ScsiReply reply = device->Execute(request);
    EXPECT_EQ(reply.ok, row.ok);
    EXPECT_EQ(reply.error, row.error);
    // On failure only the errno and the system's text for it are checked; the other reply fields
    // are left unchecked.
    if (!row.ok) {
        EXPECT_EQ(reply.errorText, platform::SystemErrorText(row.error));
        return;
    }
    EXPECT_EQ(reply.scsiStatus, row.status);
    // For example, ShortByResidue: 16 requested minus resid 4 gives 12.
    EXPECT_EQ(reply.transferred, row.transferred);
    ASSERT_EQ(reply.senseLength, row.senseBytes);
    for (size_t i = 0; i < row.senseBytes; ++i)
        EXPECT_EQ(reply.sense[i], 0x70 + i);
}

// Resid 99 on a 16-byte read clamps to 0. SCSI status 0x02 with driver status 0x08 and 18 sense
// bytes still counts as ok, with the sense passed through. Host status 0x03 or driver status 0x06
// becomes ETIMEDOUT, and host status 0x01 becomes EIO.
INSTANTIATE_TEST_SUITE_P(
    Table, SgIoAnswer,
    ::testing::Values(AnswerRow{"Complete", 0, 0, 0, 0, 0, 0, true, 0, 16},
                      AnswerRow{"ShortByResidue", 0, 0, 0, 0, 4, 0, true, 0, 12},
                      AnswerRow{"ResidueLargerThanRequestIsClamped", 0, 0, 0, 0, 99, 0, true, 0, 0},
                      AnswerRow{"CheckConditionWithSense", 0, 0, 0x08, 0x02, 0, 18, true, 0, 16},
                      AnswerRow{"IoctlFails", -EIO, 0, 0, 0, 0, 0, false, EIO, 0},
                      AnswerRow{"DeviceGone", -ENODEV, 0, 0, 0, 0, 0, false, ENODEV, 0},
                      AnswerRow{"HostTimeOut", 0, 0x03, 0, 0, 0, 0, false, ETIMEDOUT, 0},
                      AnswerRow{"DriverTimeOut", 0, 0, 0x06, 0, 0, 0, false, ETIMEDOUT, 0},
                      AnswerRow{"HostNoConnect", 0, 0x01, 0, 0, 0, 0, false, EIO, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A request longer than the kernel takes at once for the drive is refused
// with EINVAL; the reply says what the limit is and, for a usb-storage drive
// (max_sectors in sysfs), what root writes there. Other refusals keep the
// system's text alone.
struct TooLongRow {
    const char* name;
    int ioctlResult;
    uint32_t length;
    int maxTransferResult;
    // Whether the drive's sysfs directory has a max_sectors file, which decides if the reply gives
    // the command to raise it.
    bool maxSectorsAttribute;
    const char* explanation;  // after the system's text; "" for none
};

class SgTooLong : public ::testing::TestWithParam<TooLongRow> {};

TEST_P(SgTooLong, IsExplainedOnlyWhenTheKernelsLimitIsWhy) {
    const TooLongRow& row = GetParam();
    TempDir dir;
    const std::string drive = dir / "sys/class/scsi_generic/sg2/device";
    fs::create_directories(drive);
    if (row.maxSectorsAttribute)
        WriteFile(drive + "/max_sectors", "240\n");
    auto system = std::make_shared<FakeSgSystem>();
    system->ioctlResult = row.ioctlResult;
    // A negative result makes the limit query fail, so the backend cannot know the limit.
    system->maxTransferResult = row.maxTransferResult;
    SgScsiBus bus(system, platform::SysfsTree(dir / "sys"));
    auto device = bus.Open("/dev/sg2");
    std::vector<uint8_t> image(row.length, 0x5A);
    ScsiRequest request;
    request.direction = ScsiDirection::ToDevice;
    request.data = image.data();
    request.length = row.length;
    ScsiReply reply = device->Execute(request);
    EXPECT_FALSE(reply.ok);
    // The reply's errno is the ioctl's result without its sign.
    EXPECT_EQ(reply.error, -row.ioctlResult);
    std::string explanation = row.explanation;
    // "SYS" in the expected text is replaced by the temporary sysfs root, which is only known at
    // run time.
    const size_t at = explanation.find("SYS");
    if (at != std::string::npos)
        explanation.replace(at, 3, dir / "sys");
    // The whole text is the system's text followed by the explanation, or by nothing when the
    // explanation is "".
    EXPECT_EQ(reply.errorText, platform::SystemErrorText(-row.ioctlResult) + explanation);
}

// 200000 bytes is 390.625 sectors of 512, so 391 is the value that lets the request through. At
// exactly 122880 bytes the limit is not exceeded, so EINVAL keeps the system's text alone. A
// failed limit query or an error other than EINVAL also gets no explanation.
INSTANTIATE_TEST_SUITE_P(
    Table, SgTooLong,
    ::testing::Values(
        TooLongRow{"FirmwareImageOverTheLimit", -EINVAL, 200000, 0, true,
                   " (a request of 200000 bytes; the kernel moves at most 122880 bytes at once "
                   "to this drive: as root, echo 391 > "
                   "SYS/class/scsi_generic/sg2/device/max_sectors lets it take the request)"},
        TooLongRow{"NotUsbStorage", -EINVAL, 200000, 0, false,
                   " (a request of 200000 bytes; the kernel moves at most 122880 bytes at once "
                   "to this drive)"},
        TooLongRow{"WithinTheLimit", -EINVAL, 122880, 0, true, ""},
        TooLongRow{"LimitUnknown", -EINVAL, 200000, -ENOTTY, true, ""},
        TooLongRow{"OtherError", -EIO, 200000, 0, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- discovery

// A fake /sys: scsi_generic nodes whose device links point into devices/.
struct FakeSysfs {
    // The class directory is created at once, so a tree with no nodes still exists.
    explicit FakeSysfs(const std::string& base) : root(base + "/sys") {
        fs::create_directories(root + "/class/scsi_generic");
    }
    void Node(const std::string& sg, const std::string& devicePath, const std::string& vendor,
              const std::string& model, const std::string& rev) {
        std::string dev = root + "/" + devicePath;
        fs::create_directories(dev);
        // An empty text leaves that file out, as for a node with no identification.
        if (!vendor.empty())
            WriteFile(dev + "/vendor", vendor + "\n");
        if (!model.empty())
            WriteFile(dev + "/model", model + "\n");
        if (!rev.empty())
            WriteFile(dev + "/rev", rev + "\n");
        std::string node = root + "/class/scsi_generic/" + sg;
        fs::create_directories(node);
        // Three levels up from class/scsi_generic/<node> is the root, so the link resolves to
        // root/devicePath.
        fs::create_directory_symlink("../../../" + devicePath, node + "/device");
    }
    std::string root;
};

constexpr const char* kUsbDisk =
    "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
constexpr const char* kUsbDisk2 =
    "devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0";
constexpr const char* kSataDisk = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";

TEST(SgDiscovery, ListsNodesInNaturalOrderWithTrimmedTextsAndTheUsbTest) {
    TempDir dir;
    // A folder called like a root hub above the tree must not make drives USB.
    FakeSysfs sys(dir / "usb3");
    sys.Node("sg0", kSataDisk, "ATA     ", "Samsung SSD 870 ", "1B6Q");
    sys.Node("sg10", kUsbDisk2, "korVane ", "USB-ICE V1.1 /B5", "1.00");
    sys.Node("sg2", kUsbDisk, "Korvane ", "M4 BankWriter1.0", "2.10");
    // No vendor, model or revision files exist, so this node must not be listed.
    sys.Node("sg3", "devices/virtual/nothing", "", "", "");          // no identification: skipped
    // A directory without a device link must be skipped, not listed.
    fs::create_directories(sys.root + "/class/scsi_generic/power");  // not a node

    // The third argument is the directory that listed node names are joined onto.
    SgScsiBus bus(std::make_shared<FakeSgSystem>(), platform::SysfsTree(sys.root), "/dev");
    auto drives = bus.ListDrives();
    ASSERT_EQ(drives.size(), 3u);
    // Natural order puts sg2 before sg10, unlike plain string order.
    EXPECT_EQ(drives[0].path, "/dev/sg0");
    // Trailing padding is trimmed: "ATA     " becomes "ATA".
    EXPECT_EQ(drives[0].vendor, "ATA");
    EXPECT_EQ(drives[0].product, "Samsung SSD 870");
    EXPECT_FALSE(drives[0].usb);
    // A drive outside USB has no port text.
    EXPECT_EQ(drives[0].port, "");
    EXPECT_EQ(drives[1].path, "/dev/sg2");
    // The vendor keeps the case sysfs gives it.
    EXPECT_EQ(drives[1].vendor, "Korvane");
    EXPECT_EQ(drives[1].product, "M4 BankWriter1.0");
    EXPECT_EQ(drives[1].revision, "2.10");
    EXPECT_TRUE(drives[1].usb);
    // The port text is taken from the USB part of the resolved device path.
    EXPECT_EQ(drives[1].port, "usb 2-1");
    EXPECT_EQ(drives[2].path, "/dev/sg10");
    EXPECT_TRUE(drives[2].usb);
    EXPECT_EQ(drives[2].port, "usb 2-2");
}

TEST(SgDiscovery, ChannelFindsTheWriterAndSendsItsChunksThroughSgIo) {
    TempDir dir;
    FakeSysfs sys(dir.path());
    // Same names as the writer but outside USB: it must be passed over.
    sys.Node("sg0", kSataDisk, "Korvane", "M4 BankWriter1.0", "1.00");  // right names, not USB
    sys.Node("sg1", kUsbDisk, "KORVANE", "M4 BankWriter1.0 ", "1.00");
    auto system = std::make_shared<FakeSgSystem>();
    SgScsiBus bus(system, platform::SysfsTree(sys.root), "/dev");
    CMassStorageChannel channel(&bus);
    // sg1 is chosen although its vendor is "KORVANE" and its product has a trailing space. So the
    // match does not depend on vendor case or trailing blanks, and sg0's exact names do not
    // qualify it without USB.
    ASSERT_EQ(channel.OpenDrive({"Korvane", "M4 BankWriter1.0", ""}), 1);
    ASSERT_EQ(system->opens.size(), 1u);
    // Only the chosen node is opened.
    EXPECT_EQ(system->opens[0].first, "/dev/sg1");

    // 0x4001 is 16385 bytes, one more than 0x4000, so the write cannot go in whole chunks.
    std::vector<uint8_t> image(0x4001);
    ASSERT_EQ(channel.BulkWrite(0x32, image.data(), 0x4001, 0x00010000), 1);
    ASSERT_EQ(system->seen.size(), 2u);
    // The first chunk is 0x3E00 (15872) bytes; the rest, 0x4001 − 0x3E00 = 0x201 (513) bytes, goes
    // in the second.
    EXPECT_EQ(system->seen[0].header.dxfer_len, 0x3E00u);
    EXPECT_EQ(system->seen[1].header.dxfer_len, 0x201u);
    // The second chunk points into the caller's image at offset 0x3E00; nothing is copied.
    EXPECT_EQ(system->seen[1].header.dxferp, image.data() + 0x3E00);
    // 0x06 then the first BulkWrite argument 0x32, then the address big-endian: 0x00010000 +
    // 0x3E00 = 0x00013E00. The address advances by the bytes already sent.
    EXPECT_EQ(system->seen[1].cdb, (std::vector<uint8_t>{0x06, 0x32, 0x00, 0x01, 0x3E, 0x00, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0}));
    // Every chunk is a host-to-device transfer with the 30-second timeout.
    for (const auto& io : system->seen) {
        EXPECT_EQ(io.header.dxfer_direction, SG_DXFER_TO_DEV);
        EXPECT_EQ(io.header.timeout, 30000u);
    }
    channel.Close();
    // Closing the channel closes the node's descriptor.
    EXPECT_EQ(system->closed, std::vector<int>{42});
}

TEST(SgDiscovery, MissingTreeListsNothing) {
    SgScsiBus bus(std::make_shared<FakeSgSystem>(), platform::SysfsTree("/nonexistent-sysfs"));
    // A sysfs root that does not exist yields an empty list.
    EXPECT_TRUE(bus.ListDrives().empty());
}

TEST(SgDiscovery, UsbHostComponent) {
    struct Row {
        std::vector<std::string> parts;
        bool usb;
    } rows[] = {
        {{"devices", "pci0000:00", "0000:00:14.0", "usb2", "2-1", "2-1:1.0", "host6"}, true},
        {{"devices", "platform", "xhci-hcd.0", "usb10", "10-1"}, true},
        {{"devices", "pci0000:00", "0000:00:17.0", "ata1", "host0"}, false},
        {{"devices", "virtual", "usbmon"}, false},
        {{"devices", "usb"}, false},
        {{}, false},
    };
    // "usb2" and "usb10" count as a USB host; "usbmon", a bare "usb" and an empty path do not.
    for (const Row& row : rows)
        EXPECT_EQ(RunsThroughUsbHost(row.parts), row.usb) << ::testing::PrintToString(row.parts);
}

TEST(SysfsTree, NaturalOrderAndTrimming) {
    std::vector<std::string> names = {"sg10", "sg2", "sg1", "sg0", "sg02", "sga"};
    std::sort(names.begin(), names.end(), platform::SysfsTree::NaturalLess);
    EXPECT_EQ(names.front(), "sg0");
    EXPECT_EQ(names[1], "sg1");
    // "sga" has no number and sorts after every name that has one.
    EXPECT_EQ(names.back(), "sga");
    // Digit runs compare by value, so 9 comes before 10.
    EXPECT_TRUE(platform::SysfsTree::NaturalLess("sg9", "sg10"));
    EXPECT_FALSE(platform::SysfsTree::NaturalLess("sg10", "sg9"));
    EXPECT_EQ(platform::SysfsTree::TrimRight("Korvane \n"), "Korvane");
    // Only trailing blanks, tabs, carriage returns and newlines go; leading spaces and inner
    // spaces stay.
    EXPECT_EQ(platform::SysfsTree::TrimRight("  a b  \t\r\n"), "  a b");
}

TEST(SysfsTree, RefusesFilesLongerThanTheLimitAndPathsLeavingTheTree) {
    TempDir dir;
    fs::create_directories(dir / "sys/a");
    WriteFile(dir / "sys/a/big", std::string(5000, 'x'));
    // The link climbs two levels, out of sys.
    fs::create_directory_symlink("../..", dir / "sys/a/up");
    platform::SysfsTree tree(dir / "sys");
    // A 5000-byte file is refused under a 4096-byte limit but read whole when the limit is 5000,
    // so a file exactly at the limit is accepted.
    EXPECT_FALSE(tree.ReadBytes("a/big", 4096));
    EXPECT_EQ(tree.ReadBytes("a/big", 5000)->size(), 5000u);
    // A path that resolves outside the tree yields no components.
    EXPECT_TRUE(tree.ResolvedComponents("a/up").empty());
    // Components are given relative to the tree's root.
    EXPECT_EQ(tree.ResolvedComponents("a"), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace bw
