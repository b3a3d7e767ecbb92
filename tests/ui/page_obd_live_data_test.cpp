// The OBD live data page and the OBD bar offscreen, the OBD function's state set by hand: the
// display rule on the page, the "Read from OBD" boxes, the status panel, the release gate of the
// extra readings, the bar's enabling and its protocol selector; and the OBD tab, its commands
// and the readings column's OBD panels as the hardware comes and goes.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/controller.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "support/case_name.h"
#include "ui/ctl_buttons.h"
#include "ui/main_window.h"
#include "ui/obd/page_obd_live_data.h"
#include "ui/page_tabs.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui/page_fixture.h"
#include "widgets/tab_bar.h"

namespace kestro::test {
namespace {

// The carrier's report, as its readings block brings it.
struct TObdReport {
    int Main = 15;  // disconnected
    int Detect = 1;
    // The allow and support bytes share one bit per PID in the group from 0x09 to 0x10, and RPM's
    // bit is 0x10 in both. Clearing it from 0xB0 gives 0xA0, the value the NotAllowed case uses.
    int Allows09to10 = 0xB0;  // RPM (0x0C) allowed
    int PIDs09to10 = 0x10;    // RPM supported
    int InitErrors = 0;
};

class PageOBDLiveDataTest : public TPageFixture<TPageOBDLiveData> {
protected:
    // A Gas ECU of Release that carries the OBD function.
    void ConnectObd(char Release = 'D') {
        // Release 'D' is the default. TheExtraReadingsWaitForTheirRelease passes 'C' to get a Gas
        // ECU whose release is not known yet.
        ConnectGasEcu(Release, 3, 3);
        Logic->ReconfigureModules("Kestro", false);
        // Marks the module as carrying the function.
        // ATickIsRefusedWithABeepWhileTheFunctionIsMissing turns this off again to get the
        // refusal.
        Logic->ModuleOBD().SetInternalModuleCompatible(true);
    }
    // Writes every field of the report under one guard, then copies the extra readings from the
    // device state. Only after that does it run the binding events, so the page sees the whole
    // report together.
    void Report(const TObdReport& R) {
        TUIStateOBD& S = Logic->ModuleOBD().UIState();
        {
            TAtomicSectionGuard Guard;
            S.ActionMain->SetIntValue(R.Main);
            S.ActionDetect->SetIntValue(R.Detect);
            S.NrOfInitErrors->SetIntValue(R.InitErrors);
            S.Allows[1]->SetIntValue(R.Allows09to10);
            S.PIDs[1]->SetIntValue(R.PIDs09to10);
            // The raw bytes 0x1F 0x40 make 8000, and the standard OBD scaling of a quarter per
            // count shows 2000. They are written on every report, so only the display rule decides
            // between 2000 and the dashes.
            Var(std::string(kv::OBDRPM.Name)).SetRawData(TBytes{0x1F, 0x40}, true);
        }
        S.CopyExtraFromDevState();
        Logic->ProcessBindingEvents({});
    }
    QString Rpm() { return Page().ValueLabel(std::string(kv::OBDRPM.Name))->text(); }
};

TEST_F(PageOBDLiveDataTest, AValueShowsOnlyWhileConnectedAllowedAndSupported) {
    ConnectObd();
    // Built before the first report, so each report below reaches a page that already exists.
    Page();
    struct TCase {
        const char* Name;
        TObdReport Report;
        const char* Shown;
    };
    const TCase Cases[] = {
        {"Connected", {.Main = 4}, "2000"},
        {"Disconnected", {.Main = 15}, "-----"},
        {"NotAllowed", {.Main = 4, .Allows09to10 = 0xA0}, "-----"},
        {"NotSupported", {.Main = 4, .PIDs09to10 = 0x00}, "-----"},
        {"ConnectedAgain", {.Main = 5}, "2000"},
    };
    // The cases run in order against one page. ConnectedAgain therefore also checks that a value
    // hidden by the earlier cases comes back once all three conditions hold again.
    for (const TCase& C : Cases) {
        Report(C.Report);
        EXPECT_EQ(Rpm(), C.Shown) << C.Name;
    }
}

TEST_F(PageOBDLiveDataTest, ABoxIsEnabledForASupportedPidAndShowsItsAllowFlag) {
    ConnectObd();
    Report({.Main = 4, .Allows09to10 = 0xB0, .PIDs09to10 = 0x10});
    QCheckBox* RpmBox = Page().AllowBox(std::string(kv::OBDRPM.Name));
    QCheckBox* SpeedBox = Page().AllowBox(std::string(kv::OBDSpeed.Name));
    EXPECT_TRUE(RpmBox->isEnabled());
    EXPECT_TRUE(RpmBox->isChecked());
    EXPECT_FALSE(SpeedBox->isEnabled());  // 0x0D: not supported
    EXPECT_FALSE(SpeedBox->isChecked());
    // 0x18 adds the bit 0x08 for speed (0x0D) to RPM's 0x10, while 0xA0 drops RPM's allow bit. So
    // the RPM box unticks and the speed box becomes enabled.
    Report({.Main = 4, .Allows09to10 = 0xA0, .PIDs09to10 = 0x18});
    EXPECT_FALSE(RpmBox->isChecked());
    EXPECT_TRUE(SpeedBox->isEnabled());
    // The recorder finds the box of each reading.
    EXPECT_EQ(Page().AllowsBindings().at(&Var(std::string(kv::OBDRPM.Name)))->Control(), RpmBox);
}

TEST_F(PageOBDLiveDataTest, ATickIsRefusedWithABeepWhileTheFunctionIsMissing) {
    ConnectObd();
    Report({.Main = 4});
    // Turned off after the report, so the box is still ticked from 0xB0 when it is clicked.
    Logic->ModuleOBD().SetInternalModuleCompatible(false);
    QCheckBox* Box = Page().AllowBox(std::string(kv::OBDRPM.Name));
    ASSERT_TRUE(Box->isChecked());
    // The click would untick the box. The refusal brings the tick back and leaves the allow byte
    // at 0xB0.
    Box->click();
    EXPECT_EQ(Dialogs.Beeps, 1);
    EXPECT_TRUE(Box->isChecked());
    EXPECT_EQ(UiInt(std::string(kv::OBDAllows09to10.Name)), 0xB0);
}

TEST_F(PageOBDLiveDataTest, ATickTheCarrierDidNotTakeIsUndone) {
    // No line: the write at once fails, and the box does not claim what the carrier lacks.
    ConnectObd();
    Report({.Main = 4});
    QCheckBox* Box = Page().AllowBox(std::string(kv::OBDRPM.Name));
    // Unticking sends a write, which fails with no line. No beep comes, the tick returns, and the
    // UI state is not left marked modified.
    Box->click();
    EXPECT_EQ(Dialogs.Beeps, 0);
    EXPECT_TRUE(Box->isChecked());
    EXPECT_EQ(UiInt(std::string(kv::OBDAllows09to10.Name)), 0xB0);
    EXPECT_FALSE(Logic->UIState().Modified());
}

TEST_F(PageOBDLiveDataTest, TheStatusPanelFollowsTheConnection) {
    ConnectObd();
    struct TCase {
        const char* Name;
        TObdReport Report;
        bool Visible, Busy, Warning;
        const char* Text;
    };
    const TCase Cases[] = {
        {"Connected", {.Main = 4}, false, false, false, ""},
        {"Disconnected", {.Main = 15}, true, false, true, "No connection with OBD"},
        {"Detecting", {.Main = 24, .Detect = 2}, true, true, false, "Detecting OBD protocol..."},
        {"Disconnecting", {.Main = 6}, true, true, false, "Disconnecting from OBD..."},
        {"Errors", {.Main = 4, .InitErrors = 4}, true, false, true,
         "Unable to connect to OBD. Change the OBD protocol and/or check the wires to the OBD connector.  [4/0/0]"},
    };
    Page();
    for (const TCase& C : Cases) {
        Report(C.Report);
        EXPECT_EQ(!Page().StatusPanel()->isHidden(), C.Visible) << C.Name;
        // The parts of a hidden panel are not checked, since nothing of them shows.
        if (!C.Visible) continue;
        EXPECT_EQ(!Page().StatusBusy()->isHidden(), C.Busy) << C.Name;
        EXPECT_EQ(!Page().StatusWarning()->isHidden(), C.Warning) << C.Name;
        EXPECT_EQ(Page().StatusText()->text().toStdString(), C.Text) << C.Name;
    }
    // Checked once, after the loop, as the last case left it.
    EXPECT_EQ(Page().StatusCaption()->text(), "Error!");
}

TEST_F(PageOBDLiveDataTest, TheExtraReadingsWaitForTheirRelease) {
    // A Gas ECU whose release is not known yet: no gate opens.
    ConnectObd('C');
    // Makes the page weigh the release now, without waiting for a report.
    Page().UpdateGUIToHardware();
    EXPECT_FALSE(Page().ExtraGroup()->isEnabled());
    EXPECT_EQ(Page().ExtraGroup()->toolTip(), "Available from version: 4.0D");
    // One of the four shows, the one chosen.
    {
        TAtomicSectionGuard Guard;
        // This variable picks which of the four extra readings is visible, and the combo's index
        // follows it one to one.
        Var(std::string(kv::OBDExtraLiveDataType.Name)).SetIntValue(3);
    }
    Logic->ProcessBindingEvents({});
    EXPECT_EQ(Page().ExtraType()->currentIndex(), 3);
    EXPECT_FALSE(Page().ValueLabel(std::string(kv::OBDBarometricPressure.Name))->isHidden());
    EXPECT_TRUE(Page().ValueLabel(std::string(kv::OBDFuelPressure.Name))->isHidden());
}

// The bar, on the page it serves.
class CtlButtonsOBDTest : public PageOBDLiveDataTest {
protected:
    // The controller and the bar are made on first use, and the bar is given the page it serves.
    TCtlButtonsOBD& Bar() {
        if (!FController) FController = std::make_unique<TController>(*Logic);
        if (!FBar) FBar = std::make_unique<TCtlButtonsOBD>(*FController, &Page());
        return *FBar;
    }
    // The bar goes before the controller it was made with, and both go before the base tear down
    // runs.
    void TearDown() override {
        FBar.reset();
        FController.reset();
        PageOBDLiveDataTest::TearDown();
    }
    // Sets the stored protocol under a guard. The bar sees it at the next binding pass, which
    // Report runs.
    void SetProtocol(int P) {
        TAtomicSectionGuard Guard;
        Logic->ModuleOBD().UIState().ProtocolEE->SetIntValue(P);
    }
    std::unique_ptr<TController> FController;
    std::unique_ptr<TCtlButtonsOBD> FBar;
};

TEST_F(CtlButtonsOBDTest, TheCommandsFollowTheConnection) {
    ConnectObd();
    Bar();
    FController->EnablePage("PageOBDLiveData");
    struct TCase {
        const char* Name;
        TObdReport Report;
        int Protocol;
        bool Detect, Connect, Disconnect, Selector;
    };
    const TCase Cases[] = {
        {"DisconnectedWithoutProtocol", {.Main = 15}, 0, true, false, false, true},
        {"Disconnected", {.Main = 15}, 4, true, true, false, true},
        {"Detecting", {.Main = 24, .Detect = 3}, 4, false, false, true, false},
        {"Connecting", {.Main = 2}, 4, false, false, true, false},
        {"Connected", {.Main = 4}, 4, false, false, true, false},
        {"Disconnecting", {.Main = 6}, 4, false, false, false, true},
    };
    // In these cases, Connect needs a chosen protocol (0 against 4 while disconnected) but Detect
    // does not. The selector is enabled only while disconnected or disconnecting.
    for (const TCase& C : Cases) {
        SetProtocol(C.Protocol);
        Report(C.Report);
        EXPECT_EQ(Bar().BtnDetect()->isEnabled(), C.Detect) << C.Name;
        EXPECT_EQ(Bar().BtnConnect()->isEnabled(), C.Connect) << C.Name;
        EXPECT_EQ(Bar().BtnDisconnect()->isEnabled(), C.Disconnect) << C.Name;
        EXPECT_EQ(Bar().CbProtocol()->isEnabled(), C.Selector) << C.Name;
    }
    // The last case, Disconnecting, is still in force after the loop, so the status edit shows its
    // text.
    EXPECT_EQ(Bar().EdStatus()->text(), "Disconnecting...");
    // The trouble codes' two are there, and wait for a connected car.
    for (auto* B : Bar().GrpErrors()->findChildren<QPushButton*>()) EXPECT_FALSE(B->isEnabled());
    // A command the state does not allow only beeps.
    FController->OBD().ActOBDDetectExecute();
    // Detect is disabled in the Disconnecting state, so running the command directly gives exactly
    // one beep.
    EXPECT_EQ(Dialogs.Beeps, 1);
}

TEST_F(CtlButtonsOBDTest, TheSelectorIsTheProtocolOneBased) {
    ConnectObd();
    SetProtocol(4);
    Bar();
    Logic->ProcessBindingEvents({});
    EXPECT_EQ(Bar().CbProtocol()->count(), 7);
    // The selector's index is the protocol minus one. Protocol 4 sits at index 3, and picking
    // index 0 below stores 1.
    EXPECT_EQ(Bar().CbProtocol()->currentText(), "CAN_11_500k");
    Bar().CbProtocol()->setCurrentIndex(0);
    // In Qt, setCurrentIndex does not emit activated, which is sent only for a user's pick. The
    // test emits it itself to take the user's path.
    emit Bar().CbProtocol()->activated(0);
    EXPECT_EQ(UiInt(std::string(kv::OBDProtocol_EE.Name)), 1);
    // Auto-connect is the adaptation's to decide while it runs.
    EXPECT_TRUE(Bar().CbAutoConnect()->isEnabled());
    {
        TAtomicSectionGuard Guard;
        // Setting IsAdaptationEnabled to 1 takes the auto-connect box away from the user.
        Logic->ModuleOBD().UIState().IsAdaptationEnabled->SetIntValue(1);
    }
    Logic->ProcessBindingEvents({});
    EXPECT_FALSE(Bar().CbAutoConnect()->isEnabled());
    EXPECT_EQ(Bar().CbAutoConnect()->toolTip(), "OSA Adaptation - enabled");
}

}  // namespace
}  // namespace kestro::test

