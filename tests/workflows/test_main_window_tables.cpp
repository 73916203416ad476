// The main window's tables as data: chip series submenus, package labels,
// active pages, help documents and the chip an object file names.
#include <gtest/gtest.h>

#include "config/ObjFile.h"
#include "support/TestSupport.h"
#include "workflows/MainWindowTables.h"

namespace bw {
namespace {

// The titles are checked in order because the menu indices used below are positions in this list;
// for example, index 0 is "U892 Series" and index 6 is "U808 Series".
TEST(ChipSeriesMenus, SixteenInMenuOrder) {
    const auto& menus = ChipSeriesMenus();
    std::vector<std::string> titles;
    for (const auto& m : menus)
        titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "U892 Series", "U803 Series", "U803O Series", "U892Q Series",
                          "U803Q Series", "U805 Series", "U808 Series", "U812 Series", "UZW Series",
                          "P27333 Series", "UWJx Series", "UZJ Series", "UJ23 Series",
                          "U811 Series", "U899 Series", "U812L Series"}));
    // Each row pairs a series code with the menu index it should open, or nullopt when no submenu
    // applies. For example, 0x00200002 goes to index 5 ("U805 Series"), while 0x00900000 and
    // 0x00FFFFFF belong to no menu.
    struct Row {
        uint32_t series;
        std::optional<size_t> menu;
    } rows[] = {{0x00400001, 0},           {0x00800001, 1},  {0x00800002, 2},
                {0x00200002, 5},           {0x00900004, 7},  {0x00900006, 8},
                {0x00100006, 10},          {0x0090000B, 15}, {0x00900000, std::nullopt},
                {0x00FFFFFF, std::nullopt}};
    // The series code is streamed in hex into the failure message, so a failing row can be matched
    // against the table above.
    for (const Row& r : rows)
        EXPECT_EQ(ChipSeriesMenuOf(r.series), r.menu) << std::hex << r.series;

    // "U892 Series" is title 0 and "U808 Series" is title 6. The unknown title is dropped, and the
    // result is {0, 6}, in menu order rather than in the order the titles were given.
    EXPECT_EQ(OfferedChipSeriesMenus({"U808 Series", "unknown", "U892 Series"}),
              (std::vector<size_t>{0, 6}));

    // A (0x00500001) and C (0x00800001) are both expected in menu 1, and B (0x00400001) in menu 0.
    // D (0x12345678) is expected in neither list.
    ChipConfigList chips;
    for (auto [name, series] : {std::pair{"A", 0x00500001u},
                                {"B", 0x00400001u},
                                {"C", 0x00800001u},
                                {"D", 0x12345678u}}) {
        ChipConfigInfo c;
        c.ChipName = name;
        c.SeriesEnum = series;
        chips.Append(c);
    }
    // The result is indexed by menu position, and its entries are reached through ->. Within a
    // menu, chips keep the order they were appended, which is why A comes before C.
    const auto byMenu = ChipsBySeriesMenu(chips);
    ASSERT_EQ(byMenu[1].size(), 2u);
    EXPECT_EQ(byMenu[1][0]->ChipName, "A");
    EXPECT_EQ(byMenu[1][1]->ChipName, "C");
    EXPECT_EQ(byMenu[0].size(), 1u);
}

// Only codes 0 to 8 have a label. Anything above 8, up to the all-ones value, gives the empty
// label.
TEST(PackageLabels, CodesZeroToEightOnly) {
    EXPECT_EQ(PackageLabel(0), "Packet Type : DIE");
    EXPECT_EQ(PackageLabel(3), "Packet Type : LQFP128");
    EXPECT_EQ(PackageLabel(8), "Packet Type : TSSOP20");
    EXPECT_EQ(PackageLabel(9), "");  // header not read
    EXPECT_EQ(PackageLabel(0xFFFFFFFF), "");
}

