// End to end: firmware updates from the update dialog of the whole program against the simulated
// Gas ECU and its bootloader, with the update files the simulator writes.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "../app/logic_fixture.h"
#include "app/config.h"
#include "app/controller.h"
#include "app/logic.h"
#include "core/adapter/adapter_module.h"
#include "core/boot/bootloader_module.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/device/dlg_device_update.h"
#include "ui/device/page_device_update.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/program_fixture.h"

namespace kestro::test {
namespace {

using namespace std::chrono_literals;

// The erase alone waits 3 s, the restart 2.5 s.
constexpr auto UpdateDeadline = 60s;

template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return Done();
        },
        Deadline);
}

struct TMadeFile {
    const char* Name;
    const char* Family;
    const char* Version;
};

class UpdateSimTest : public TProgramFixture {
protected:
    void TearDown() override { Program.reset(); }

    // The simulator's update file in the program's data folder (its folder's "Data"), as a new
    // firmware.
    std::string MakeUpdate(const std::string& Name, int Records = 20) {
        QDir().mkpath(Home.path() + "/Data");
        const std::string Path = (Home.path() + "/Data/").toStdString() + Name;
        const TRunResult R = RunProgram({KESTRO_SIM_PATH, "make-update", Path, "--records", std::to_string(Records),
                                         "--version", "4.2I", "--release", "7"});
        EXPECT_EQ(R.ExitCode, 0) << R.Err;
        return Path;
    }
    bool Connected() const {
        return Program->Manager().DeviceCompatible() && Program->Logic().ModuleKestro().ModuleCompatible() &&
               !Program->Manager().BootloaderMode();
    }
    TPageDeviceUpdate* OpenDialog() {
        Program->Controller().Action("ActMainDeviceUpdate")->trigger();
        TDlgDeviceUpdate* D = Program->MainWindow().DeviceUpdateDialog();
        return D ? &D->Page() : nullptr;
    }
    // Selects the listed file and answers the questions up to the start.
    void StartUpdate(TPageDeviceUpdate& Page, std::initializer_list<int> Answers) {
        ASSERT_TRUE(WaitWithEvents([&] { return Page.RowFile(0) != nullptr; })) << "no file listed";
        Page.FileGrid()->selectRow(0);
        Dialogs.Answers = Answers;
        Page.BtBUpdateFirmwareClick();
    }
    bool Idle(const TPageDeviceUpdate& Page) const {
        return !Page.UpdateInProgress() && !Program->Controller().Update().UpdateRunning();
    }
    bool ShownStartingWith(const std::string& Text) const {
        return std::any_of(Dialogs.Texts.begin(), Dialogs.Texts.end(),
                           [&](const std::string& T) { return T.rfind(Text, 0) == 0; });
    }
    std::string Firmware() const {
        TModuleKestro& K = Program->Logic().ModuleKestro();
        return K.GetAppFirmwareVersion(foFull);
    }
    std::string ListedFirmware(const TPageDeviceUpdate& Page) const {
        return Page.RowFile(0) ? Page.RowFile(0)->Firmware : std::string();
    }
};