namespace kestro::test {
namespace {

// The main window with the readings and the live data: the OBD tab and what goes with it.
class ObdTabTest : public LogicFixture {
protected:
    // The window is made before the pages, and each page is registered with the logic and enabled
    // in the controller before FormStart. That way the window finds both when it starts.
    void SetUp() override {
        MakeLogic();
        Controller = std::make_unique<TController>(*Logic);
        Window = std::make_unique<TFormMainRuvazoRaziz>(*Logic, *Controller);
        Readings = std::make_unique<TFakePage>("PageReadings");
        Readings->setObjectName("TabReadings");
        RegisterPage(*Logic, *Readings);
        LiveData = std::make_unique<TTab<TPageOBDLiveData>>(*Logic, *Controller);
        LiveData->setObjectName("TabOBDLiveData");
        RegisterPage(*Logic, *LiveData);
        for (const char* Page : {"PageReadings", "PageOBDLiveData"}) Controller->EnablePage(Page);
        Window->FormStart();
        // Offline mode is set after the start. TheTabNamesTheAdapterThatCarriesTheFunction undoes
        // it so it can connect a device.
        Manager.SetOffLineMode(true);
    }
    // The window goes first, since it and the live data page were made with the controller, which
    // is freed last.
    void TearDown() override {
        Window.reset();
        LiveData.reset();
        Readings.reset();
        Controller.reset();
    }
    // A panel the readings column lacks counts as not shown.
    bool Shown(const char* Panel) {
        auto* W = Window->ReadingsPanel()->ReadingsPanel(Panel);
        return W && !W->isHidden();
    }
    bool OsaShown() {
        // A missing button counts as not shown. Otherwise the parent widget holding the button
        // decides.
        auto* B = Window->ReadingsPanel()->findChild<QPushButton*>("BtnFeature_OBDConfig_1_EE_isAdaptationEnabled");
        return B && !B->parentWidget()->isHidden();
    }
    bool TabShown() { return Window->PgCMain()->isTabVisible(Window->PgCMain()->indexOf(Window->SubTabs("OBD"))); }

