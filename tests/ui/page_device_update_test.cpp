// "Firmware update" offscreen, with the device side faked: the file grid, the device check, the
// questions, the progress, and what an update leaves on the screen when it fails or succeeds.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../app/logic_fixture.h"
#include "app/config.h"
#include "app/custom.h"
#include "app/update_flow.h"
#include "core/common/scope_exit.h"
#include "support/update_file.h"
#include "ui/device/page_device_update.h"

namespace kestro::test {
namespace {

// The device side as the page sees it, answering as a test says.
class TFakeFlow : public TUpdateFlow {
public:
    using TUpdateFlow::TUpdateFlow;
    bool Connected() const override { return Link; }
    bool BootloaderMode() const override { return Boot; }
    bool OffLine() const override { return false; }
    void StopPolling(bool& WasRunning) override {
        WasRunning = true;
        Polling = false;
    }
    void RestorePolling(bool Run) override { Polling = Run; }
    void Begin(std::shared_ptr<const TUpdateFile> File, bool, QObject*,
               std::function<void(TUpdateBegin)> Then) override {
        Begun = std::move(File);
        ++Begins;
        Then(BeginResult);
    }
    TUpdateProgress Progress() const override { return Stream; }
    void Cancel() override {
        Stream.Finished = true;
        Stream.Error = "Update cancelled";
    }
    void Finish(bool, QObject*, std::function<void(std::string)> Then) override {
        ++Finishes;
        Then(FinishError);
    }
    void Reconnect(QObject*, std::function<void()> Then) override {
        ++Reconnects;
        Then();
    }

    bool Link = true, Boot = false, Polling = true;
    TUpdateBegin BeginResult{true, true, {}};
    TUpdateProgress Stream{20, 0, false, {}, 0, 0, 0, false};
    std::string FinishError;
    std::shared_ptr<const TUpdateFile> Begun;
    int Begins = 0, Finishes = 0, Reconnects = 0;
};

class PageDeviceUpdateTest : public LogicFixture {
protected:
    void SetUp() override {
        MakeLogic();
        ConnectGasEcu('H');
        SetIdentity();
        DataDir = Config().DefaultDataDir();
        QDir().mkpath(DataDir);
        Flow = std::make_unique<TFakeFlow>(*Logic);
        Page = std::make_unique<TPageDeviceUpdate>(*Logic, *Flow);
        Page->SetClock([this] { return Clock; });
    }
    void TearDown() override {
        Page.reset();
        Flow.reset();
    }
    // The Gas ECU's bootloader 7 serves family 99.
    void SetIdentity() {
        TDeviceInfo& I = Logic->ModuleKestro().DeviceInfo();
        TAtomicSectionGuard Guard;
        I.BootMainVersion().SetIntValue(7);
        I.BootCompatAppFamily().SetIntValue(99);
    }

    // An update file for the Gas ECU in the data folder (or at Path), named Name.
    std::string AddFile(const QString& Name, TUpdateImage Image = {}, QString Dir = {}) {
        const std::string Path = ((Dir.isEmpty() ? DataDir : Dir) + "/" + Name).toStdString();
        WriteBytes(Path, UpdateFileBytes(Image));
        return Path;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> Names;
        for (int R = 0; R < Page->FileGrid()->rowCount(); ++R)
            Names.push_back(Page->RowFile(R) ? Page->RowFile(R)->GetName() : std::string("-"));
        return Names;
    }
    template <class W>
    W* Find(const char* Name) const {
        auto* Found = Page->findChild<W*>(Name);
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }
    bool Shown(const std::string& Text) const {
        return std::find(Dialogs.Texts.begin(), Dialogs.Texts.end(), Text) != Dialogs.Texts.end();
    }
    bool ShownStartingWith(const std::string& Text) const {
        return std::any_of(Dialogs.Texts.begin(), Dialogs.Texts.end(),
                           [&](const std::string& T) { return T.rfind(Text, 0) == 0; });
    }
    // Lists the files and selects the first one.
    void List() {
        Page->UpdateUI(true);
        Page->FileGrid()->selectRow(0);
    }

