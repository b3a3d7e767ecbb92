// The live readings page and the workshop page: what the controller reports reaches their
// controls, the reads each asks the device thread for while shown, the workshop's edits and its
// settings actions, and both against the simulated controller.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../app/logic_fixture.h"
#include "core/common/pc_identifier.h"
#include "core/gasecu/readings_tables.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "support/page_shots.h"
#include "ui/diagnostics/page_workshop.h"
#include "ui/readings/page_readings.h"

namespace kestro::test {
namespace {

// Tests of the readings and workshop pages, built on a fixture that makes the logic in SetUp and
// creates each page on first use, bound to that logic. Helpers write device-side variables as if
// the controller had reported them, or UI-side variables as if edited, always under a
// TAtomicSectionGuard. Show then runs what the main window runs on its tick, and the tests find
// widgets by object name and compare their text, colour, range or enabled state. The simulator
// fixtures point the COM port at a simulator process and stop the timer thread in TearDown.
class PagesFixture : public LogicFixture {
protected:
    void SetUp() override { MakeLogic(); }

    // Var reads the UI-side state and DevVar the manager's device-side state; tests write the
    // device side and check what the page shows.
    TVariable& Var(const std::string& Name) { return Logic->UIState().RequireVariable(Name); }
    TVariable& DevVar(const std::string& Name) { return Manager.InternalDevState().RequireVariable(Name); }
    // Each write takes the same atomic section guard that Formatted takes for its read.
    void SetDev(const std::string& Name, double Value) {
        TAtomicSectionGuard Guard;
        DevVar(Name).SetDoubleValue(Value);
    }
    void SetUi(const std::string& Name, double Value) {
        TAtomicSectionGuard Guard;
        Var(Name).SetDoubleValue(Value);
    }
    std::string Formatted(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return Var(Name).Formatted();
    }

    // The page is made once and registered through CreateBasePage, so later calls in the same test
    // return that same page.
    TPageReadings2& Readings() {
        if (!FReadings) {
            FReadings = std::make_unique<TPageReadings2>(*Logic);
            Logic->CreateBasePage(FReadings.get());
        }
        return *FReadings;
    }
    TPageWorkshop& Workshop() {
        if (!FWorkshop) {
            FWorkshop = std::make_unique<TPageWorkshop>(*Logic);
            Logic->CreateBasePage(FWorkshop.get());
        }
        return *FWorkshop;
    }
    // On a missing object this records a failure naming it but still returns nullptr and lets the
    // test go on, so a caller that dereferences the result checks it with ASSERT_NE first.
    template <class W>
    W* Find(QWidget& Page, const char* Name) {
        auto* Found = Page.findChild<W*>(Name);
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }
    // What the main window does on its tick while the page is shown.
    template <class P>
    void Show(P& Page) {
        // UpdateUI(true) runs before UpdateCyclicValues, in the same order as the tick.
        Page.UpdateUI(true);
        Page.UpdateCyclicValues();
    }
    static void Shot(QWidget& Page, const char* File) { test::SavePageShots(Page, File); }