// The OBD Adapter alone on the line takes its own files ("*.upy") through the same dialog.
TEST_F(UpdateSimTest, TheAdapterAloneIsUpdatedFromItsOwnFiles) {
    TSimProcess Sim{{"--persona", "adapter"}};
    QDir().mkpath(Home.path() + "/Data");
    const TMadeFile Files[] = {{"new.upy", "98", "2.1C"}, {"gasecu.up4", "99", "4.2I"}};
    for (const auto& F : Files) {
        const TRunResult R = RunProgram({KESTRO_SIM_PATH, "make-update", (Home.path() + "/Data/").toStdString() + F.Name,
                                         "--family", F.Family, "--version", F.Version, "--records", "20"});
        ASSERT_EQ(R.ExitCode, 0) << R.Err;
    }
    Start(QString::fromStdString(Sim.Path()), true, true);
    TModuleAdapter& A = Program->Logic().ModuleAdapter();
    ASSERT_TRUE(WaitWithEvents([&] { return A.ModuleCompatible() && !Program->Manager().InitCommunicationInProgress(); }));
    const std::string Before = A.AppFirmwareVersion(foFull);
    TPageDeviceUpdate* Page = OpenDialog();
    ASSERT_NE(Page, nullptr);
    EXPECT_FALSE(Program->Controller().Update().Flow().ServesGasEcu());
    // Only the adapter's file is offered.
    ASSERT_TRUE(WaitWithEvents([&] { return Page->RowFile(0) != nullptr; }));
    EXPECT_EQ(Page->RowFile(1), nullptr);
    const std::string New = ListedFirmware(*Page);
    ASSERT_NE(New, Before);
    Dialogs.Texts.clear();
    // Update? Yes. Then the message (no settings question for the adapter alone).
    StartUpdate(*Page, {mrYes, mrOk});
    ASSERT_TRUE(WaitWithEvents([&] { return Page->State() == TPageDeviceUpdate::usStreaming; }, UpdateDeadline));
    ASSERT_TRUE(WaitWithEvents([&] { return Idle(*Page); }, UpdateDeadline));
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_EQ(Dialogs.Texts.back(), "Update finished successfully.");
    ASSERT_TRUE(WaitWithEvents([&] { return A.ModuleCompatible(); }));
    EXPECT_EQ(A.AppFirmwareVersion(foFull), New);
}

TEST_F(UpdateSimTest, AnUpdateFromTheDialogBringsTheNewFirmware) {
    TSimProcess Sim{{"--persona", "gasecu", "--scenario", "idle"}};
    MakeUpdate("new.up4");
    Start(QString::fromStdString(Sim.Path()));
    ASSERT_TRUE(WaitWithEvents([&] { return Connected(); }));
    const std::string Before = Firmware();
    TPageDeviceUpdate* Page = OpenDialog();
    ASSERT_NE(Page, nullptr);
    ASSERT_TRUE(WaitWithEvents([&] { return Page->RowFile(0) != nullptr; }));
    const std::string New = ListedFirmware(*Page);
    ASSERT_NE(New, Before);
    // A look at the window as the technician finds it, where KESTRO_PAGE_SHOTS names a folder.
    if (const char* Dir = std::getenv("KESTRO_PAGE_SHOTS"))
        Program->MainWindow().DeviceUpdateDialog()->grab().save(QString(Dir) + "/device-update-idle.png");
    Dialogs.Texts.clear();
    // Update? Yes. Save the settings? No. Then the message.
    StartUpdate(*Page, {mrYes, mrNo, mrOk});
    ASSERT_TRUE(WaitWithEvents([&] { return Page->State() == TPageDeviceUpdate::usStreaming; }, UpdateDeadline));
    ASSERT_TRUE(WaitWithEvents([&] { return Idle(*Page); }, UpdateDeadline));
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_EQ(Dialogs.Texts.back(), "Update finished successfully.");
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Firmware(), New);
    EXPECT_EQ(Page->DeviceGrid()->item(0, 2)->text().toStdString(), New);
    EXPECT_TRUE(Program->Logic().Device().Polling());
    EXPECT_NE(Sim.Control("boot status").find("mode=app"), std::string::npos);
}

// "Go to Bootloader" and "Reset device" of the readings column's menu: into the bootloader and
// back to the application.
TEST_F(UpdateSimTest, GoToBootloaderAndResetDevice) {
    TSimProcess Sim{{"--persona", "gasecu", "--scenario", "idle"}};
    Start(QString::fromStdString(Sim.Path()));
    ASSERT_TRUE(WaitWithEvents([&] { return Connected(); }));
    TController& C = Program->Controller();
    C.Action("ActDeviceReset")->trigger();  // only in the bootloader: a beep
    C.Action("ActDeviceBootloader")->trigger();
    ASSERT_TRUE(WaitWithEvents([&] { return Program->Manager().BootloaderMode(); }));
    EXPECT_NE(Sim.Control("boot status").find("mode=boot"), std::string::npos);
    EXPECT_FALSE(Program->Logic().Device().Polling());
    C.Action("ActDeviceReset")->trigger();
    ASSERT_TRUE(WaitWithEvents([&] { return Connected() && Program->Logic().Device().Polling(); }));
    EXPECT_NE(Sim.Control("boot status").find("mode=app"), std::string::npos);
    EXPECT_TRUE(Dialogs.Texts.empty()) << Dialogs.Texts.front();
}