    QString DataDir;
    std::int64_t Clock = 1000000;
    std::unique_ptr<TFakeFlow> Flow;
    std::unique_ptr<TPageDeviceUpdate> Page;
};

TEST_F(PageDeviceUpdateTest, FileGrid) {
    // No file: one empty row, and "Update" has nothing to update.
    Page->UpdateUI(true);
    EXPECT_EQ(Rows(), std::vector<std::string>{"-"});
    Find<QPushButton>("BtBUpdateFirmware")->click();
    EXPECT_EQ(Dialogs.Beeps, 1);
    EXPECT_EQ(Flow->Begins, 0);

    // Newest name first; the files of another bootloader and the unreadable ones stay out.
    AddFile("a.up4");
    AddFile("b.up4");
    AddFile("c.up4");
    AddFile("other-boot.up4", {.Boot = 5});
    QFile Junk(DataDir + "/junk.up4");
    ASSERT_TRUE(Junk.open(QIODevice::WriteOnly));
    Junk.write("not an update");
    Junk.close();
    AddFile("d.us4");
    Page->UpdateUI(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"c.up4", "b.up4", "a.up4"}));
    EXPECT_EQ(Page->FileGrid()->item(0, 0)->text(), "Kestro");
    EXPECT_EQ(Page->FileGrid()->item(0, 2)->text(), "4.1C r3");

    // A file gone since the list was read leaves no gap.
    QFile::remove(DataDir + "/b.up4");
    Page->RefreshFileInfo(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"c.up4", "a.up4"}));
}

// The oldest firmware an update may bring is the edition's, as the custom parameters say now.
TEST_F(PageDeviceUpdateTest, TheEditionsMinimumFirmware) {
    AddFile("a-4.0C.up4", {.Version = 0x40, .Letter = 'C'});
    AddFile("b-4.1C.up4", {.Version = 0x41, .Letter = 'C'});
    const TScopeExit Back([this] {
        Custom().CustomizeParams(1);
        Logic->ApplyMinimumFirmware();
    });
    Custom().CustomizeParams(1);  // at least 4.0a r1
    Logic->ApplyMinimumFirmware();
    Page->UpdateUI(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b-4.1C.up4", "a-4.0C.up4"}));
    Custom().CustomizeParams(5);  // at least 4.0E r3
    Logic->ApplyMinimumFirmware();
    Page->UpdateUI(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b-4.1C.up4"}));
}

TEST_F(PageDeviceUpdateTest, AdditionalUpdates) {
    QTemporaryDir Elsewhere;
    const std::string A = AddFile("extra-a.up4", {}, Elsewhere.path());
    const std::string B = AddFile("extra-b.up4", {}, Elsewhere.path());
    const std::string Adapter = AddFile("adapter.up4", {.Family = 98, .Version = 0x21}, Elsewhere.path());
    QString Filter, Preselected;
    std::string Pick;
    Page->SetOpenFileDialog([&](const QString& F, const QString& S) {
        Filter = F;
        Preselected = S;
        return QString::fromStdString(Pick);
    });
    Page->UpdateUI(true);
    for (const std::string& P : {A, B, A}) {
        Pick = P;
        Page->BtBUpdateOpenFileClick();
    }
    EXPECT_EQ(Preselected, "GAS ECU update files (*.up4)");
    EXPECT_TRUE(Filter.endsWith("All files (*.*)")) << Filter.toStdString();
    // The same file again keeps its first place; the row chosen is the file just added.
    ASSERT_EQ(Page->ExtraFiles().size(), 2u);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"extra-a.up4", "extra-b.up4"}));
    EXPECT_EQ(Page->SelectedFile()->FullPath, A);
    EXPECT_TRUE(Page->FileGrid()->item(0, 3)->text().startsWith("*"));

    // A file for the other device is refused and not listed.
    Pick = Adapter;
    Page->BtBUpdateOpenFileClick();
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_EQ(Dialogs.Texts.back(),
              "Selected device:\n * Kestro\n\nThis update file is for different device:\n * Adapter");
    EXPECT_EQ(Page->ExtraFiles().size(), 2u);

    // A file that is no update file: a beep.
    const int Beeps = Dialogs.Beeps;
    Pick = (Elsewhere.path() + "/missing.up4").toStdString();
    Page->BtBUpdateOpenFileClick();
    EXPECT_EQ(Dialogs.Beeps, Beeps + 1);
    EXPECT_EQ(Page->ExtraFiles().size(), 2u);
}