    // Freed before the logic they are bound through.
    std::unique_ptr<TPageReadings2> FReadings;
    std::unique_ptr<TPageWorkshop> FWorkshop;
};

// ---- Readings ----

using ReadingsPageTest = PagesFixture;

TEST_F(ReadingsPageTest, ControllerReadingsReachTheirControls) {
    ConnectGasEcu();
    TPageReadings2& P = Readings();
    const struct {
        const char* Variable;
        double Value;
        const char* Shown;
    } Cases[] = {
        {"RealRPM", 2350, "2350"},
        {"RealTimePetrol_3", 4.5, "4.50"},
        {"RealTimeLPG_3", 5.25, "5.25"},
        {"RealAvgTb", 4.4, "4.40"},
        {"RealPsys", 1.25, "1.25"},
        {"RealPcol", 0.45, "0.45"},
        {"RealTred", 55.3, "55.3"},
        {"RealTgas", -0.2, "-0.2"},
        {"RealSupplyVoltage", 13.8, "13.8"},
        {"RealEngineLoad", 37, "37"},
        {"RealActualTgasCorrVal", -7, "-7"},
    };
    // Every value is written before the single Show, so one tick must carry all of them to their
    // labels.
    for (const auto& C : Cases) SetDev(C.Variable, C.Value);
    // Clearing Modified here lets the check after Show prove that displaying readings marks no
    // setting as changed.
    Logic->UIState().SetModified(false);
    Show(P);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Variable);
        // Each label is named "Lbl" plus its variable, for example LblRealRPM, and must match both
        // the variable's own formatting and the expected text.
        QLabel* L = Find<QLabel>(P, (std::string("Lbl") + C.Variable).c_str());
        ASSERT_NE(L, nullptr);
        EXPECT_EQ(L->text().toStdString(), Formatted(C.Variable));
        EXPECT_EQ(L->text().toStdString(), C.Shown);
    }
    EXPECT_EQ(Find<QProgressBar>(P, "PbRealRPM")->value(), 2350);
    // Injection bars are scaled: 4.5 ms shows as 450 and 5.25 ms as 525.
    EXPECT_EQ(Find<QProgressBar>(P, "PbRealTimePetrol_3")->value(), 450);
    EXPECT_EQ(Find<QProgressBar>(P, "PbRealTimeLPG_3")->value(), 525);
    EXPECT_EQ(Find<QLabel>(P, "LblDescRealTimeLPG_3")->text(), "Tg3");
    EXPECT_EQ(Find<QLabel>(P, "LblDescRealPsys")->text(), "Psys");
    // Nothing the page shows is a setting.
    EXPECT_FALSE(Logic->UIState().Modified());
    // Asked with false, the readings page claims none of read, write or standard.
    for (TSettingsButton B : {sbRead, sbWrite, sbStandard}) EXPECT_FALSE(P.SettingsAction(B, false));

    // A time beyond the bar's scale fills it instead of wrapping.
    SetDev("RealTimePetrol_3", 40);
    Show(P);
    // 40 ms is past the scale, so the bar sits at its maximum, the product of the two page
    // constants.
    EXPECT_EQ(Find<QProgressBar>(P, "PbRealTimePetrol_3")->value(),
              TPageReadings2::InjectionBarMaxMs * TPageReadings2::InjectionBarSteps);
    Shot(P, "page_readings.png");
}