TEST(WriterPages, ActivePageAndHelpDocument) {
    using P = WriterPage;
    // mode, writerUi and series choose the page. uiStyle and that chosen page then choose the help
    // document, so each row's help name depends on its own page.
    struct Row {
        int mode, writerUi, uiStyle;
        uint32_t series;
        P page;
        const char* help;
    } rows[] = {
        {0, 1, 0, 0x00100001, P::kBankSonaric2, "BankWriterType2.pdf"},
        {0, 1, 0, 0x00800002, P::kBankSonaric2, "BankWriterType2.pdf"},
        {0, 1, 0, 0x00500001, P::kBankSonaric1, "BankWriterType1.pdf"},
        {0, 1, 0, 0x00FFFFFF, P::kBankSonaric1, "BankWriterType1.pdf"},
        {1, 1, 0, 0x00900001, P::kIcp, "U812_ICPWriter.pdf"},
        {1, 2, 1, 0x00900001, P::kOtpUsb, "UZW_ICPWriter.pdf"},
        {1, 3, 2, 0x00900001, P::kNone, ""},
        {2, 1, 0, 0x00900005, P::kBankU812, "U812_BankWriter.pdf"},
        {2, 1, 2, 0x00900006, P::kNone, "UZW_BankWriter.pdf"},
        {2, 1, 1, 0x00500001, P::kNone, ""},
        {3, 1, 0, 0x00900006, P::kBankOtp, ""},
    };
    for (const Row& r : rows) {
        // The page computed here, not r.page, goes to HelpDocument, so a wrong page can also
        // surface as a wrong help name. Two rows show the help name is not a function of the page
        // alone: mode 2 with page kNone still gives "UZW_BankWriter.pdf" for uiStyle 2, and mode 3
        // with kBankOtp gives no document.
        const P page = ActiveWriterPage(r.mode, r.writerUi, r.series);
        EXPECT_EQ(page, r.page) << r.mode << " " << std::hex << r.series;
        EXPECT_EQ(HelpDocument(r.mode, r.uiStyle, page), r.help) << r.mode;
    }
    EXPECT_TRUE(IsIcpFamily(0x00900006));
    EXPECT_TRUE(IsIcpFamily(0x00B00001));  // both bits of 0x00900000 set
    // 0x00800002 carries only the 0x00800000 bit of the mask, so it is outside the family.
    EXPECT_FALSE(IsIcpFamily(0x00800002));
}

// The first chip (0x00900001) is in the ICP family and the second (0x00500001) is not. current
// starts as a copy of the first chip.
class ObjChipTest : public ::testing::Test {
protected:
    ObjChipTest() {
        for (auto [name, series] : {std::pair{"U812H313", 0x00900001u}, {"U803K", 0x00500001u}}) {
            ChipConfigInfo c;
            c.ChipName = name;
            c.SeriesEnum = series;
            chips.Append(c);
        }
        current = chips[0];
    }
    // Every call rewrites the same a.obj with a 64-byte image, so each call replaces the file
    // returned by the previous one.
    std::string Obj(const std::string& body) {
        ObjFileSpec spec;
        spec.BodyName = body;
        spec.Image.assign(64, 0x5A);
        test::WriteBytes(path, BuildObjectFile(spec));
        return path;
    }
    test::TempDir dir;
    // dir is declared before path, so it is constructed first and can supply the folder.
    std::string path = dir / "a.obj";
    ChipConfigList chips;
    ChipConfigInfo current;
};

TEST_F(ObjChipTest, BodyNameSelectsTheChipAndItsPackage) {
    // Setting a different name first lets the next check prove that the call rewrote current.
    current.ChipName = "other";
    ObjChipChange c = ChangeSpeechChipNameFromObj(Obj("U812H313_LQFP48"), chips, current);
    EXPECT_TRUE(c.read);
    EXPECT_EQ(current.ChipName, "U812H313");
    EXPECT_EQ(c.packageLabel, "Packet Type : LQFP48");
    EXPECT_EQ(c.message, "");

    // The chip is not listed, so current keeps its name and a message is returned. The body name
    // has no package suffix, which yields the DIE label.
    c = ChangeSpeechChipNameFromObj(Obj("U899X"), chips, current);
    EXPECT_EQ(c.message, "The Chip U899X is not support.");
    EXPECT_EQ(current.ChipName, "U812H313");
    EXPECT_EQ(c.packageLabel, "Packet Type : DIE");

    test::WriteFile(path, "raw image, no header");
    c = ChangeSpeechChipNameFromObj(path, chips, current);
    EXPECT_FALSE(c.read);
    EXPECT_EQ(c.packageLabel, "");

    // Only for the ICP family.
    ChipConfigInfo mcu = chips[1];
    // mcu has series 0x00500001, which is outside the ICP family. So nothing is read and its name
    // stays the same, even though the file names a listed chip.
    c = ChangeSpeechChipNameFromObj(Obj("U812H313"), chips, mcu);
    EXPECT_FALSE(c.read);
    EXPECT_EQ(mcu.ChipName, "U803K");
}

}  // namespace
}  // namespace bw