// A Gas ECU with a firmware older than the program knows: the reminder asks, and "Yes" opens
// the update window.
TEST_F(UpdateSimTest, TheVersionReminderOpensTheUpdateWindow) {
    TSimProcess Sim{{"--persona", "gasecu", "--release", "H", "--scenario", "idle"}};
    Dialogs.Answers = {mrYes};
    Start(QString::fromStdString(Sim.Path()));
    ASSERT_TRUE(WaitWithEvents([&] { return Program->MainWindow().DeviceUpdateDialog() != nullptr; }));
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_EQ(
        Dialogs.Texts.front(),
        "* A new firmware version for gas ECU is available.\n\n"
        "It is recommended to update the firmware of gas ECU. Update?\n(press CANCEL to disable update reminder)");
    EXPECT_EQ(Program->Controller().Action("ActDeviceUpdate")->toolTip(),
              "* A new firmware version for gas ECU is available.");
}

TEST_F(UpdateSimTest, SettingsSavedBeforeTheUpdateAreOfferedBack) {
    TSimProcess Sim{{"--persona", "gasecu", "--scenario", "idle"}};
    MakeUpdate("new.up4");
    Start(QString::fromStdString(Sim.Path()));
    ASSERT_TRUE(WaitWithEvents([&] { return Connected(); }));
    const QString Saved = Home.path() + "/before.ddf";
    Program->Controller().Update().SetSaveFileChooser([&] { return Saved; });
    TPageDeviceUpdate* Page = OpenDialog();
    ASSERT_NE(Page, nullptr);
    Dialogs.Texts.clear();
    // Update? Yes. Save? Yes. Load them back? No.
    StartUpdate(*Page, {mrYes, mrYes, mrNo});
    ASSERT_TRUE(WaitWithEvents([&] { return Page->State() == TPageDeviceUpdate::usStreaming; }, UpdateDeadline));
    ASSERT_TRUE(WaitWithEvents([&] { return Idle(*Page); }, UpdateDeadline));
    EXPECT_TRUE(QFile::exists(Saved));
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_EQ(Dialogs.Texts.back(), "Update finished successfully.\n\nLoad settings saved before Gas ECU update?");
    EXPECT_TRUE(Connected());
}

// A controller left in its bootloader is found when the program connects; "Yes" leads to the
// update window, and an update there brings its application back.
TEST_F(UpdateSimTest, AControllerInItsBootloaderIsUpdatedBackToLife) {
    TSimProcess Sim{{"--persona", "boot"}};
    MakeUpdate("new.up4");
    Dialogs.Answers = {mrYes};
    Start(QString::fromStdString(Sim.Path()));
    ASSERT_TRUE(WaitWithEvents([&] { return Program->MainWindow().DeviceUpdateDialog() != nullptr; }));
    EXPECT_TRUE(ShownStartingWith("Firmware updater mode. Do you want to update the Gas ECU? [1/"));
    EXPECT_TRUE(Program->Manager().BootloaderMode());
    TPageDeviceUpdate* Page = &Program->MainWindow().DeviceUpdateDialog()->Page();
    // Nothing of the lost application is known.
    ASSERT_TRUE(WaitWithEvents([&] { return Page->DeviceGrid()->item(0, 2)->text() == "*"; }));
    ASSERT_TRUE(WaitWithEvents([&] { return Page->RowFile(0) != nullptr; }));
    const std::string Listed = ListedFirmware(*Page);
    Dialogs.Texts.clear();
    // No settings to save in the bootloader: only the update question, then the message.
    StartUpdate(*Page, {mrYes, mrOk});
    ASSERT_TRUE(WaitWithEvents([&] { return Page->State() == TPageDeviceUpdate::usStreaming; }, UpdateDeadline));
    ASSERT_TRUE(WaitWithEvents([&] { return Idle(*Page); }, UpdateDeadline));
    ASSERT_EQ(Dialogs.Texts.size(), 2u) << Dialogs.Texts.back();
    EXPECT_EQ(Dialogs.Texts.back(), "Update finished successfully.");
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Firmware(), Listed);
    EXPECT_NE(Sim.Control("boot status").find("mode=app"), std::string::npos);
}

