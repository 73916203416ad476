#pragma once
// What the main window shows and chooses, kept as data so that the window
// stays a thin view: the chip series submenus, the package labels, the help
// document and the active writer page of each writer mode, and the chip that
// an object file names. Pure functions (the object-file look-up reads a file
// and logs); thread-safe.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ChipConfigInfo.h"

namespace bw {

// One submenu of the Chip and Recent menus: its title and the SeriesEnum
// values of the chips it holds.
struct ChipSeriesMenu {
    const char* title;
    std::vector<uint32_t> series;
};
// The 16 submenus in menu order ("U892 Series" first, "U812L Series" last).
const std::array<ChipSeriesMenu, 16>& ChipSeriesMenus();
// The submenu of a chip's SeriesEnum, or none.
std::optional<size_t> ChipSeriesMenuOf(uint32_t seriesEnum);
// The submenus the settings offer (their SupportSeries texts name the
// titles), in menu order.
std::vector<size_t> OfferedChipSeriesMenus(const std::vector<std::string>& supportSeries);
// The chips of each submenu, in the order of the chip list.
std::array<std::vector<const ChipConfigInfo*>, 16> ChipsBySeriesMenu(const ChipConfigList& chips);

// "Packet Type : DIE" for code 0 up to "Packet Type : TSSOP20" for 8; empty
// (no label) for any other code, such as 9 for a header that was not read.
std::string PackageLabel(uint32_t packageType);

// The writer pages a main window can hold.
enum class WriterPage {
    kNone,
    kBankSonaric1,  // writer mode 0, first Bank page
    kBankSonaric2,  // writer mode 0, second Bank page
    kIcp,           // writer mode 1, WriterUI 1
    kOtpUsb,        // writer mode 1, WriterUI 2
    kBankU812,      // writer mode 2
    kBankOtp,       // writer mode 3
};
// A chip of the ICP family: SeriesEnum 0x00900006, or both bits of 0x00900000 set.
bool IsIcpFamily(uint32_t seriesEnum);
// The active page of a writer mode for the current chip and writer UI choice.
WriterPage ActiveWriterPage(int mode, int writerUi, uint32_t seriesEnum);

// The help document of a writer mode ("BankWriterType1.pdf", ...), beside
// the executable; empty when the table names none. In writer mode 0 the
// active Bank page decides between the two documents.
std::string HelpDocument(int mode, int uiStyle, WriterPage activePage);

struct ObjChipChange {
    bool read = false;         // the object header was read
    std::string message;       // "The Chip %s is not support." when the chip is unknown
    std::string packageLabel;  // the label to show; empty for none
};
// For a chip of the ICP family: reads the object header of `objPath` (the
// image in slot 0), logs "ChipBodyName:%s,PacketType:%d" (level 3), selects
// the chip its body name names into `current` and gives the package label.
// Other families, and files without an object header, change nothing.
ObjChipChange ChangeSpeechChipNameFromObj(const std::string& objPath, const ChipConfigList& chips,
                                          ChipConfigInfo& current);

}  // namespace bw