// Before anything is sent: the device served, the file's bytes, the technician's word.
TEST_F(PageDeviceUpdateTest, RefusalsBeforeTheDeviceIsTouched) {
    AddFile("a.up4");
    List();
    ASSERT_NE(Page->SelectedFile(), nullptr);
    {
        // The device served changed since the list was made.
        TAtomicSectionGuard Guard;
        Logic->ModuleKestro().DeviceInfo().BootCompatAppFamily().SetIntValue(98);
    }
    Page->BtBUpdateFirmwareClick();
    EXPECT_TRUE(ShownStartingWith("Selected device:\n * Adapter"));
    {
        TAtomicSectionGuard Guard;
        Logic->ModuleKestro().DeviceInfo().BootCompatAppFamily().SetIntValue(99);
    }

    // Changed on the disk since it was listed: refused, with the reason.
    AddFile("a.up4", {.Records = 5});
    Page->BtBUpdateFirmwareClick();
    EXPECT_TRUE(Shown("Update file error: the file has changed since it was listed"));
    // Deleted since.
    List();
    QFile::remove(DataDir + "/a.up4");
    Page->BtBUpdateFirmwareClick();
    EXPECT_TRUE(ShownStartingWith("Update file error: file not found"));
    EXPECT_EQ(Flow->Begins, 0);
    EXPECT_FALSE(Flow->Running());
}