// The power goes during the stream: the update fails and says so; once the power is back the
// controller waits in its bootloader, and the next update brings it back.
TEST_F(UpdateSimTest, APowerCutDuringTheStreamAndTheRecovery) {
    TSimProcess Sim{{"--persona", "gasecu", "--scenario", "idle"}};
    MakeUpdate("new.up4");
    Start(QString::fromStdString(Sim.Path()));
    ASSERT_TRUE(WaitWithEvents([&] { return Connected(); }));
    TPageDeviceUpdate* Page = OpenDialog();
    ASSERT_NE(Page, nullptr);
    ASSERT_EQ(Sim.Control("boot power-cut 5"), "ok");
    Dialogs.Texts.clear();
    StartUpdate(*Page, {mrYes, mrNo});
    ASSERT_TRUE(WaitWithEvents([&] { return Page->State() == TPageDeviceUpdate::usStreaming; }, UpdateDeadline));
    ASSERT_TRUE(WaitWithEvents([&] { return Idle(*Page); }, UpdateDeadline));
    EXPECT_TRUE(ShownStartingWith("Error while sending new program to ECU"));
    EXPECT_FALSE(Connected());

    // Power back: the bootloader waits with half an image.
    ASSERT_EQ(Sim.Control("boot power-on"), "ok");
    EXPECT_NE(Sim.Control("boot status").find("mode=boot"), std::string::npos);
    Dialogs.Answers.clear();
    Program->Controller().Action("ActDeviceConnect")->trigger();
    ASSERT_TRUE(WaitWithEvents([&] { return Program->Manager().BootloaderMode(); }));
    Dialogs.Texts.clear();
    StartUpdate(*Page, {mrYes, mrOk});
    ASSERT_TRUE(WaitWithEvents([&] { return Page->State() == TPageDeviceUpdate::usStreaming; }, UpdateDeadline));
    ASSERT_TRUE(WaitWithEvents([&] { return Idle(*Page); }, UpdateDeadline));
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_EQ(Dialogs.Texts.back(), "Update finished successfully.");
    EXPECT_TRUE(Connected());
}

TEST_F(UpdateSimTest, ACancelledUpdateLeavesTheControllerInItsBootloader) {
    TSimProcess Sim{{"--persona", "gasecu", "--scenario", "idle"}};
    // Long enough to be cancelled half-way.
    MakeUpdate("long.up4", 4000);
    Start(QString::fromStdString(Sim.Path()));
    ASSERT_TRUE(WaitWithEvents([&] { return Connected(); }));
    TPageDeviceUpdate* Page = OpenDialog();
    ASSERT_NE(Page, nullptr);
    Dialogs.Texts.clear();
    StartUpdate(*Page, {mrYes, mrNo});
    TUpdateFlow& Flow = Program->Controller().Update().Flow();
    ASSERT_TRUE(WaitWithEvents(
        [&] { return Page->State() == TPageDeviceUpdate::usStreaming && Flow.Progress().Step >= 3; }, UpdateDeadline));
    // The window cannot be closed meanwhile.
    Program->MainWindow().DeviceUpdateDialog()->reject();
    EXPECT_NE(Program->MainWindow().DeviceUpdateDialog(), nullptr);
    Dialogs.Answers = {mrYes};
    Page->BtBUpdateCancelClick();
    ASSERT_TRUE(WaitWithEvents([&] { return Idle(*Page); }, UpdateDeadline));
    EXPECT_TRUE(ShownStartingWith("Update cancelled"));
    EXPECT_LT(Flow.Progress().Step, static_cast<int>(Flow.Progress().Max));
    EXPECT_TRUE(Program->Manager().BootloaderMode());
    const std::string Status = Sim.Control("boot status");
    EXPECT_NE(Status.find("mode=boot"), std::string::npos) << Status;
    EXPECT_NE(Status.find("image=incomplete"), std::string::npos) << Status;
}

}  // namespace
}  // namespace kestro::test
