/*
 * Turns the main window's choices into table look-ups. A fixed table of 16 chip series submenus
 * maps SeriesEnum values and SupportSeries titles to menu indices. The writer mode and the chip
 * pick the active writer page, and that page, with the mode and UI style, picks a help document.
 * ChangeSpeechChipNameFromObj tests for the ICP family before reading an object header and
 * selecting the named chip into the caller's chip.
 */
#include "workflows/MainWindowTables.h"

#include <algorithm>

#include "config/job/ProjectFile.h"
#include "log/KaLog.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric2.h"
#include "workflows/icp/ObjFileInfo.h"

namespace bw {

const std::array<ChipSeriesMenu, 16>& ChipSeriesMenus() {
    // Built on the first call; indices into this table are the menu indices used by every function
    // below, including the 16-slot array of ChipsBySeriesMenu.
    static const std::array<ChipSeriesMenu, 16> kMenus = {{
        {"U892 Series", {0x00400001}},
        {"U803 Series", {0x00500001, 0x00800001}},
        {"U803O Series", {0x00500002, 0x00800002}},
        {"U892Q Series", {0x00400002}},
        {"U803Q Series", {0x00500003}},
        {"U805 Series", {0x00200001, 0x00200002}},
        {"U808 Series", {0x00600001}},
        {"U812 Series", {0x00900001, 0x00900002, 0x00900003, 0x00900004}},
        {"UZW Series", {0x00900005, 0x00900006}},
        {"P27333 Series", {0x00100001}},
        {"UWJx Series", {0x00100006}},
        {"UZJ Series", {0x00900007}},
        {"UJ23 Series", {0x00900008}},
        {"U811 Series", {0x00900009}},
        {"U899 Series", {0x0090000A}},
        {"U812L Series", {0x0090000B}},
    }};
    return kMenus;
}

std::optional<size_t> ChipSeriesMenuOf(uint32_t seriesEnum) {
    const auto& menus = ChipSeriesMenus();
    // A linear scan returns the first submenu listing the value: 0x00800002 gives index 2, and a
    // value found in no list gives nullopt.
    for (size_t i = 0; i < menus.size(); ++i)
        if (std::find(menus[i].series.begin(), menus[i].series.end(), seriesEnum) !=
            menus[i].series.end())
            return i;
    return std::nullopt;
}

std::vector<size_t> OfferedChipSeriesMenus(const std::vector<std::string>& supportSeries) {
    std::vector<size_t> offered;
    const auto& menus = ChipSeriesMenus();
    // Walks the table rather than supportSeries, so results come in menu order, a title named
    // twice is offered once, and texts matching no title exactly are ignored.
    for (size_t i = 0; i < menus.size(); ++i)
        if (std::find(supportSeries.begin(), supportSeries.end(), menus[i].title) !=
            supportSeries.end())
            offered.push_back(i);
    return offered;
}

std::array<std::vector<const ChipConfigInfo*>, 16> ChipsBySeriesMenu(const ChipConfigList& chips) {
    std::array<std::vector<const ChipConfigInfo*>, 16> byMenu;
    // Holds pointers into `chips`, valid only while that list lives unchanged; chips whose
    // SeriesEnum is in no submenu are dropped.
    for (const ChipConfigInfo& chip : chips)
        if (const auto menu = ChipSeriesMenuOf(chip.SeriesEnum))
            byMenu[*menu].push_back(&chip);
    return byMenu;
}

std::string PackageLabel(uint32_t packageType) {
    static constexpr const char* kLabels[] = {
        "Packet Type : DIE",     "Packet Type : LQFP48", "Packet Type : LQFP64",
        "Packet Type : LQFP128", "Packet Type : SOP8",   "Packet Type : SOP14",
        "Packet Type : SOP20",   "Packet Type : SOP28",  "Packet Type : TSSOP20"};
    // Codes 0 to 8 index the table; 9 or higher gives an empty string instead of reading past its
    // end.
    return packageType < std::size(kLabels) ? kLabels[packageType] : std::string();
}

bool IsIcpFamily(uint32_t seriesEnum) {
    return seriesEnum == 0x00900006 || (seriesEnum & 0x00900000) == 0x00900000;
}

WriterPage ActiveWriterPage(int mode, int writerUi, uint32_t seriesEnum) {
    switch (mode) {
        case 0:
            return CDialogWriterForBankWriterSonaric2::ServesSeries(seriesEnum)
                       ? WriterPage::kBankSonaric2
                       : WriterPage::kBankSonaric1;
        case 1:
            return writerUi == 1   ? WriterPage::kIcp
                   : writerUi == 2 ? WriterPage::kOtpUsb
                                   : WriterPage::kNone;
        case 2:
            // 0x00900001 gives kBankU812, while 0x00900006, though in the ICP family, gives kNone.
            return IsIcpFamily(seriesEnum) && seriesEnum != 0x00900006 ? WriterPage::kBankU812
                                                                       : WriterPage::kNone;
        case 3:
            return WriterPage::kBankOtp;
        default:
            return WriterPage::kNone;
    }
}

std::string HelpDocument(int mode, int uiStyle, WriterPage activePage) {
    switch (mode) {
        case 0:
            if (activePage == WriterPage::kBankSonaric1)
                return "BankWriterType1.pdf";
            if (activePage == WriterPage::kBankSonaric2)
                return "BankWriterType2.pdf";
            return {};
        case 1:
            // Here uiStyle 0 and 1 choose; in mode 2 below it is 0 and 2; other styles give an
            // empty name.
            return uiStyle == 0 ? "U812_ICPWriter.pdf" : uiStyle == 1 ? "UZW_ICPWriter.pdf" : "";
        case 2:
            return uiStyle == 0 ? "U812_BankWriter.pdf" : uiStyle == 2 ? "UZW_BankWriter.pdf" : "";
        default:
            return {};
    }
}

ObjChipChange ChangeSpeechChipNameFromObj(const std::string& objPath, const ChipConfigList& chips,
                                          ChipConfigInfo& current) {
    ObjChipChange change;
    if (!IsIcpFamily(current.SeriesEnum))
        return change;
    ObjFileInfo info;
    // Success is a return of 1; the log line is written even after a failed read, showing whatever
    // info then holds.
    change.read = ReadObjFileInformation(objPath, info, chips) == 1;
    GetLogger()->Log("ChipBodyName:%s,PacketType:%d", kLogInfo, info.BodyName.c_str(),
                     static_cast<int>(info.PackageType));
    if (!change.read)
        return change;
    // The body name may end in a package suffix: the chip is the one named inside it.
    const std::string name = info.ChipName.empty() ? info.BodyName : info.ChipName;
    const ProjectResult chosen = SelectChipByName(chips, name, current);
    // A failed selection only fills the message; the package label is still set whenever the
    // header was read.
    if (!chosen.ok)
        change.message = chosen.text;
    change.packageLabel = PackageLabel(info.PackageType);
    return change;
}

}  // namespace bw