TEST_F(ReadingsPageTest, ValuesTakeTheColoursOfTheirRules) {
    ConnectGasEcu();
    TPageReadings2& P = Readings();
    QLabel* Rpm = Find<QLabel>(P, "LblRealRPM");
    QLabel* Tgas = Find<QLabel>(P, "LblRealTgas");
    // An engine speed of 0 and a gas temperature of 95 both turn red; 820 and 30 do not.
    SetDev("RealRPM", 0);
    SetDev("RealTgas", 95);
    Show(P);
    EXPECT_EQ(Rpm->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(Tgas->palette().color(QPalette::WindowText), QColor(Qt::red));
    SetDev("RealRPM", 820);
    SetDev("RealTgas", 30);
    Show(P);
    EXPECT_NE(Rpm->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_NE(Tgas->palette().color(QPalette::WindowText), QColor(Qt::red));

    // The panel's level LEDs: 0x06 lights the two lowest.
    SetDev("RealPanelOutputs", 0x06);
    Show(P);
    auto Lit = [&](const char* Name) { return Find<QWidget>(P, Name)->palette().color(QPalette::Window); };
    EXPECT_EQ(Lit("LedRealPanelLedLevel0"), Lit("LedRealPanelLedLevel1"));
    EXPECT_NE(Lit("LedRealPanelLedLevel1"), Lit("LedRealPanelLedLevel2"));
    EXPECT_EQ(Lit("LedRealPanelLedLevel2"), Lit("LedRealPanelLedLevel3"));
}

TEST_F(ReadingsPageTest, SystemStateSaysWhatTheControllerDoes) {
    TPageReadings2& P = Readings();
    const struct {
        bool Compatible;
        int State;
        int Flags3;  // 16: malfunction
        int ModelBits;  // 2: automatic verification on
        int IdleReady;
        int Panel;
        const char* Expected;
        const char* Shown;
    } Cases[] = {
        {false, 5, 0, 0, 0, 0, "OFF", "OFF"},
        {true, 0, 0, 0, 0, 0, "OFF", "OFF"},
        {true, 1, 0, 0, 0, 0, "IGNITION", "IGNITION"},
        {true, 2, 0, 0, 0, 0, "MALFUNCTION", "MALFUNCTION"},
        {true, 3, 0, 0, 0, 0, "PETROL", "PETROL"},
        {true, 3, 0, 2, 1, 0x02, "GAS", "GAS"},
        {true, 3, 0, 2, 1, 0x01, "PETROL", "PETROL"},
        {true, 3, 0, 2, 0, 0x02, "PETROL", "PETROL"},
        {true, 3, 16, 2, 1, 0x02, "MALFUNCTION", "MALFUNCTION"},
        {true, 4, 0, 0, 0, 0, "WAIT", "WAIT"},
        {true, 5, 0, 0, 0, 0, "GAS", "GAS"},
        {true, 5, 16, 0, 0, 0, "MALFUNCTION", "MALFUNCTION"},
        {true, 7, 0, 0, 0, 0, "UNKNOWN", "UNKNOWN : 7"},
    };
    // Every case sets all inputs afresh, so no value is left over from the case before.
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << "state " << C.State << " compatible " << C.Compatible);
        // Compatibility is set on both the manager and the module; when incompatible, state 5,
        // which otherwise shows GAS, shows OFF.
        Manager.SetDeviceCompatible(C.Compatible);
        Logic->ModuleKestro().SetInternalModuleCompatible(C.Compatible);
        SetDev("RealSystemState", C.State);
        SetDev("RealSystemStateFlags3", C.Flags3);
        SetDev("RealPanelOutputs", C.Panel);
        // In state 3, GAS needs model bit 2, IdlePointIsReady set and panel output 0x02; panel
        // 0x01 or an unready idle point gives PETROL, and flag 16 in Flags3 gives MALFUNCTION over
        // everything.
        SetUi("ModelBitOptions", C.ModelBits);
        SetUi("IdlePointIsReady", C.IdleReady);
        Show(P);
        EXPECT_STREQ(P.SystemStateText(), C.Expected);
        // For a state outside the table, the text is UNKNOWN while the label adds the number, as
        // in "UNKNOWN : 7".
        EXPECT_EQ(P.SystemStateLabel()->text().toStdString(), C.Shown);
    }
}

TEST_F(ReadingsPageTest, RowsFollowTheCylinderCount) {
    TPageReadings2& P = Readings();
    // A cylinder count of 0 shows eight rows, the same as a count of 8.
    for (const auto& [Count, Visible] : {std::pair{4, 4}, {6, 6}, {8, 8}, {0, 8}}) {
        SCOPED_TRACE(Count);
        SetUi("ConfigCylindersCount", Count);
        // UpdateCyclicValues alone is enough to show or hide rows.
        P.UpdateCyclicValues();
        EXPECT_EQ(P.VisibleCylinders(), Visible);
        for (int C = 1; C <= KestroMaxCylinders; ++C) {
            EXPECT_EQ(Find<QProgressBar>(P, ("Pb" + RealTimePetrolName(C)).c_str())->isHidden(), C > Visible) << C;
            EXPECT_EQ(Find<QLabel>(P, ("Lbl" + RealTimeLPGName(C)).c_str())->isHidden(), C > Visible) << C;
        }
    }
}

TEST_F(ReadingsPageTest, ShownPagesChooseWhatTheDeviceThreadReads) {
    Readings();
    Workshop();
    // Emptying the options first means each Has below reflects only what ChangePage set.
    Manager.SetThreadOptions({});
    Logic->ChangePage("PageReadings", 0, nullptr);
    EXPECT_TRUE(Manager.ThreadOptions().Has(optRealVariables));
    EXPECT_FALSE(Manager.ThreadOptions().Has(optGetChangesList));
    // The workshop page adds optGetChangesList while keeping optRealVariables; going back to
    // readings drops it again.
    Logic->ChangePage("PageWorkshop", 1, nullptr);
    EXPECT_TRUE(Manager.ThreadOptions().Has(optGetChangesList));
    EXPECT_TRUE(Manager.ThreadOptions().Has(optRealVariables));
    Logic->ChangePage("PageReadings", 0, nullptr);
    EXPECT_FALSE(Manager.ThreadOptions().Has(optGetChangesList));
    // The readings column needs them whichever page is shown.
    EXPECT_TRUE(Manager.ThreadOptions().Has(optRealVariables));
}