    std::unique_ptr<TController> Controller;
    std::unique_ptr<TFormMainRuvazoRaziz> Window;
    std::unique_ptr<TFakePage> Readings;
    std::unique_ptr<TTab<TPageOBDLiveData>> LiveData;
};

TEST_F(ObdTabTest, TheOBDTabAndItsPanelsFollowTheView) {
    QAction* LiveDataAction = Controller->Action("ActOBDLiveData");
    // The Pro G view carries the OBD tab, its action and five OBD panels. The standard view below
    // removes them.
    Controller->SetWindowView(wvDevicePro_G);
    ASSERT_TRUE(TabShown());
    EXPECT_TRUE(LiveDataAction->isVisible());
    for (const char* Panel : {"PanelMainOBDSTFT", "PanelMainOBDLambda", "PanelMainOBDUEGO", "PanelMainOBDRpm",
                              "PanelMainOBDMap"})
        EXPECT_TRUE(Shown(Panel)) << Panel;
    EXPECT_TRUE(OsaShown());
    EXPECT_EQ(Window->PgCMain()->tabText(Window->PgCMain()->indexOf(Window->SubTabs("OBD"))), "OBD");

    // Leaving the view of the OBD tab while it shows falls back to the readings.
    Window->ChangePage("PageOBDLiveData", nullptr, true);
    ASSERT_EQ(Window->PgCMain()->currentWidget(), Window->SubTabs("OBD"));
    // The switch happens while the OBD tab is current, which tests the fallback: the tab hides and
    // another page becomes current.
    Controller->SetWindowView(wvDeviceStandard);
    EXPECT_FALSE(TabShown());
    EXPECT_NE(Window->PgCMain()->currentWidget(), Window->SubTabs("OBD"));
    EXPECT_FALSE(LiveDataAction->isVisible());
    EXPECT_FALSE(Shown("PanelMainOBDRpm"));
    EXPECT_FALSE(OsaShown());
}

TEST_F(ObdTabTest, TheTabNamesTheAdapterThatCarriesTheFunction) {
    // The adapter path needs a device that is online and compatible, so the offline mode from
    // SetUp is undone first.
    Manager.SetOffLineMode(false);
    Manager.SetDeviceCompatible(true);
    ConnectGasEcu();
    Logic->ModuleAdapter().SetEnabled(true);
    Logic->ModuleAdapter().SetInternalModuleCompatible(true);
    // No window view is set in this test, so the tab shows because of the adapter alone.
    Window->UpdateGUIToHardware();
    EXPECT_EQ(Window->PgCMain()->tabText(Window->PgCMain()->indexOf(Window->SubTabs("OBD"))), "OBD  [Adapter]");
    // The adapter makes the tab whatever the view.
    EXPECT_TRUE(TabShown());
}

}  // namespace
}  // namespace kestro::test
