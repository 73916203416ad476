#pragma once
// The choice between the ICP writer and the external writers as a plain
// object that the main window shows: the list entries and the note for the
// chip family of the current chip database section, the preselected entry,
// the "Next time don't ask me and select this result" box, and the result of
// OK. Not thread-safe (the window's thread only).
#include <string>
#include <vector>

namespace bw {

class CDlgWriterSelect {
public:
    static constexpr const char* kTitle = "Writer Select";
    static constexpr const char* kText = "Please select the suitable writer for programming";
    static constexpr const char* kDontAskText = "Next time don't ask me and select this result";
    enum WriterUI : int { kWriterNone = 0, kWriterIcp = 1, kWriterExternal = 2 };

    // `programFolder`: the station folder (to learn whether the OTP writer
    // program exists); `family`: the chip family of the chip database
    // section; `storedWriterUI` and `storedDontAsk`: the stored choice.
    CDlgWriterSelect(const std::string& programFolder, int family, int storedWriterUI,
                     bool storedDontAsk);

    // Empty for families other than 0 and 1 (neither list nor note shown).
    const std::vector<std::string>& entries() const { return entries_; }
    const std::string& note() const { return note_; }
    bool otpProgramExists() const { return otpExists_; }
    int selection() const { return selection_; }
    bool dontAsk() const { return dontAsk_; }

    void Select(int index);
    void SetDontAsk(bool dontAsk) { dontAsk_ = dontAsk; }

    // OK: the writer choice (kWriterNone for other families) and the box.
    int Ok(bool& dontAsk) const;

private:
    int family_;
    bool otpExists_ = false;
    std::vector<std::string> entries_;
    std::string note_;
    int selection_ = 0;
    bool dontAsk_ = false;
};

}  // namespace bw
