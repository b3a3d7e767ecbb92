// The controller's side of a firmware update, in the whole program without a device: the settings
// saved before an update and offered back after it, what an update running holds back, and the
// question about a controller found in its bootloader.

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <string>

#include "../app/logic_fixture.h"
#include "app/controller.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "ui/device/dlg_device_update.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/program_fixture.h"
#include "widgets/tab_bar.h"

namespace kestro::test {
namespace {

// Starts the whole program with no device. It swaps the update commands' serial reader and
// save-file chooser for lambdas that read Serial and SavePath when called, so a test steers both
// by assigning those fields.
class UpdateCommandsTest : public TProgramFixture {
protected:
    void SetUp() override {
        Start(QString(), false);
        Update().SetSerialReader([this] { return Serial; });
        Update().SetSaveFileChooser([this] { return SavePath; });
    }
    // Valid only after Start has created Program in SetUp.
    TUpdateCommands& Update() const { return Program->Controller().Update(); }
    // Sets the manager's and the Kestro module's compatible flags together, so the program sees a
    // Gas ECU answering or not.
    void SetGasEcu(bool Compatible) {
        Program->Manager().SetDeviceCompatible(Compatible);
        Program->Logic().ModuleKestro().SetInternalModuleCompatible(Compatible);
    }

    // The serial of the controller the settings are saved from. The restore question compares it
    // with the serial read afterwards.
    std::string Serial = "123-456";
    // The chosen save file lies in the fixture's Home folder; an empty path stands for no file
    // chosen.
    QString SavePath = Home.path() + "/before-update.ddf";
};

// Each row runs the save question and then the restore question. Only the first row meets every
// condition: saved, Gas ECU updated, answering afterwards, same serial, not forgotten. So only it
// is asked.
TEST_F(UpdateCommandsTest, SettingsAreOfferedBackOnlyToTheControllerTheyWereSavedFrom) {
    const struct {
        const char* Case;
        int SaveAnswer;
        bool Forget;         // another update started (or this one failed) in between
        bool RestoreGasEcu;  // the device updated
        bool Compatible;     // it answers after the restart
        std::string SerialAfter;
        bool Asked;
    } Cases[] = {
        {"saved, the same controller", mrYes, false, true, true, "123-456", true},
        {"nothing saved", mrNo, false, true, true, "123-456", false},
        {"saved for the other device", mrYes, false, false, true, "123-456", false},
        {"no answer after the restart", mrYes, false, true, false, "123-456", false},
        {"another controller answers", mrYes, false, true, true, "999-999", false},
        {"saved in an earlier update", mrYes, true, true, true, "123-456", false},
    };
    // Each case resets the file, the Gas ECU state, the serial and the recorded texts before it
    // runs.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        QFile::remove(SavePath);
        SetGasEcu(true);
        Serial = "123-456";
        Dialogs.Texts.clear();
        // Dialogs.Answers holds the replies to the coming questions. Yes saves to SavePath; No
        // saves nothing.
        Dialogs.Answers = {C.SaveAnswer};
        int Result = mrNone;
        // Result is an out-parameter; it should end up as the answer given.
        Update().SaveSettingsFileQuestion(true, Result);
        ASSERT_FALSE(Dialogs.Texts.empty());
        EXPECT_EQ(Dialogs.Texts.front(),
                  "Attention! Update process will write default settings into Gas ECU.\n"
                  "It is recommended to save settings to a file and load them back after update.\n\n"
                  "Save current settings to file?");
        EXPECT_EQ(Result, C.SaveAnswer);
        EXPECT_EQ(QFileInfo::exists(SavePath), C.SaveAnswer == mrYes);
        // ForgetSavedSettings drops the record of the save, as another update in between would.
        if (C.Forget) Update().ForgetSavedSettings();

        SetGasEcu(C.Compatible);
        Serial = C.SerialAfter;
        Dialogs.Texts.clear();
        Dialogs.Answers = {mrNo};
        // Result is preset to mrOk, so an unchanged value shows that no question came. When asked,
        // the queued No lands in it.
        Result = mrOk;
        Update().RestoreSettingsFileQuestion(C.RestoreGasEcu, Result);
        EXPECT_EQ(Result, C.Asked ? mrNo : mrOk);
        if (C.Asked) {
            ASSERT_EQ(Dialogs.Texts.size(), 1u);
            EXPECT_EQ(Dialogs.Texts.front(),
                      "Update finished successfully.\n\nLoad settings saved before Gas ECU update?");
        } else {
            EXPECT_TRUE(Dialogs.Texts.empty());
        }
        // Asked once at most.
        Dialogs.Texts.clear();
        // A second call must not ask again, whatever the first one did.
        Result = mrOk;
        Update().RestoreSettingsFileQuestion(C.RestoreGasEcu, Result);
        EXPECT_TRUE(Dialogs.Texts.empty());
    }
}

// With SavePath empty, the chooser returns no file. Answering Yes to saving then sets Result to
// mrCancel, which cancels the update.
TEST_F(UpdateCommandsTest, ASaveThatFailsCancelsTheUpdate) {
    SetGasEcu(true);
    SavePath.clear();  // the technician chose no file
    Dialogs.Answers = {mrYes};
    int Result = mrNone;
    Update().SaveSettingsFileQuestion(true, Result);
    EXPECT_EQ(Result, mrCancel);
}

// While an update runs, a page change is refused. The update command and the live-readings dialog
// only beep, closing asks first, and page changes work again once it stops.
TEST_F(UpdateCommandsTest, AnUpdateRunningHoldsThePagesAndTheWindow) {
    TFormMainRuvazoRaziz& W = Program->MainWindow();
    TController& C = Program->Controller();
    W.ChangePage("PageConfigBasic", nullptr, true);
    QWidget* Shown = W.PgCMain()->currentWidget();
    W.ChangePage("PageReadings", nullptr, true);
    // The two pages must differ, so the later equality proves the switch was refused.
    ASSERT_NE(W.PgCMain()->currentWidget(), Shown);
    Shown = W.PgCMain()->currentWidget();

    Update().Flow().SetRunning(true);
    W.ChangePage("PageConfigBasic", nullptr, true);
    EXPECT_EQ(W.PgCMain()->currentWidget(), Shown);
    const int Beeps = Dialogs.Beeps;
    C.Action("ActDeviceUpdate")->trigger();
    C.ShowLiveReadingsDialog();
    // At least one beep for each of the two refused commands.
    EXPECT_GE(Dialogs.Beeps, Beeps + 2);
    EXPECT_EQ(W.DeviceUpdateDialog(), nullptr);
    // Closing asks first; "No" keeps the program open.
    Dialogs.Answers = {mrNo};
    bool CanClose = true;
    C.FormCloseQuery(nullptr, CanClose);
    EXPECT_FALSE(CanClose);
    EXPECT_EQ(Dialogs.Texts.back(), "Cancel update?");

    Update().Flow().SetRunning(false);
    W.ChangePage("PageConfigBasic", nullptr, true);
    EXPECT_NE(W.PgCMain()->currentWidget(), Shown);
}

// All three actions open the same modal dialog. A second trigger reuses it. Closing hides it, and
// the pointer turns null only once deferred deletions are processed.
TEST_F(UpdateCommandsTest, EachOfItsCommandsOpensTheUpdateWindowOnce) {
    TFormMainRuvazoRaziz& W = Program->MainWindow();
    for (const char* Name : {"ActUpdateDevice", "ActMainDeviceUpdate", "ActDeviceUpdate"}) {
        SCOPED_TRACE(Name);
        QAction* A = Program->Controller().Action(Name);
        EXPECT_TRUE(A->isVisible());
        A->trigger();
        TDlgDeviceUpdate* D = W.DeviceUpdateDialog();
        ASSERT_NE(D, nullptr);
        EXPECT_TRUE(D->isVisible());
        EXPECT_TRUE(D->isModal());
        A->trigger();
        EXPECT_EQ(W.DeviceUpdateDialog(), D);
        D->reject();
        EXPECT_FALSE(D->isVisible());
        // Gone once closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(W.DeviceUpdateDialog(), nullptr);
    }
}

// The Gas ECU's bootloader in "Program information" (in red) and in the window's caption.
TEST_F(UpdateCommandsTest, ABootloaderShowsInTheProductInformationAndTheCaption) {
    // Bootloader mode turns the firmware line of the product information into a red "Bootloader:"
    // caption.
    Program->Manager().SetBootloaderMode(true);
    TProductInfoArray Info;
    Program->Controller().PrepareProductInfo(Info);
    EXPECT_TRUE(Info[piFWVer].Caption.startsWith("Bootloader:")) << Info[piFWVer].Caption.toStdString();
    EXPECT_EQ(Info[piFWVer].Color, QColor(Qt::red));
    // Going by the expected captions, the fourth flag marks the Gas ECU's bootloader and the third
    // marks the adapter's.
    Program->Controller().UpdateFormCaption(false, false, false, true);
    EXPECT_TRUE(Program->MainWindow().windowTitle().endsWith("GAS ECU: Bootloader mode  |  OBD Adapter: ---"))
        << Program->MainWindow().windowTitle().toStdString();
    // The adapter's bootloader, with the Gas ECU away.
    Program->Controller().UpdateFormCaption(false, false, true, false);
    EXPECT_TRUE(Program->MainWindow().windowTitle().endsWith("GAS ECU: ---  |  OBD Adapter: Bootloader mode"))
        << Program->MainWindow().windowTitle().toStdString();
}

// Three steps, each with the warning flag set. Cancel goes off-line and clears the flag. Yes opens
// the update window. With that window open, the step asks nothing and still clears the flag.
TEST_F(UpdateCommandsTest, AControllerFoundInItsBootloader) {
    TLogic& L = Program->Logic();
    const std::string Question =
        "Firmware updater mode. Do you want to update the Gas ECU? [0/0/0]\n\n"
        "YES - show update window\nNO - reset device\nCANCEL - switch to OFF-LINE mode";

    L.SetSearchBootloaderModeWarning(true);
    Dialogs.Answers = {mrCancel};
    Update().BootloaderModeStep();
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_EQ(Dialogs.Texts.front(), Question);
    EXPECT_TRUE(Program->Manager().OffLineMode());
    EXPECT_FALSE(L.SearchBootloaderModeWarning());

    // Leaves the off-line mode that Cancel set before the Yes run.
    Program->Manager().SetOffLineMode(false);
    L.SetSearchBootloaderModeWarning(true);
    Dialogs.Texts.clear();
    Dialogs.Answers = {mrYes};
    Update().BootloaderModeStep();
    EXPECT_EQ(Dialogs.Texts.size(), 1u);
    auto* Dialog = Program->MainWindow().DeviceUpdateDialog();
    ASSERT_NE(Dialog, nullptr);
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->windowTitle(), "Firmware update");

    // With the update window open the question would only lead there: it is not asked.
    L.SetSearchBootloaderModeWarning(true);
    Dialogs.Texts.clear();
    Update().BootloaderModeStep();
    EXPECT_TRUE(Dialogs.Texts.empty());
    EXPECT_FALSE(L.SearchBootloaderModeWarning());
    // Closes the update window this test left open.
    Dialog->reject();
}

}  // namespace
}  // namespace kestro::test
