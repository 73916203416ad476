// CU812OnlineICECmd against a test double of the ICE library: the slot order
// of the two interfaces, the acquisition and release of the interfaces, the
// failure code of every wrapped call, the progress pointer and the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "writers/ice/U812OnlineICECmd.h"

namespace bw {
namespace {

// ---- slot order ----

#if defined(__x86_64__) || defined(__i386__)
// The slot a pointer to a virtual member function names (Itanium C++ ABI:
// 1 + the byte offset of the entry in the table).
template <typename F>
size_t SlotOf(F f) {
    // Mirrors the Itanium layout of a pointer to member function: for a virtual member, ptr holds
    // 1 plus the byte offset of its entry in the virtual table, and adj holds the this-adjustment,
    // which is unused here.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    // Fails the build if the member pointer is not the two-word form that rep copies.
    static_assert(sizeof(F) == sizeof(rep));
    // The bits are copied because a pointer to member cannot be cast to an integer.
    std::memcpy(&rep, &f, sizeof rep);
    // Worked example on x86-64: slot 17 sits at byte offset 136, so ptr is 137 and (137 - 1) / 8
    // gives 17.
    return (rep.ptr - 1) / sizeof(void*);
}

// One row per virtual entry: actual is computed from the interface declaration when the suite is
// instantiated, and expected is the slot written into the row name.
struct SlotRow {
    const char* name;
    size_t actual;
    size_t expected;
};
// The case by its name in the test log.
void PrintTo(const SlotRow& row, std::ostream* os) {
    *os << row.name;
}


class SlotOrderTest : public ::testing::TestWithParam<SlotRow> {};

// A mismatch means the entry has moved within the interface declaration, so a call through that
// entry would reach a different slot.
TEST_P(SlotOrderTest, EntrySitsInItsSlot) {
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

// Each case is named after its row, so a failure names the entry, for example IcpWriteSpiIs13.
INSTANTIATE_TEST_SUITE_P(
    Slots, SlotOrderTest,
    ::testing::Values(
        SlotRow{"YIceQueryInterfaceIs0", SlotOf(&I_YIce::QueryInterface), 0},
        SlotRow{"YIceWriteRegisterIs17", SlotOf(&I_YIce::WriteRegister), 17},
        SlotRow{"YIceConnectIs18", SlotOf(&I_YIce::Connect), 18},
        SlotRow{"YIceControlIs23", SlotOf(&I_YIce::Control), 23},
        SlotRow{"YIceReleaseIs32", SlotOf(&I_YIce::Release), 32},
        SlotRow{"YIceDisconnectIs34", SlotOf(&I_YIce::Disconnect), 34},
        SlotRow{"IcpSetProgressIs0", SlotOf(&I_YIce_ICP::SetProgress), 0},
        SlotRow{"IcpEraseAllIs2", SlotOf(&I_YIce_ICP::EraseAll), 2},
        SlotRow{"IcpWriteFlashIs3", SlotOf(&I_YIce_ICP::WriteFlash), 3},
        SlotRow{"IcpReadFlashIs4", SlotOf(&I_YIce_ICP::ReadFlash), 4},
        SlotRow{"IcpLoadPureDataIs5", SlotOf(&I_YIce_ICP::LoadPureData), 5},
        SlotRow{"IcpLoadObjFileIs6", SlotOf(&I_YIce_ICP::LoadObjFile), 6},
        SlotRow{"IcpReadConfigIs7", SlotOf(&I_YIce_ICP::ReadConfig), 7},
        SlotRow{"IcpWriteConfigIs8", SlotOf(&I_YIce_ICP::WriteConfig), 8},
        SlotRow{"IcpChipConnectionIdIs9", SlotOf(&I_YIce_ICP::GetChipConnectionID), 9},
        SlotRow{"IcpSpiParameterIs10", SlotOf(&I_YIce_ICP::SetSPIFlashParameter), 10},
        SlotRow{"IcpWriteSpiIs13", SlotOf(&I_YIce_ICP::WriteSPIFlash), 13},
        SlotRow{"IcpReadSpiIs14", SlotOf(&I_YIce_ICP::ReadSPIFlash), 14},
        SlotRow{"IcpCheckFirmwareIs15", SlotOf(&I_YIce_ICP::CheckFirmware), 15},
        SlotRow{"IcpFirmwareVersionIs17", SlotOf(&I_YIce_ICP::GetFirmwareVersion), 17}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// ---- a test double of the library ----

struct FakeLibrary {
    // Records every call in order, so tests can compare whole sequences.
    std::vector<std::string> calls;
    // Per-call return codes keyed by the logged name, including any suffix such as
    // "Connect:USB:U812K334"; names with no entry return 0.
    std::map<std::string, int32_t> results;  // default 0
    // A negative value makes FakeLoadYIce fail with that value and hand out no interface.
    int32_t loadResult = 0;
    std::vector<std::string> loadedChips;
    int releases = 0;
    // Holds the last pointer given to SetProgress, so a test can compare it with the one it passed
    // in.
    const YIceProgress* progress = nullptr;
    std::string connectText;
    // Starts at 99, so Connect_LoadsTheInterfaces can see that the command under test passed 0.
    uint32_t connectOption = 99;
    YIceRegisterWrite lastRegister;
    uint32_t version = 0;
    // The image that LoadPureData hands back; the test then checks that the command copies exactly
    // these bytes.
    std::vector<uint8_t> pureData{1, 2, 3};

    // Logs the name, then looks up its result; for example, with results["EraseAll"] = -1,
    // EraseAll logs "EraseAll" and returns -1.
    int32_t Call(const std::string& name) {
        calls.push_back(name);
        auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
};

// The fakes are created by the code under test through FakeLoadYIce and have no other way to reach
// the test's FakeLibrary. The fixture sets this pointer in SetUp and clears it in TearDown.
FakeLibrary* g_library = nullptr;

class FakeIcp final : public I_YIce_ICP {
public:
    // The pointer is stored before the result is looked up, so it is recorded even when
    // SetProgress is made to fail.
    int32_t SetProgress(const YIceProgress* p) override {
        g_library->progress = p;
        return g_library->Call("SetProgress");
    }
    // Reserved entries only log "Reserved", so a call that lands in a wrong slot shows up in
    // calls.
    int32_t Reserved1() override { return g_library->Call("Reserved"); }
    int32_t EraseAll() override { return g_library->Call("EraseAll"); }
    int32_t WriteFlash(const uint8_t*, uint32_t, uint32_t) override {
        return g_library->Call("WriteFlash");
    }
    int32_t ReadFlash(uint8_t*, uint32_t, uint32_t) override {
        return g_library->Call("ReadFlash");
    }
    // The outputs are filled before the result is taken, so they are set even on a failing result.
    int32_t LoadPureData(const char*, const uint8_t** image, uint32_t* length) override {
        *image = g_library->pureData.data();
        *length = static_cast<uint32_t>(g_library->pureData.size());
        return g_library->Call("LoadPureData");
    }
    // The fixed value written here is what LoadObjFileNeedsAnExistingObjFile expects to find in
    // config afterwards.
    int32_t LoadObjFile(const char*, uint32_t* config) override {
        *config = 0x12345678;
        return g_library->Call("LoadObjFile");
    }
    int32_t ReadConfig(uint32_t* config) override {
        *config = 0xFFFFFF7F;
        return g_library->Call("ReadConfig");
    }
    int32_t WriteConfig(uint32_t) override { return g_library->Call("WriteConfig"); }
    int32_t GetChipConnectionID(uint32_t* id) override {
        *id = 0x00D0007F;
        return g_library->Call("GetChipConnectionID");
    }
    int32_t SetSPIFlashParameter(uint32_t) override {
        return g_library->Call("SetSPIFlashParameter");
    }
    int32_t Reserved11() override { return g_library->Call("Reserved"); }
    int32_t Reserved12() override { return g_library->Call("Reserved"); }
    int32_t WriteSPIFlash(const uint8_t*, uint32_t, uint32_t) override {
        return g_library->Call("WriteSPIFlash");
    }
    int32_t ReadSPIFlash(uint8_t*, uint32_t, uint32_t) override {
        return g_library->Call("ReadSPIFlash");
    }
    int32_t CheckFirmware(const char* port) override {
        // The port is part of the logged name, so the failure row can target "CheckFirmware:USB"
        // and show which port the command passed.
        return g_library->Call(std::string("CheckFirmware:") + port);
    }
    int32_t Reserved16() override { return g_library->Call("Reserved"); }
    // The first two outputs come back as 1 and 0; FirmwareVersionTextAndFlags expects them as its
    // dongle and board flags. The version comes from FakeLibrary::version.
    int32_t GetFirmwareVersion(int32_t* a, int32_t* b, uint32_t* v, int32_t*, int32_t*) override {
        *a = 1;
        *b = 0;
        *v = g_library->version;
        return g_library->Call("GetFirmwareVersion");
    }
};

class FakeYIce final : public I_YIce {
public:
    // Hands out the embedded ICP fake even when the looked-up result is a failure. The interface
    // id is logged, which lets tests expect "QueryInterface:3".
    int32_t QueryInterface(int32_t id, void** out) override {
        *out = &icp_;
        return g_library->Call("QueryInterface:" + std::to_string(id));
    }
#define BW_RESERVED(n)                      \
    int32_t Reserved##n() override {        \
        return g_library->Call("Reserved"); \
    }
    // Overrides the reserved entries numbered in the gaps between the named slots that the slot
    // test checks (1 to 16, 19 to 22, 24 to 31 and 33).
    BW_RESERVED(1)
    BW_RESERVED(2)
    BW_RESERVED(3)
    BW_RESERVED(4)
    BW_RESERVED(5)
    BW_RESERVED(6) BW_RESERVED(7) BW_RESERVED(8) BW_RESERVED(9) BW_RESERVED(10) BW_RESERVED(11)
        BW_RESERVED(12) BW_RESERVED(13) BW_RESERVED(14) BW_RESERVED(15) BW_RESERVED(16)
            BW_RESERVED(19) BW_RESERVED(20) BW_RESERVED(21) BW_RESERVED(22) BW_RESERVED(24)
                BW_RESERVED(25) BW_RESERVED(26) BW_RESERVED(27) BW_RESERVED(28) BW_RESERVED(29)
                    BW_RESERVED(30) BW_RESERVED(31) BW_RESERVED(33)
#undef BW_RESERVED
                        int32_t WriteRegister(const YIceRegisterWrite* block) override {
        // The block is copied because the caller's pointer is only needed for the duration of the
        // call.
        g_library->lastRegister = *block;
        return g_library->Call("WriteRegister");
    }
    // The text must point to a terminated string, because it is copied into a std::string; the
    // option must point to a readable value.
    int32_t Connect(const char* port, const char* chip, char* text, uint32_t* option) override {
        g_library->connectText = text;
        g_library->connectOption = *option;
        return g_library->Call(std::string("Connect:") + port + ":" + chip);
    }
    // Both arguments are part of the logged name, so FreeRun(…, 5) is expected as "Control:44:5".
    int32_t Control(uint32_t code, uint32_t parameter) override {
        return g_library->Call("Control:" + std::to_string(code) + ":" + std::to_string(parameter));
    }
    // Logs the call directly rather than through Call, so results cannot make Release fail. It
    // deletes the object, so neither this fake nor its embedded ICP may be used afterwards.
    int32_t Release() override {
        ++g_library->releases;
        g_library->calls.push_back("Release");
        delete this;
        return 0;
    }
    int32_t Disconnect() override {
        return g_library->Call("Disconnect");
    }

private:
    // A private destructor means the object can only be destroyed through Release.
    ~FakeYIce() = default;
    // Lives inside the I_YIce fake, so the ICP pointer from QueryInterface dies together with it
    // at Release.
    FakeIcp icp_;
};

// Both loadedChips and calls record the chip before the result is checked, so a failed load is
// still logged.
int32_t FakeLoadYIce(I_YIce** out, const char* chip) {
    g_library->loadedChips.push_back(chip);
    g_library->calls.push_back(std::string("LoadYIce:") + chip);
    // On failure, *out is left untouched.
    if (g_library->loadResult < 0)
        return g_library->loadResult;
    *out = new FakeYIce();
    return 0;
}

class IceCmdTest : public ::testing::Test {
protected:
    void SetUp() override { g_library = &library_; }
    // The command is destroyed while g_library is still set, because its destructor releases the
    // interfaces and the fake's Release uses g_library.
    void TearDown() override {
        cmd_.reset();
        g_library = nullptr;
    }
    // The command is built on first use, so a test can adjust library_ first. Every command gets
    // its own lock folder.
    CU812OnlineICECmd& Cmd() {
        if (!cmd_) {
            cmd_ = std::make_unique<CU812OnlineICECmd>(&FakeLoadYIce, &prompt_);
            cmd_->SetDongleLockFolder(locks_.path());  // not the machine's shared one
        }
        return *cmd_;
    }
    // Connects to "U812K334" and forgets the calls made so far.
    CU812OnlineICECmd& Connected() {
        // A result of 1 is the success code throughout these tests.
        EXPECT_EQ(Cmd().Connect("U812K334"), 1u);
        // After this clear, the test's expectations see only the calls made by the step under
        // test.
        library_.calls.clear();
        return *cmd_;
    }

    test::TempDir locks_;
    FakeLibrary library_;
    RecordingPrompt prompt_;
    // Declared last, so even without TearDown the command is destroyed before the prompt and
    // library it points at.
    std::unique_ptr<CU812OnlineICECmd> cmd_;
};

// The first connect loads the interfaces, asks for interface 3 and connects over USB with an empty
// text and option 0. A second connect to the same chip reuses the interfaces: it only disconnects
// and connects again.
TEST_F(IceCmdTest, ConnectLoadsTheInterfacesAndConnectsOverUsb) {
    ASSERT_EQ(Cmd().Connect("U812K334"), 1u);
    EXPECT_EQ(library_.calls, (std::vector<std::string>{"LoadYIce:U812K334", "QueryInterface:3",
                                                        "Connect:USB:U812K334"}));
    EXPECT_EQ(library_.connectText, "");
    EXPECT_EQ(library_.connectOption, 0u);
    EXPECT_EQ(Cmd().chipName(), "U812K334");

    library_.calls.clear();
    ASSERT_EQ(Cmd().Connect("U812K334"), 1u);
    EXPECT_EQ(library_.calls, (std::vector<std::string>{"Disconnect", "Connect:USB:U812K334"}));
}

// A different chip disconnects and releases the old interfaces before loading new ones for that
// chip.
TEST_F(IceCmdTest, AnotherChipReleasesTheInterfacesFirst) {
    Connected();
    ASSERT_EQ(Cmd().Connect("U812H313"), 1u);
    EXPECT_EQ(library_.calls,
              (std::vector<std::string>{"Disconnect", "Release", "LoadYIce:U812H313",
                                        "QueryInterface:3", "Connect:USB:U812H313"}));
}

// A failed load returns 4 and shows an error prompt. After that, EraseAll returns 0 without
// touching the library. A failing QueryInterface also returns 4, but with its own message.
TEST_F(IceCmdTest, FailedAcquisitionShowsItsMessage) {
    library_.loadResult = -5;
    EXPECT_EQ(Cmd().Connect("U812K334"), 4u);
    ASSERT_EQ(prompt_.entries.size(), 1u);
    EXPECT_EQ(prompt_.entries[0].text, "Fail to get I_YIce interface");
    EXPECT_EQ(prompt_.entries[0].icon, PromptIcon::Error);
    // Without the interfaces nothing is called.
    library_.calls.clear();
    EXPECT_EQ(Cmd().EraseAll(), 0u);
    EXPECT_TRUE(library_.calls.empty());

    library_.loadResult = 0;
    library_.results["QueryInterface:3"] = -1;
    EXPECT_EQ(Cmd().Connect("U812K334"), 4u);
    EXPECT_EQ(prompt_.entries.back().text, "Fail to get I_YIce_ICP interface");
}

// SetProgress is issued immediately before WriteFlash, and the pointer reaches the library
// unchanged.
TEST_F(IceCmdTest, ProgressPointerGoesFirstToEveryMeteredCall) {
    YIceProgress progress;
    Connected();
    Cmd().SetProgress(&progress);
    uint8_t buffer[4] = {};
    ASSERT_EQ(Cmd().WriteFlash(buffer, 4, 0), 1u);
    EXPECT_EQ(library_.calls, (std::vector<std::string>{"SetProgress", "WriteFlash"}));
    EXPECT_EQ(library_.progress, &progress);
}

using IceOp = std::function<uint32_t(CU812OnlineICECmd&)>;

// One wrapped call: the library call to make fail, how to invoke the wrapper, and the code the
// wrapper must return when that call fails.
struct FailureRow {
    const char* name;
    const char* call;  // the library call made to fail
    IceOp op;
    uint32_t code;
};
// The case by its name in the test log.
void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.name;
}


class IceFailureCodeTest : public IceCmdTest, public ::testing::WithParamInterface<FailureRow> {};

// The first run must succeed and return 1. The second run fails only the named call, and the
// wrapper must return that row's code.
TEST_P(IceFailureCodeTest, SucceedsWithOneAndFailsWithItsCode) {
    const auto& row = GetParam();
    Connected();
    EXPECT_EQ(row.op(*cmd_), 1u);
    // For the firmware-version row, any non-zero result counts as a failure, so it is failed with
    // 1; all other rows are failed with -1.
    library_.results[row.call] = row.code == CU812OnlineICECmd::kFirmwareVersionFailed ? 1 : -1;
    EXPECT_EQ(row.op(*cmd_), row.code);
}

// Globals, so the capture-free row lambdas can pass a buffer and a word; the 16 bytes match the
// lengths the rows pass.
uint8_t g_buffer[16];
uint32_t g_word;

INSTANTIATE_TEST_SUITE_P(
    Operations, IceFailureCodeTest,
    ::testing::Values(
        FailureRow{"Connect", "Connect:USB:U812K334", [](auto& c) { return c.Connect("U812K334"); },
                   4},
        FailureRow{"EraseAll", "EraseAll", [](auto& c) { return c.EraseAll(); }, 11},
        FailureRow{"WriteFlash", "WriteFlash",
                   [](auto& c) { return c.WriteFlash(g_buffer, 16, 0); }, 12},
        FailureRow{"ReadFlash", "ReadFlash", [](auto& c) { return c.ReadFlash(g_buffer, 16, 0); },
                   13},
        FailureRow{"LoadPureData", "LoadPureData",
                   [](auto& c) {
                       // A fresh image on every run, so the two runs do not share output.
                       std::vector<uint8_t> image;
                       return c.LoadPureData("U812K334", "a.bin", image);
                   },
                   14},
        FailureRow{"ReadConfig", "ReadConfig", [](auto& c) { return c.ReadConfig(g_word); }, 16},
        FailureRow{"WriteConfig", "WriteConfig", [](auto& c) { return c.WriteConfig(1); }, 18},
        FailureRow{"ChipConnectionId", "GetChipConnectionID",
                   [](auto& c) { return c.GetChipConnectionID(g_word); }, 17},
        FailureRow{"WriteSpiFlash", "WriteSPIFlash",
                   [](auto& c) { return c.WriteSPIFlash(g_buffer, 16, 0); }, 9},
        FailureRow{"ReadSpiFlash", "ReadSPIFlash",
                   [](auto& c) { return c.ReadSPIFlash(g_buffer, 16, 0); }, 10},
        FailureRow{"CheckFirmware", "CheckFirmware:USB",
                   [](auto& c) { return c.CheckFirmware("U812K334"); }, 21},
        FailureRow{"FirmwareVersionNonZeroFails", "GetFirmwareVersion",
                   [](auto& c) {
                       std::string text;
                       uint32_t version = 0;
                       // Null flag pointers must be accepted.
                       return c.GetFirmwareVersion("U812K334", text, version, nullptr, nullptr);
                   },
                   3},
        FailureRow{"EnableLDO33", "WriteRegister", [](auto& c) { return c.EnableLDO33(); }, 19},
        FailureRow{"FreeRun", "Control:44:5", [](auto& c) { return c.FreeRun("U812K334", 5); },
                   23}),
    [](const auto& info) { return std::string(info.param.name); });

// SetSPIFlashParameter and Disconnect return 1 even when the library returns -1.
TEST_F(IceCmdTest, ResultsThatAreNotJudged) {
    Connected();
    library_.results["SetSPIFlashParameter"] = -1;
    library_.results["Disconnect"] = -1;
    EXPECT_EQ(Cmd().SetSPIFlashParameter(0xEF4017), 1u);
    EXPECT_EQ(Cmd().Disconnect(), 1u);
}

// A missing file, or one without an OBJ extension, returns 15 without any library call and leaves
// config untouched. The upper-case "job.OBJ" is accepted. Its library result of -1 is ignored, and
// config still receives the fake's value.
TEST_F(IceCmdTest, LoadObjFileNeedsAnExistingObjFile) {
    test::TempDir dir;
    test::WriteFile(dir / "job.OBJ", "x");
    test::WriteFile(dir / "job.bin", "x");
    Connected();
    uint32_t config = 0;
    EXPECT_EQ(Cmd().LoadObjFile("U812K334", dir / "missing.obj", config), 15u);
    EXPECT_EQ(Cmd().LoadObjFile("U812K334", dir / "job.bin", config), 15u);
    EXPECT_TRUE(library_.calls.empty());
    EXPECT_EQ(config, 0u);
    library_.results["LoadObjFile"] = -1;  // not judged
    EXPECT_EQ(Cmd().LoadObjFile("U812K334", dir / "job.OBJ", config), 1u);
    EXPECT_EQ(config, 0x12345678u);
}

// No Connect is done first: LoadPureData loads the interfaces for the named chip itself, loading
// exactly once, and copies the returned image into the vector.
TEST_F(IceCmdTest, LoadPureDataCopiesTheImage) {
    std::vector<uint8_t> image;
    ASSERT_EQ(Cmd().LoadPureData("U812K334", "a.bin", image), 1u);
    EXPECT_EQ(image, library_.pureData);
    EXPECT_EQ(library_.loadedChips, std::vector<std::string>{"U812K334"});
}

// Each version byte becomes two upper-case hex digits, most significant first, joined by dots:
// 0x01020A0B gives "01.02.0A.0B". A version of 0 replaces the old text with an empty string.
TEST_F(IceCmdTest, FirmwareVersionTextAndFlags) {
    std::string text = "old";
    uint32_t version = 0;
    int32_t dongle = -1, board = -1;
    library_.version = 0x01020A0B;
    ASSERT_EQ(Cmd().GetFirmwareVersion("U812K334", text, version, &dongle, &board), 1u);
    EXPECT_EQ(text, "01.02.0A.0B");
    EXPECT_EQ(version, 0x01020A0Bu);
    EXPECT_EQ(dongle, 1);
    EXPECT_EQ(board, 0);
    library_.version = 0;
    ASSERT_EQ(Cmd().GetFirmwareVersion("U812K334", text, version, nullptr, nullptr), 1u);
    EXPECT_EQ(text, "");
}

// A run kept on a chosen writer of the buses: the ICE dongle answers as
// absent, without a library call and without its lock (another run may hold it).
TEST_F(IceCmdTest, AnExcludedDongleIsNeitherAskedNorLocked) {
    // Takes the shared lock on the same file name in the same folder that the command uses. An
    // excluded command must still report not busy, and must not try to lock it.
    platform::FileLock other;
    std::string why;
    ASSERT_EQ(other.LockShared(locks_.path(),
                               platform::FileLock::NameFor("burnwright-ice-USB") + ".lock", &why),
              platform::FileLock::Result::Locked)
        << why;
    // After exclusion, each call below returns its failure code, both flags come back as 0, and
    // nothing reaches the library.
    Cmd().ExcludeDongle();
    std::string text;
    uint32_t version = 0;
    int32_t dongle = -1, board = -1;
    EXPECT_EQ(Cmd().GetFirmwareVersion("U812K334", text, version, &dongle, &board),
              CU812OnlineICECmd::kFirmwareVersionFailed);
    EXPECT_EQ(dongle, 0);
    EXPECT_EQ(board, 0);
    EXPECT_EQ(Cmd().Connect("U812K334"), CU812OnlineICECmd::kConnectFailed);
    EXPECT_EQ(Cmd().CheckFirmware("U812K334"), CU812OnlineICECmd::kCheckFirmwareFailed);
    EXPECT_EQ(Cmd().FreeRun("U812K334", 1), CU812OnlineICECmd::kFreeRunFailed);
    EXPECT_FALSE(Cmd().dongleBusy());
    EXPECT_TRUE(library_.calls.empty()) << ::testing::PrintToString(library_.calls);
}

// One register write of one element, two bytes wide, carrying the address and value that the code
// under test supplies.
TEST_F(IceCmdTest, EnableLDO33WritesTheOutputEnableRegister) {
    Connected();
    ASSERT_EQ(Cmd().EnableLDO33(), 1u);
    EXPECT_EQ(library_.lastRegister.Address, 0x10000000u);
    EXPECT_EQ(library_.lastRegister.Value, 0xFAFu);
    EXPECT_EQ(library_.lastRegister.Count, 1u);
    EXPECT_EQ(library_.lastRegister.Width, 2);
}

// Destroying a connected command calls Release exactly once.
TEST_F(IceCmdTest, DestructionReleasesTheInterfaces) {
    Connected();
    cmd_.reset();
    EXPECT_EQ(library_.releases, 1);
}

// A constructor mode, and whether a missing library must raise a prompt in that mode.
struct LibraryRow {
    const char* name;
    int mode;
    bool message;
};
// The case by its name in the test log.
void PrintTo(const LibraryRow& row, std::ostream* os) {
    *os << row.name;
}


class IceLibraryLoadTest : public ::testing::TestWithParam<LibraryRow> {};

// This constructor looks for the library in the given folder; the folder here is empty. Connect
// returns 0, not the 4 of a failed acquisition. The "Can't find" prompt appears only in modes 1
// and 2.
TEST_P(IceLibraryLoadTest, MissingLibraryIsReportedOnlyInItsModes) {
    test::TempDir station;
    RecordingPrompt prompt;
    CU812OnlineICECmd cmd(GetParam().mode, station.path(), &prompt);
    EXPECT_FALSE(cmd.HasLibrary());
    EXPECT_EQ(cmd.Connect("U812K334"), 0u);
    ASSERT_EQ(prompt.entries.size(), GetParam().message ? 1u : 0u);
    if (GetParam().message) {
        EXPECT_EQ(prompt.entries[0].text, "Can't find U812 ICE Library");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, IceLibraryLoadTest,
                         ::testing::Values(LibraryRow{"BankWriterMode0", 0, false},
                                           LibraryRow{"IcpWriterMode1", 1, true},
                                           LibraryRow{"SpeechBankMode2", 2, true},
                                           LibraryRow{"OtpBankMode3", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that exists but cannot be loaded as a library leaves HasLibrary false, without a prompt
// even in mode 1, which prompts when the file is missing.
TEST(IceLibraryLoad, FileThatIsNoLibraryLeavesNoEntryPoint) {
    test::TempDir station;
    test::WriteFile(station / "ICEDriver.so", "not a library");
    RecordingPrompt prompt;
    CU812OnlineICECmd cmd(1, station.path(), &prompt);
    EXPECT_FALSE(cmd.HasLibrary());
    EXPECT_TRUE(prompt.entries.empty());
}

}  // namespace
}  // namespace bw
