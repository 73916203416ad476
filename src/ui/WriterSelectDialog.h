#pragma once
// The writer selection as a dialog over its logic object (CDlgWriterSelect):
// the list of writers, the note of the chip family and the "don't ask" box.
#include <QDialog>

#include "workflows/tools/DlgWriterSelect.h"

class QCheckBox;
class QLabel;
class QListWidget;

namespace bw::ui {

class WriterSelectDialog : public QDialog {
public:
    WriterSelectDialog(const std::string& programFolder, int family, int storedWriterUI,
                       bool storedDontAsk, QWidget* parent = nullptr);

    // After OK: the writer choice (CDlgWriterSelect::WriterUI) and the box.
    int writerUi() const { return writerUi_; }
    bool dontAsk() const { return dontAsk_; }

    const CDlgWriterSelect& logic() const { return logic_; }
    QListWidget* list() const { return list_; }
    QLabel* note() const { return note_; }
    QCheckBox* dontAskBox() const { return dontAskBox_; }

    void accept() override;

private:
    CDlgWriterSelect logic_;
    QListWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QCheckBox* dontAskBox_ = nullptr;
    int writerUi_ = CDlgWriterSelect::kWriterNone;
    bool dontAsk_ = false;
};

}  // namespace bw::ui