TEST_F(PageDeviceUpdateTest, Questions) {
    AddFile("a.up4");
    const struct {
        const char* Case;
        bool Boot;
        std::vector<int> Answers;  // the update question, then the save question
        int Reconnects;
    } Cases[] = {
        {"No on line", false, {mrNo}, 0},
        // The device waits in its bootloader: the connection looks for it again.
        {"No in the bootloader", true, {mrNo}, 1},
        {"Cancel of the save question", false, {mrYes, mrCancel}, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        Flow->Boot = C.Boot;
        Flow->Link = !C.Boot;
        Flow->Reconnects = 0;
        List();
        int Asked = 0;
        Page->SetOnBeforeFirmwareUpgrade([&](bool Device, int& Result) {
            EXPECT_TRUE(Device);
            ++Asked;
            Result = Dialogs.Answers.empty() ? mrCancel : Dialogs.Answers.front();
            if (!Dialogs.Answers.empty()) Dialogs.Answers.pop_front();
        });
        Dialogs.Texts.clear();
        Dialogs.Answers.assign(C.Answers.begin(), C.Answers.end());
        Page->BtBUpdateFirmwareClick();
        ASSERT_FALSE(Dialogs.Texts.empty());
        EXPECT_EQ(Dialogs.Texts.front(), "Update the device using selected firmware?\n\nKestro - " +
                                             Flow->ServedProduct() +
                                             "\n\nRelease:  2021-03-04 12:34:56\nVersion:  4.1C r3");
        EXPECT_EQ(Dialogs.Texts.back(), "Update cancelled");
        EXPECT_EQ(Asked, C.Answers.size() > 1 ? 1 : 0);
        EXPECT_EQ(Flow->Reconnects, C.Reconnects);
        EXPECT_EQ(Flow->Begins, 0);
        EXPECT_FALSE(Flow->Running());
    }
}

// A failed start leaves the controller's values on the screen; an erased one shows its defaults.
TEST_F(PageDeviceUpdateTest, StandardSettingsOnlyOnceTheFlashIsErased) {
    AddFile("a.up4");
    TVariable& Rpm = Logic->UIState().RequireVariable("ConfigSwitchingRpm");
    Logic->SetStandardSettings({});
    SetIdentity();
    int Default;
    {
        TAtomicSectionGuard Guard;
        Default = Rpm.IntValue();
    }
    auto SetRpm = [&] {
        TAtomicSectionGuard Guard;
        Rpm.SetIntValue(Default + 300);
    };
    auto RpmNow = [&] {
        TAtomicSectionGuard Guard;
        return Rpm.IntValue();
    };

    SetRpm();
    Flow->BeginResult = {false, false, "Bootloader does not respond."};
    List();
    Dialogs.Answers = {mrYes};
    Page->BtBUpdateFirmwareClick();
    EXPECT_EQ(Flow->Begins, 1);
    EXPECT_TRUE(Shown("Bootloader does not respond."));
    EXPECT_EQ(RpmNow(), Default + 300);
    EXPECT_FALSE(Page->UpdateInProgress());
    EXPECT_TRUE(Flow->Polling);
    EXPECT_TRUE(Find<QPushButton>("BtBUpdateFirmware")->isVisibleTo(Page.get()));

    Flow->BeginResult = {true, true, {}};
    SetIdentity();
    List();
    Dialogs.Answers = {mrYes};
    Page->BtBUpdateFirmwareClick();
    EXPECT_EQ(Flow->Begins, 2);
    EXPECT_EQ(RpmNow(), Default);
    EXPECT_TRUE(Page->UpdateInProgress());
    EXPECT_EQ(Page->State(), TPageDeviceUpdate::usStreaming);
    EXPECT_FALSE(Flow->Polling);
    // What is streamed is the file judged, read again.
    ASSERT_NE(Flow->Begun, nullptr);
    EXPECT_EQ(*Flow->Begun->Content, UpdateFileBytes({}));
}

TEST_F(PageDeviceUpdateTest, ProgressAndTheEnd) {
    AddFile("a.up4");
    List();
    Dialogs.Answers = {mrYes};
    Page->SetOnBeforeFirmwareUpgrade([](bool, int& Result) { Result = mrNo; });
    Page->BtBUpdateFirmwareClick();
    ASSERT_EQ(Page->State(), TPageDeviceUpdate::usStreaming);
    EXPECT_TRUE(Find<QPushButton>("BtBUpdateCancel")->isVisibleTo(Page.get()));
    EXPECT_FALSE(Find<QPushButton>("BtBUpdateFirmware")->isVisibleTo(Page.get()));

    Flow->Stream.Step = 10;
    Clock += 65000;
    Page->TimerUpdateTimer();
    EXPECT_EQ(Find<QLabel>("LblElapsed")->text(), "Elapsed time: 01:05");
    EXPECT_EQ(Find<QLabel>("LblPercent")->text(), "(50%)");
    EXPECT_EQ(Find<QProgressBar>("PbUpdate")->value(), 10);
    EXPECT_TRUE(Find<QWidget>("PnlProgress")->isVisibleTo(Page.get()));
    // The rejected records show only once there are some.
    Page->UpdateCyclicValues();
    EXPECT_FALSE(Find<QLabel>("LblCounter")->isVisibleTo(Page.get()));
    Flow->Stream.Act = Flow->Stream.Prev = 2;
    Flow->Stream.Sum = 3;
    Page->UpdateCyclicValues();
    EXPECT_TRUE(Find<QLabel>("LblCounter")->isVisibleTo(Page.get()));
    EXPECT_EQ(Find<QLabel>("LblCounter")->text(), "a:2/p:2/s:3");
    // A file without records: nothing divides by zero.
    Flow->Stream.Max = 0;
    Page->TimerUpdateTimer();
    EXPECT_EQ(Find<QLabel>("LblPercent")->text(), "(0%)");

    // The stream's end: restart, reconnection, the message.
    Flow->Stream = {20, 20, true, {}, 0, 0, 0, false};
    int After = 0;
    Page->SetOnAfterFirmwareUpgrade([&](bool Device, int& Result) {
        EXPECT_TRUE(Device);
        EXPECT_EQ(Result, mrOk);
        ++After;
    });
    Page->TimerUpdateTimer();
    EXPECT_EQ(Flow->Finishes, 1);
    EXPECT_EQ(After, 1);
    EXPECT_EQ(Dialogs.Texts.back(), "Update finished successfully.");
    EXPECT_FALSE(Page->UpdateInProgress());
    EXPECT_FALSE(Flow->Running());
    EXPECT_TRUE(Flow->Polling);
    EXPECT_FALSE(Find<QWidget>("PnlProgress")->isVisibleTo(Page.get()));
}

TEST_F(PageDeviceUpdateTest, CancelAndFailuresEndInTheBootloader) {
    AddFile("a.up4");
    const struct {
        const char* Case;
        bool Cancel;
        std::string StreamError, FinishError;
        std::string Shown;
        int Finishes, Reconnects;
    } Cases[] = {
        {"cancel", true, {}, {}, "Update cancelled", 0, 1},
        {"a record refused",
         false,
         "Error while sending new program to ECU",
         {},
         "Error while sending new program to ECU",
         0,
         1},
        {"no answer after the restart",
         false,
         {},
         "ECU does not respond after reset.",
         "ECU does not respond after reset.",
         1,
         0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        Flow->Stream = {20, 3, false, {}, 0, 0, 0, false};
        Flow->Finishes = Flow->Reconnects = 0;
        Flow->Boot = false;
        Flow->FinishError = C.FinishError;
        int Failed = 0, After = 0;
        Page->SetOnUpgradeFailed([&] { ++Failed; });
        Page->SetOnAfterFirmwareUpgrade([&](bool, int&) { ++After; });
        // The erase's standard settings cleared the identity the last run read.
        SetIdentity();
        List();
        Dialogs.Texts.clear();
        Dialogs.Answers = {mrYes};
        Page->BtBUpdateFirmwareClick();
        ASSERT_EQ(Page->State(), TPageDeviceUpdate::usStreaming);
        // Whatever ends the stream leaves the device in its bootloader.
        Flow->Boot = true;
        if (C.Cancel) {
            Dialogs.Answers = {mrYes};
            Page->BtBUpdateCancelClick();
        } else {
            Flow->Stream.Finished = true;
            Flow->Stream.Error = C.StreamError;
            if (!C.FinishError.empty()) Flow->Boot = false;
        }
        Page->TimerUpdateTimer();
        EXPECT_EQ(Dialogs.Texts.back(), C.Shown);
        EXPECT_EQ(Flow->Finishes, C.Finishes);
        EXPECT_EQ(Flow->Reconnects, C.Reconnects);
        EXPECT_EQ(Failed, 1);
        EXPECT_EQ(After, 0);
        EXPECT_FALSE(Page->UpdateInProgress());
        EXPECT_FALSE(Flow->Running());
        // In the bootloader the work loop stays off.
        EXPECT_EQ(Flow->Polling, !Flow->Boot);
    }
}

TEST_F(PageDeviceUpdateTest, DeviceGridAndServiceMode) {
    Page->UpdateUI(true);
    QTableWidget* G = Page->DeviceGrid();
    EXPECT_TRUE(G->item(0, 0)->text().startsWith("Kestro - ")) << G->item(0, 0)->text().toStdString();
    EXPECT_TRUE(Find<QRadioButton>("RdBSelectGasEcu")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("RdBSelectGasEcu")->isEnabled());
    // The adapter's module does not answer yet.
    EXPECT_FALSE(Find<QRadioButton>("RdBSelectAdapter")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("PnlServiceWarning")->isVisibleTo(Page.get()));
    EXPECT_TRUE(Find<QPushButton>("BtBUpdateFirmware")->isEnabled());
    // A service device stands in for the customer's own: it is not updated.
    {
        TAtomicSectionGuard Guard;
        Logic->ModuleKestro().DeviceInfo().TesterServiceMode().SetIntValue(1);
    }
    Page->UpdateUI(true);
    EXPECT_TRUE(Find<QLabel>("PnlServiceWarning")->isVisibleTo(Page.get()));
    EXPECT_EQ(Find<QLabel>("PnlServiceWarning")->text(), "Service device - update unavailable!");
    EXPECT_FALSE(Find<QPushButton>("BtBUpdateFirmware")->isEnabled());
    {
        TAtomicSectionGuard Guard;
        Logic->ModuleKestro().DeviceInfo().TesterServiceMode().SetIntValue(0);
    }
    Page->UpdateUI(true);
    EXPECT_FALSE(Find<QLabel>("PnlServiceWarning")->isVisibleTo(Page.get()));
    EXPECT_TRUE(Find<QPushButton>("BtBUpdateFirmware")->isEnabled());
    Flow->Link = false;
    Page->UpdateUI(true);
    EXPECT_EQ(G->item(0, 2)->text(), "-");
}

}  // namespace
}  // namespace kestro::test
