#pragma once
// What the widget tests share: one offscreen QApplication per test program,
// a copy of the staged station in writer mode 1 on a simulated bench, a
// scripted prompt, and waiting for the GUI thread with a limit.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "config/ChipDatabase.h"
#include "config/ObjFile.h"
#include "config/job/UserProfile.h"
#include "lib/SimBench.h"
#include "platform/Clock.h"
#include "sim/SimFixture.h"
#include "support/TestSupport.h"

namespace bw::ui::test {

// The application object of the test program: made before the first test
// and destroyed after the last, while Qt's own globals still exist.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[20] = "burnwright-ui-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Answers questions as told and records every message; callable from the
// pages' worker threads.
class ScriptedPrompt : public I_Prompt {
public:
    void Message(const std::string& text, PromptIcon icon) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({text, icon});
    }
    bool AskYesNo(const std::string& text, bool) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({text, PromptIcon::Question});
        return answer_;
    }
    void Answer(bool yes) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = yes;
    }
    std::vector<RecordingPrompt::Entry> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : entries())
            out.push_back(e.text);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordingPrompt::Entry> entries_;
    bool answer_ = false;
};

// A station copy in writer mode 1 (or the shipped settings of the mode
// StationMode() names) with an empty bench; the profile and the temporary
// folders are the test's own.
class WindowTest : public ::testing::Test {
protected:
    // The writer mode whose shipped settings (data/settings) the station
    // uses; -1 keeps the staged station's own.
    virtual int StationMode() const { return -1; }

    void SetUp() override {
        ASSERT_NE(QApplication::instance(), nullptr);
        platform::Clock::SetScale(0);
        if (StationMode() >= 0)
            station.UsePlainSettings(StationMode());
        std::string why;
        ASSERT_TRUE(sim::SimBench::Init(dir / "bench", &why)) << why;
        bench = sim::SimBench::Open(dir / "bench", &why);
        ASSERT_TRUE(bench) << why;
        UiSettings& s = ctx.settings;
        const StationPaths paths = StationPaths::ForExecutable(station.exe());
        ASSERT_EQ(LoadUiSettings(paths, s, &why), 1) << why;
        s.Paths = paths;
        s.Paths.tempFolder = dir.path() + "/";
        s.Paths.storeFolder = dir / "store/";
        s.Paths.importFolder = dir / "import/";
        RecordingPrompt quiet;
        ParseChipConfigInfo parser(s.Mode, s.Paths.exeFolder, ctx.chips, quiet);
        ASSERT_EQ(parser.Parse(), 1);
        ctx.buses = bench->buses();
        ctx.prompt = &prompt;
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    UserProfile Profile() const { return UserProfile(dir / "profile/BankWriter.ini"); }

    void AttachIcp(bool locked = false) {
        sim::AttachRequest r;
        r.kind = sim::DeviceKind::IcpDongle;
        r.transport = sim::Transport::Mass;
        r.cid = 0x8941;
        r.pdid = 0x00A3131F;
        r.locked = locked;
        std::string why;
        ASSERT_TRUE(bench->Attach(r, &why)) << why;
    }
    std::string Obj(const std::vector<uint8_t>& image, const std::string& name = "job.obj",
                    const std::string& body = "U812H313") {
        ObjFileSpec spec;
        spec.BodyName = body;
        spec.Image = image;
        const std::string path = dir / name;
        bw::test::WriteBytes(path, BuildObjectFile(spec));
        return path;
    }
    std::vector<uint8_t> Dump(const std::string& memory) {
        std::string why;
        EXPECT_TRUE(bench->Dump("icp0", memory, dir / "dump.bin", &why)) << why;
        return bw::test::ReadBytes(dir / "dump.bin");
    }

    bw::test::TempDir dir;
    bw::test::StationCopy station;
    std::unique_ptr<sim::SimBench> bench;
    AppContext ctx;
    ScriptedPrompt prompt;
};

// Services the GUI thread until `done` holds; false when `limitMs` passed.
template <typename Pred>
bool WaitFor(Pred done, int limitMs = 20000) {
    return QTest::qWaitFor(done, limitMs);
}

// What an operator does with a file button: clicks it and picks `path` in
// the file dialog it opens. False when no file dialog came.
inline bool ChooseFile(QAbstractButton* browse, const std::string& path) {
    bool chosen = false;
    int tries = 0;
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The path typed into the file name field, then Open: the dialog
        // takes the file only when it exists. A dialog that will not take
        // it is cancelled rather than left open.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QString::fromStdString(path));
        if (++tries > 100) {
            dialog->reject();
            return;
        }
        QMetaObject::invokeMethod(dialog, "accept");
        chosen = dialog->result() == QDialog::Accepted;
    });
    picker.start(20);
    QTest::mouseClick(browse, Qt::LeftButton);
    picker.stop();
    return chosen;
}

using sim::test::Pattern;

}  // namespace bw::ui::test
