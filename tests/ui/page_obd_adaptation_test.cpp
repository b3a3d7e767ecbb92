// The OSA page offscreen, the devices' state set by hand: the bands, the tables behind "Show OSA
// tables", what the Gas ECU's release offers, the cell the engine works in; and the OSA commands'
// enabling, the reset's refusal and question, and the OBD bar's "Enable".

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/controller.h"
#include "app/obd_osa_commands.h"
#include "core/gasecu/model_tables.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "ui/ctl_buttons.h"
#include "ui/obd/page_obd_adaptation.h"
#include "ui/page_fixture.h"

namespace kestro::test {
namespace {

// Drives the OSA page through the page fixture; each helper writes a variable under
// TAtomicSectionGuard, and the page only shows the new value after Refresh or UpdateCyclicValues.
class PageOBDAdaptationTest : public TPageFixture<TPageOBDAdaptation> {
protected:
    // A Gas ECU of Release with the OBD function (below release C an adapter would carry it).
    void ConnectObd(char Release) {
        // The OBD module is enabled, hung under the Kestro module and marked compatible before
        // UpdateGUIToHardware, so the page rebuilds against the release just connected.
        ConnectGasEcu(Release, 3, 3);
        Logic->ReconfigureModules("Kestro", false);
        Logic->ModuleOBD().SetEnabled(true);
        Logic->ModuleOBD().SetParent(&Logic->ModuleKestro());
        Logic->ModuleOBD().SetInternalModuleCompatible(true);
        Page().UpdateGUIToHardware();
    }
    void SetObd(TVarName Name, double Value) {
        TAtomicSectionGuard Guard;
        // Writes the OBD module's own UI state, looked up by the name's Name field, rather than
        // the shared state that Var reads.
        Logic->ModuleOBD().UIState().Var(Name.Name).SetDoubleValue(Value);
    }
    void SetCell(int Bank, int Row, int Column, int Value) {
        TAtomicSectionGuard Guard;
        // Bank 1 selects the B1 table; any other bank number selects B2.
        Var(AdaptName(Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2, Row, Column)).SetIntValue(Value);
    }
    // Processing binding events with an empty argument is what carries the variables set above
    // into the bound widgets.
    void Refresh() { Logic->ProcessBindingEvents({}); }
    QString Cell(int Bank, int Row, int Column) { return Page().Grid(Bank)->item(Row, Column)->text(); }
};

// Each band is base minus range to base plus range: STFT -2 ± 5 gives -7 to 3, LTFT B1 3 ± 2 gives
// 1 to 5, LTFT B2 -4 ± 2 gives -6 to -2.
TEST_F(PageOBDAdaptationTest, TheBandsFollowBasesAndRanges) {
    Page();
    SetObd(kv::OBDAdaptStFtBase_EE, -2);
    SetObd(kv::OBDAdaptStFtRange_EE, 5);
    SetObd(kv::OBDAdaptLtFtBaseB1_EE, 3);
    SetObd(kv::OBDAdaptLtFtBaseB2_EE, -4);
    SetObd(kv::OBDAdaptLtFtRange_EE, 2);
    Refresh();
    EXPECT_EQ(Page().Band(0)->text(), "STFT [%]:   -7   -:-   3");
    EXPECT_EQ(Page().Band(1)->text(), "LTFT B1 [%]:   1   -:-   5");
    EXPECT_EQ(Page().Band(2)->text(), "LTFT B2 [%]:   -6   -:-   -2");
    // An edit of a range shows at once.
    auto* Range = Find<QSpinBox>("EdOBDAdaptLtFtRange_EE");
    // After the range becomes 10, LTFT B1 is 3 ± 10, so -7 to 13.
    Range->setValue(10);
    Refresh();
    EXPECT_EQ(Page().Band(1)->text(), "LTFT B1 [%]:   -7   -:-   13");
    EXPECT_EQ(Range->maximum(), 10);
}

TEST_F(PageOBDAdaptationTest, TheTablesShowOnlyWhileTicked) {
    ConnectObd('I');
    EXPECT_TRUE(Page().TablesPanel()->isHidden());
    EXPECT_FALSE(Page().ShowTables()->isChecked());
    Page().ShowTables()->click();
    EXPECT_FALSE(Page().TablesPanel()->isHidden());
    Page().ShowTables()->click();
    EXPECT_TRUE(Page().TablesPanel()->isHidden());
}

// Release B greys the settings, shows the warning and leaves the grids disabled and showing 0
// instead of the -5 written; C and F enable the settings only; G also enables the grids and shows
// -5.
TEST_F(PageOBDAdaptationTest, TheReleaseDecidesWhatIsOffered) {
    struct TCase {
        char Release;
        bool Settings, Warning, Grids;
        const char* Cell;
    };
    const TCase Cases[] = {{'B', false, true, false, "0"},
                           {'C', true, false, false, "0"},
                           {'F', true, false, false, "0"},
                           {'G', true, false, true, "-5"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Release);
        ConnectObd(C.Release);
        SetCell(1, 2, 3, -5);
        SetCell(2, 2, 3, -5);
        Page().UpdateCyclicValues();
        EXPECT_EQ(Page().SettingsGroup()->isEnabled(), C.Settings);
        EXPECT_EQ(!Page().WarningPanel()->isHidden(), C.Warning);
        for (int Bank : {1, 2}) {
            EXPECT_EQ(Page().Grid(Bank)->isEnabled(), C.Grids);
            EXPECT_EQ(Cell(Bank, 2, 3), C.Cell);
        }
    }
    ConnectObd('B');
    EXPECT_EQ(Page().WarningText()->text(), "[ OSA adaptation ]\n\nAvailable from version: 4.0C");
    // Off-line editing offers everything.
    Logic->ModuleOBD().SetInternalModuleCompatible(false);
    Page().UpdateGUIToHardware();
    Page().UpdateCyclicValues();
    EXPECT_TRUE(Page().SettingsGroup()->isEnabled());
    EXPECT_TRUE(Page().WarningPanel()->isHidden());
    EXPECT_TRUE(Page().Grid(1)->isEnabled());
    EXPECT_EQ(Cell(1, 2, 3), "-5");
}

// RPM 2001 with Tb 6 lands in row 2 (header 10) and column 1 (header 3000) of both banks; dropping
// to 2000 moves the current column to 0, so 2000 and 2001 fall on opposite sides of a column edge.
TEST_F(PageOBDAdaptationTest, TheCurrentCellFollowsRpmAndTb) {
    ConnectObd('I');
    SetUi("RealRPM", 2001);
    SetUi("RealAvgTb", 6);
    Page().UpdateCyclicValues();
    const QColor Active = Page().palette().color(QPalette::Highlight);
    for (int Bank : {1, 2}) {
        QTableWidget* G = Page().Grid(Bank);
        EXPECT_EQ(G->currentRow(), 2);
        EXPECT_EQ(G->currentColumn(), 1);
        EXPECT_EQ(G->verticalHeaderItem(2)->text(), "10");
        EXPECT_EQ(G->horizontalHeaderItem(1)->text(), "3000");
        EXPECT_EQ(G->item(2, 1)->background().color(), Active);
    }
    // The engine moves on: the old cell is plain again.
    SetUi("RealRPM", 2000);
    Page().UpdateCyclicValues();
    EXPECT_EQ(Page().Grid(1)->currentColumn(), 0);
    EXPECT_NE(Page().Grid(1)->item(2, 1)->background().color(), Active);
}

// A stored type of 3 matches no list item, so the combo shows index -1; the list's index 0 writes
// 1 and RPM index 15 writes 2500.
TEST_F(PageOBDAdaptationTest, TheListsWriteTheirValues) {
    Page();
    SetObd(kv::OBDAdaptType, 3);
    SetObd(kv::OBDAdaptMinRPM_EE, 1500);
    Refresh();
    auto* Type = Find<QComboBox>("CbOBDAdaptType");
    auto* Rpm = Find<QComboBox>("CbOBDAdaptMinRPM_EE");
    EXPECT_EQ(Type->currentIndex(), -1);
    EXPECT_EQ(Rpm->currentText(), "1500");
    Type->setCurrentIndex(0);
    // activated is emitted by hand because setCurrentIndex alone does not emit it, and the write
    // to the variable is expected to follow activated.
    emit Type->activated(0);
    Rpm->setCurrentIndex(15);
    emit Rpm->activated(15);
    EXPECT_EQ(UiInt(std::string(kv::OBDAdaptType.Name)), 1);
    EXPECT_EQ(UiInt(std::string(kv::OBDAdaptMinRPM_EE.Name)), 2500);
}

// The banks button stays disabled yet carries a tooltip, which the test requires to be non-empty.
TEST_F(PageOBDAdaptationTest, TheDiagnosticPanelStaysHidden) {
    Page();
    EXPECT_TRUE(Page().DiagnosticPanel()->isHidden());
    EXPECT_FALSE(Page().BtnBanks()->isEnabled());
    EXPECT_FALSE(Page().BtnBanks()->toolTip().isEmpty());
}

// The commands, with a controller.
class OsaCommandsTest : public PageOBDAdaptationTest {
protected:
    // Built once per test on first use, with the OSA page enabled, so every call in a test sees
    // the same actions.
    TController& Controller() {
        if (!FController) {
            FController = std::make_unique<TController>(*Logic);
            FController->EnablePage("PageOBDAdaptation");
        }
        return *FController;
    }
    void TearDown() override {
        // The bar is built from the controller and the page, so it is released before them, and
        // both before the base fixture tears down.
        FBar.reset();
        FPage.reset();
        FController.reset();
        PageOBDAdaptationTest::TearDown();
    }
    std::unique_ptr<TController> FController;
    std::unique_ptr<TCtlButtonsOBD> FBar;
};

TEST_F(OsaCommandsTest, EnableAndResetFollowTheFunctionAndTheRelease) {
    Controller().SetWindowView(wvDevicePro_G);
    struct TCase {
        char Release;
        bool Enabled;
    };
    for (const TCase& C : {TCase{'B', false}, TCase{'C', true}, TCase{'I', true}}) {
        ConnectObd(C.Release);
        Controller().OBDOsa().UpdateOsaActions();
        EXPECT_EQ(Controller().Action("ActOBDAdaptEnable")->isEnabled(), C.Enabled) << C.Release;
        EXPECT_EQ(Controller().Action("ActOBDAdaptReset")->isEnabled(), C.Enabled) << C.Release;
    }
    // The standard view without an adapter has no OBD function.
    Controller().SetWindowView(wvDeviceStandard);
    Controller().OBDOsa().UpdateOsaActions();
    EXPECT_FALSE(Controller().Action("ActOBDAdaptReset")->isEnabled());
    // Off-line: always.
    Manager.SetOffLineMode(true);
    Controller().OBDOsa().UpdateOsaActions();
    EXPECT_TRUE(Controller().Action("ActOBDAdaptReset")->isEnabled());
}

TEST_F(OsaCommandsTest, TheResetIsRefusedBelowReleaseCAndAsksOtherwise) {
    ConnectObd('B');
    // Below release C the reset only beeps once and asks nothing.
    Controller().OBDOsa().ActOBDAdaptResetExecute();
    EXPECT_EQ(Dialogs.Beeps, 1);
    EXPECT_TRUE(Dialogs.Texts.empty());
    ConnectObd('C');
    // The queued No answers the question raised for release C, so the reset is asked about but not
    // carried out.
    Dialogs.Answers.push_back(mrNo);
    Controller().OBDOsa().ActOBDAdaptResetExecute();
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_NE(Dialogs.Texts[0].find("Reset OSA adaptation?"), std::string::npos) << Dialogs.Texts[0];
}

TEST_F(OsaCommandsTest, TheBarsEnableBoxIsTheSetting) {
    ConnectObd('I');
    FBar = std::make_unique<TCtlButtonsOBD>(Controller(), &Page());
    QCheckBox* Enable = FBar->CbAdaptEnable();
    EXPECT_EQ(Enable->text(), "Enable");
    EXPECT_FALSE(Enable->isChecked());
    // The bar's Enable box follows the adaptation setting once the binding events run, and the
    // page's own check box shows the same variable.
    SetObd(kv::OBDConfig_1_EE_isAdaptationEnabled, 1);
    Refresh();
    EXPECT_TRUE(Enable->isChecked());
    // The page's own box shows the same setting, and auto-connect is the adaptation's.
    EXPECT_TRUE(Find<QCheckBox>("ChOBDConfig_1_EE_isAdaptationEnabled")->isChecked());
    EXPECT_FALSE(FBar->CbAutoConnect()->isEnabled());
    EXPECT_EQ(FBar->CbAutoConnect()->toolTip(), "OSA Adaptation - enabled");
}

}  // namespace
}  // namespace kestro::test
