/*
 * Reads a sysfs tree below a root folder without throwing: attribute files as bytes or text with a
 * size cap, folder listings in natural order, and the symlink-resolved components of a path below
 * the resolved root. The static helpers work on strings alone: NaturalLess orders the listings,
 * UsbPortOf picks a USB port path out of resolved components, and TrimRight cleans attribute text.
 * Every failure becomes an empty or absent result.
 */
#include "transport/linux/SysfsTree.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace bw::platform {
namespace fs = std::filesystem;

// Trailing slashes are removed but a lone "/" is kept, so "/sys//" becomes "/sys".
SysfsTree::SysfsTree(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

std::string SysfsTree::Full(const std::string& relative) const {
    if (relative.empty())
        return root_;
    return root_ + "/" + relative;
}

std::optional<std::vector<uint8_t>> SysfsTree::ReadBytes(const std::string& relative,
                                                         size_t maxBytes) const {
    std::ifstream in(Full(relative), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> out;
    char buf[4096];
    while (in) {
        in.read(buf, sizeof buf);
        std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        // A file of exactly maxBytes is accepted. One byte more gives nothing at all, never a
        // truncated prefix.
        if (out.size() + static_cast<size_t>(n) > maxBytes)
            return std::nullopt;
        out.insert(out.end(), buf, buf + n);
    }
    // A short final read sets eof and fail, which is normal; only badbit means the read itself
    // failed.
    if (in.bad())
        return std::nullopt;
    return out;
}

std::optional<std::string> SysfsTree::ReadText(const std::string& relative, size_t maxBytes) const {
    auto bytes = ReadBytes(relative, maxBytes);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> SysfsTree::List(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(Full(relative), ec);
    if (ec)
        return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

std::vector<std::string> SysfsTree::ResolvedComponents(const std::string& relative) const {
    std::error_code ec;
    // Both paths are made canonical, so class links resolve to their devices/... targets, and the
    // root's components must be a prefix of the target's. For root /sys and target
    // /sys/devices/pci0000:00/usb2, the result is devices, pci0000:00, usb2.
    fs::path root = fs::canonical(root_, ec);
    if (ec)
        return {};
    fs::path target = fs::canonical(Full(relative), ec);
    if (ec)
        return {};
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        if (t == target.end() || *r != *t)
            return {};  // resolved outside the tree
    }
    std::vector<std::string> parts;
    for (; t != target.end(); ++t)
        parts.push_back(t->string());
    return parts;
}

// Example: "sg2" against "sg10" compares the digit runs 2 and 10 by length, so sg2 comes first.
// "a007" and "a7" compare as not less in either order.
bool SysfsTree::NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            size_t ie = i;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie])))
                ++ie;
            size_t je = j;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je])))
                ++je;
            // Compare digit runs by value: strip leading zeros, then length, then text.
            size_t ia = i;
            // At least one digit is kept, so "000" counts as the one-digit run 0.
            while (ia + 1 < ie && a[ia] == '0')
                ++ia;
            size_t jb = j;
            while (jb + 1 < je && b[jb] == '0')
                ++jb;
            if (ie - ia != je - jb)
                return ie - ia < je - jb;
            int c = a.compare(ia, ie - ia, b, jb, je - jb);
            if (c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one side is used up, the shorter remainder is less, so "sg" comes before "sg1". Equal
    // remainders give false.
    return a.size() - i < b.size() - j;
}

std::string SysfsTree::UsbPortOf(const std::vector<std::string>& components) {
    // A USB device folder is "<bus>-<port>[.<port>...]"; interfaces carry a
    // ":<configuration>.<interface>" tail and are passed over.
    auto digitRuns = [](const std::string& text, char separator) {
        // Digits split by single separators, with none at either end: "2.3" passes, while "2..3",
        // ".2" and "2:1" fail.
        if (text.empty() || text.front() == separator || text.back() == separator)
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == separator ? text[i - 1] == separator
                                     : !std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        }
        return true;
    };
    // The part before the first dash must be a single digit run and the rest dotted digit runs.
    // "1-2.3" passes, while "1-2.3:1.0" fails on the colon and a PCI name without a dash fails
    // outright.
    auto isPortPath = [&](const std::string& name) {
        const size_t dash = name.find('-');
        return dash != std::string::npos && digitRuns(name.substr(0, dash), '.') &&
               name.substr(0, dash).find('.') == std::string::npos &&
               digitRuns(name.substr(dash + 1), '.');
    };
    // The search starts from the deepest component, so a drive behind a hub gives "usb 1-2.3"
    // rather than the hub's own "1-2".
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        if (isPortPath(*it))
            return "usb " + *it;
    return {};
}

std::string SysfsTree::TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace bw::platform