// ---- Workshop ----

using WorkshopPageTest = PagesFixture;

TEST_F(WorkshopPageTest, IdentityCountersAndHistoryShow) {
    ConnectGasEcu();
    TPageWorkshop& P = Workshop();
    TDeviceInfo& I = Logic->ModuleKestro().DeviceInfo();
    const std::uint32_t ThisPC = GetSystemVolumeSerialNumber();
    // XOR with a nonzero mask always gives an identifier different from this PC's.
    const std::uint32_t OtherPC = ThisPC ^ 0x00FF00FF;
    {
        TAtomicSectionGuard Guard;
        I.TesterSerialNumber().SetIntValue(1234567);
        I.TesterProductName().SetIntValue(1);
        I.TesterProductionMonth().SetIntValue(3);
        I.TesterProductionYear().SetIntValue(15);
        I.TesterProductionDay().SetIntValue(9);
        I.AppReleaseVersion().SetIntValue('B');
    }
    // 90061 s is 1 day, 1 h, 1 min and 1 s, shown as "1:01:01:01"; with 59 s on petrol the total
    // of 90120 s shows as "1:01:02:00".
    SetDev("RealWorkTimeOnGas", 90061);
    SetDev("RealWorkTimeOnPetrol", 59);
    SetDev("RealNumOfResets", 3);
    // With index 1 as the last modification, entry 1 fills row 0 and entry 0 fills row 1, and row
    // 2 stays empty.
    SetDev("LastModificationIdx", 1);
    SetDev(LastChangesPCcomputerCodeName(1), static_cast<std::int32_t>(ThisPC));
    SetDev(LastChangesPCtimeAndDateName(1), 0x7E532146);
    SetDev(LastChangesPCcomputerCodeName(0), static_cast<std::int32_t>(OtherPC));
    SetDev(LastChangesPCtimeAndDateName(0), 0x5A3C1E07);
    Logic->UIState().SetModified(false);
    Show(P);

    // From serial 1234567, product 1, month 3 and year 15 the label reads "34567-01-0315"; day 9
    // gives "09/03/15".
    EXPECT_EQ(Find<QLabel>(P, "LblKestroTesterSerialNumber")->text(), "34567-01-0315");
    EXPECT_EQ(Find<QLabel>(P, "LblKestroTesterProductionDay")->text(), "09/03/15");
    EXPECT_EQ(Find<QLabel>(P, "LblRealWorkTimeOnGas")->text(), "1:01:01:01");
    EXPECT_EQ(Find<QLabel>(P, "LblLocalTotalWorkTime")->text(), "1:01:02:00");
    EXPECT_EQ(Find<QLabel>(P, "LblRealNumOfResets")->text(), "3");
    EXPECT_EQ(Find<QLabel>(P, "LblThisPC")->text().toStdString(), PcIdentifierAsString(ThisPC));

    // Newest first; the entry from this PC stands out; an unused entry stays blank.
    auto* G = Find<QTableWidget>(P, "GrdChanges");
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->item(0, 1)->text().toStdString(), PcIdentifierAsString(ThisPC));
    // Only the row whose computer code matches this PC is drawn red.
    EXPECT_EQ(G->item(0, 1)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(G->item(1, 1)->text().toStdString(), PcIdentifierAsString(OtherPC));
    EXPECT_NE(G->item(1, 1)->foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(G->item(0, 0)->text().isEmpty());
    EXPECT_TRUE(G->item(2, 0)->text().isEmpty());
    EXPECT_FALSE(Logic->UIState().Modified());
    Shot(P, "page_workshop.png");
}

TEST_F(WorkshopPageTest, EditsChangeTheSettingsAndStandardResetsThem) {
    TPageWorkshop& P = Workshop();
    Logic->ChangePage("PageWorkshop", 0, nullptr);
    // The change index is set on the device side; it must survive the Standard reset further down.
    SetDev("LastModificationIdx", 2);
    Show(P);
    ASSERT_FALSE(Logic->UIState().Modified());

    auto* Distance = Find<QComboBox>(P, "CbNextInspectionDistance");
    ASSERT_EQ(Distance->count(), int(TPageWorkshop::InspectionDistances().size()));
    EXPECT_EQ(Distance->currentIndex(), 1);  // the default, 1000 km
    Distance->setCurrentIndex(3);
    // setCurrentIndex does not emit activated in Qt, so the signal is emitted by hand to act as a
    // user's choice; index 3 stores 5000 km and marks the settings modified.
    emit Distance->activated(3);
    EXPECT_EQ(Var("NextInspectionDistance").IntValue(), 5000);
    EXPECT_TRUE(Logic->UIState().Modified());

    Distance->setCurrentIndex(0);
    // The first entry stores no distance: the variable's raw bytes are all 0xFF.
    emit Distance->activated(0);
    {
        TAtomicSectionGuard Guard;
        EXPECT_TRUE(Var("NextInspectionDistance").RawDataContainsOnly(0xFF));
    }
    // A spin box's setValue emits its change signal, so the variable follows without an explicit
    // emit.
    Find<QSpinBox>(P, "EdInspectionTimeDistRatio")->setValue(70);
    EXPECT_EQ(Var("InspectionTimeDistRatio").IntValue(), 70);
    // The click turns the unchecked box on, storing 1.
    Find<QCheckBox>(P, "ChBlockWorkOnGasAfterInspection")->click();
    EXPECT_EQ(Var("BlockWorkOnGasAfterInspection").IntValue(), 1);

    // A distance the list does not offer selects nothing rather than a wrong entry.
    SetUi("NextInspectionDistance", 3000);
    P.UpdateCyclicValues();
    EXPECT_EQ(Distance->currentIndex(), -1);

    // Asked with false, the workshop page answers true for read, write and standard.
    for (TSettingsButton B : {sbRead, sbWrite, sbStandard}) EXPECT_TRUE(P.SettingsAction(B, false));
    // With true the standard action runs: 1000 km, ratio 50, no blocking, and the combo back on
    // index 1.
    ASSERT_TRUE(P.SettingsAction(sbStandard, true));
    P.UpdateCyclicValues();
    EXPECT_EQ(Var("NextInspectionDistance").IntValue(), 1000);
    EXPECT_EQ(Var("InspectionTimeDistRatio").IntValue(), 50);
    EXPECT_EQ(Var("BlockWorkOnGasAfterInspection").IntValue(), 0);
    EXPECT_EQ(Distance->currentIndex(), 1);
    // The controller's record is no setting: it stays.
    EXPECT_EQ(Var("LastModificationIdx").IntValue(), 2);
}

TEST_F(WorkshopPageTest, WithoutAControllerEverythingEditsAndSetRefuses) {
    TPageWorkshop& P = Workshop();
    auto* Block = Find<QCheckBox>(P, "ChBlockWorkOnGasAfterInspection");
    auto* Distance = Find<QComboBox>(P, "CbNextInspectionDistance");
    // Without a controller everything can be edited.
    P.UpdateGUIToHardware();
    EXPECT_TRUE(Block->isEnabled());
    EXPECT_TRUE(Distance->isEnabled());
    // The set command refuses without one.
    EXPECT_FALSE(P.SetInspection());
    // The refusal shows no message box.
    EXPECT_TRUE(Dialogs.Texts.empty());
}

// ---- Against the simulated controller ----

class PagesSimTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        // Only the device path is set here; the connection opens when a test calls ChangePort.
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    // TearDown runs before any member is destroyed, so the timer thread is stopped and joined
    // while the simulator process still exists.
    void TearDown() override {
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
    }
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(PagesSimTest, EngineSpeedFromTheControllerShowsOnTheReadingsPage) {
    TPageReadings2& P = Readings();
    // Reconnecting on the current port number reaches the simulator, as the compatibility ASSERT
    // that follows confirms.
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    Manager.SetThreadOptions({});
    Logic->ChangePage("PageReadings", 0, nullptr);
    QLabel* Rpm = Find<QLabel>(P, "LblRealRPM");
    // With no main window here, the wait's predicate runs UpdateCyclicValues itself on each poll.
    Manager.TimerThread().SetEnabled(true);
    // An idling engine: about 800 r/min, as the GUI's tick shows it.
    EXPECT_TRUE(WaitFor([&] {
        P.UpdateCyclicValues();
        return Rpm->text().toInt() > 500;
    }));
    // The thread is stopped and joined so the value stays still while the label is compared with
    // the variable.
    Manager.TimerThread().SetEnabled(false);
    Manager.TimerThread().WaitFor();
    P.UpdateCyclicValues();
    EXPECT_EQ(Rpm->text().toStdString(), Formatted("RealRPM"));
    EXPECT_NE(P.SystemStateText(), std::string("OFF"));
    EXPECT_EQ(Find<QProgressBar>(P, "PbRealRPM")->value(), Var("RealRPM").IntValue());
    Shot(P, "page_readings_sim.png");
}

TEST_F(PagesSimTest, InspectionEditIsWrittenAndReadBack) {
    TPageWorkshop& P = Workshop();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    Logic->ChangePage("PageWorkshop", 0, nullptr);
    // Reading first loads the controller's settings into the UI state, so the edit below starts
    // from them.
    ASSERT_TRUE(P.SettingsAction(sbRead, true));
    // The controller learns who changes it from the readings requests.
    ASSERT_TRUE(Logic->ModuleKestro().GetReadings());
    P.UpdateCyclicValues();
    auto* Distance = Find<QComboBox>(P, "CbNextInspectionDistance");
    // The edit always differs from what was read: a controller holding 7000 km gets index 5, any
    // other value gets index 4.
    const int Edited = Var("NextInspectionDistance").IntValue() == 7000 ? 4 : 5;  // 7000 or 10000 km
    Distance->setCurrentIndex(Edited);
    emit Distance->activated(Edited);
    Find<QSpinBox>(P, "EdInspectionTimeDistRatio")->setValue(64);
    ASSERT_TRUE(Logic->UIState().Modified());
    ASSERT_TRUE(Logic->PerformSettingsAction(sbWrite));

    // What the controller now holds comes back with its change history.
    const int Km = TPageWorkshop::InspectionDistances()[static_cast<std::size_t>(Edited)];
    EXPECT_EQ(DevVar("NextInspectionDistance").IntValue(), Km);
    EXPECT_EQ(DevVar("InspectionTimeDistRatio").IntValue(), 64);
    // Overwriting the UI value before the read means the restored combo index can only have come
    // from the controller.
    SetUi("NextInspectionDistance", 1000);
    ASSERT_TRUE(Logic->PerformSettingsAction(sbRead));
    P.UpdateCyclicValues();
    EXPECT_EQ(Distance->currentIndex(), Edited);
    // The write was recorded as a change from this PC.
    auto* G = Find<QTableWidget>(P, "GrdChanges");
    // After the write, the newest history row carries this PC's identifier.
    EXPECT_EQ(G->item(0, 1)->text().toStdString(), GetSystemVolumeSerialNumberStr());
    Shot(P, "page_workshop_sim.png");
}

// A controller of release B: the reminder is there, what came later is greyed out.
class PagesOldReleaseSimTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    TSimProcess Sim{{"--persona", "gasecu", "--release", "B"}};
};

TEST_F(PagesOldReleaseSimTest, ControlsTheReleaseLacksAreDisabled) {
    TPageReadings2& R = Readings();
    TPageWorkshop& W = Workshop();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    // In release B, the inspection distance and its set button stay enabled, the blocking checkbox
    // and the Tred correction panel are disabled, and the fifth level LED is hidden.
    ASSERT_EQ(Logic->ModuleKestro().Release(), "B");
    R.UpdateGUIToHardware();
    W.UpdateGUIToHardware();
    EXPECT_TRUE(Find<QComboBox>(W, "CbNextInspectionDistance")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(W, "BtnSetInspection")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(W, "ChBlockWorkOnGasAfterInspection")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(R, "PnlRealActualPsysCorrVal")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(R, "PnlRealActualTredCorrVal")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(R, "LedRealPanelLedLevel4")->isHidden());

    // Off-line every control can be edited again.
    Manager.SetOffLineMode(true);
    W.UpdateGUIToHardware();
    R.UpdateGUIToHardware();
    EXPECT_TRUE(Find<QCheckBox>(W, "ChBlockWorkOnGasAfterInspection")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(R, "PnlRealActualTredCorrVal")->isEnabled());
}

}  // namespace
}  // namespace kestro::test
