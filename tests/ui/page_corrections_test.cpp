// The corrections page: typed corrections and presets of the temperature tables, selection edits
// of the corrections map on either bank, the map's type, the standard values, the sheets the
// readings column opens, and an edit that reaches the simulated controller and comes back.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../app/logic_fixture.h"
#include "core/common/format.h"
#include "core/gasecu/model_tables.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "page_fixture.h"
#include "ui/calibration/page_corrections.h"

namespace kestro::test {
namespace {

class CorrectionsPageTest : public TPageFixture<TPageCorrections> {
protected:
    // Reads the manager's internal device state, as opposed to the UI state that UiInt reads.
    TVariable& DevVar(const std::string& Name) { return Manager.InternalDevState().RequireVariable(Name); }
    static std::string Cell(int Bank, int X, int Y) {
        return MapCorrsValueName(Bank, X, Y);
    }
    // Builds a name like CorrTgas_4_Value.
    static std::string Corr(const char* Table, int Point, const char* Field) {
        return Format("Corr%s_%d_%s", {Table, Point, Field});
    }

    QTableWidget* Map() { return Find<QTableWidget>("GrdMapCorrs"); }
    // The old selection is cleared, so each edit sees only the new rectangle. The arguments are
    // passed as top row, left column, bottom row and right column, so X is the row of the grid.
    void Select(int X1, int Y1, int X2, int Y2) {
        Map()->clearSelection();
        Map()->setRangeSelected(QTableWidgetSelectionRange(X1, Y1, X2, Y2), true);
    }
    void Press(QWidget* W, int Key, Qt::KeyboardModifiers Modifiers) {
        // sendEvent delivers the key at once, so the edit is done when Press returns.
        QKeyEvent Event(QEvent::KeyPress, Key, Modifiers);
        QCoreApplication::sendEvent(W, &Event);
    }
    // Renders each sheet of the page (KESTRO_PAGE_SHOTS names a folder).
    static void Shot(QWidget& Page, const char* File) {
        auto* Tabs = Page.findChild<QTabWidget*>("PcCorrections");
        ASSERT_NE(Tabs, nullptr);
        // Each tab is made current before its pictures are saved, at two window sizes.
        for (int Sheet = 0; Sheet < Tabs->count(); ++Sheet) {
            Tabs->setCurrentIndex(Sheet);
            test::SavePageShots(Page, QString("%1_%2").arg(Sheet).arg(File), {QSize(800, 450), QSize(1100, 650)});
        }
    }
};

TEST_F(CorrectionsPageTest, WhileItShowsTheReadingsColumnStaysPolled) {
    // Whatever options were set before, letting the page set its thread options gives exactly the
    // live readings options.
    Manager.SetThreadOptions({optMapPetrol});
    Page().SetThreadOptions(true);
    EXPECT_EQ(Manager.ThreadOptions(), LiveReadingsOptions());
}

TEST_F(CorrectionsPageTest, TypedCorrectionsAreClampedAndNonsenseRefused) {
    ConnectGasEcu();
    TPageCorrections& P = Page();
    auto* Grid = Find<QTableWidget>("GrdCorrTgas");
    SetUi(Corr("Tgas", 4, "Value"), 3);
    Logic->UIState().SetModified(false);
    // Values beyond ±99 are held at the limit, and -4.6 is stored as -5. Text that is no number,
    // and empty text, leave the previous -5 in place.
    const struct {
        const char* Typed;
        int Stored;
    } Cases[] = {{"7", 7}, {"150", 99}, {"-120", -99}, {"-4.6", -5}, {"abc", -5}, {"", -5}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Typed);
        // Row 1, column 4 is the value of point 4; row 0 holds the ranges.
        Grid->item(1, 4)->setText(C.Typed);
        EXPECT_EQ(UiInt(Corr("Tgas", 4, "Value")), C.Stored);
        // The cell shows what is stored, not what was typed.
        EXPECT_EQ(Grid->item(1, 4)->text().toInt(), C.Stored);
    }
    EXPECT_TRUE(Logic->UIState().Modified());
    // The ranges are not typed over.
    EXPECT_FALSE(Grid->item(0, 4)->flags().testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(Grid->item(0, 19)->text(), ">");
    (void)P;
}

TEST_F(CorrectionsPageTest, PresetsSetRangesAndValues) {
    ConnectGasEcu();
    Page();
    SetUi(Corr("Tgas", 0, "Range"), 77);
    // The Tgas high preset writes its whole table, replacing the range of 77 set before with -30.
    Find<QPushButton>("BtnCorrTgasHigh")->click();
    EXPECT_EQ(UiInt(Corr("Tgas", 0, "Value")), -15);
    EXPECT_EQ(UiInt(Corr("Tgas", 1, "Value")), -16);
    EXPECT_EQ(UiInt(Corr("Tgas", 19, "Value")), 15);
    EXPECT_EQ(UiInt(Corr("Tgas", 0, "Range")), -30);
    EXPECT_EQ(Find<QTableWidget>("GrdCorrTgas")->item(1, 1)->text(), "-16");
    // The Tred low preset sets both values and ranges: value -6 at point 0, range 90 at point 18.
    Find<QPushButton>("BtnCorrTredLow")->click();
    EXPECT_EQ(UiInt(Corr("Tred", 0, "Value")), -6);
    EXPECT_EQ(UiInt(Corr("Tred", 18, "Range")), 90);
}

TEST_F(CorrectionsPageTest, SelectionEditsOnlyTheShownBank) {
    ConnectGasEcu();
    TPageCorrections& P = Page();
    // The limits are ±127, so 125 + 5 is held at 127, while -125 + 5 gives -120.
    SetUi(Cell(1, 0, 0), 125);
    SetUi(Cell(1, 0, 1), -125);
    Logic->UIState().SetModified(false);

    // +5 on a rectangle: inside changes and holds to the limits, outside stays.
    Select(0, 0, 2, 1);
    // Rows 0-2 and columns 0-1 of bank 1 change. Cells (3,1) and (0,2) lie outside and stay 0, and
    // bank 2 is not touched.
    Find<QPushButton>("BtnMapCorrsInc5")->click();
    EXPECT_EQ(UiInt(Cell(1, 0, 0)), 127);
    EXPECT_EQ(UiInt(Cell(1, 0, 1)), -120);
    EXPECT_EQ(UiInt(Cell(1, 2, 1)), 5);
    EXPECT_EQ(UiInt(Cell(1, 3, 1)), 0);
    EXPECT_EQ(UiInt(Cell(1, 0, 2)), 0);
    EXPECT_EQ(UiInt(Cell(2, 0, 0)), 0);
    EXPECT_TRUE(Logic->UIState().Modified());
    EXPECT_TRUE(P.BankChanged(1));
    EXPECT_FALSE(P.BankChanged(2));
    EXPECT_EQ(Map()->item(2, 1)->text(), "5");

    SetUi(Cell(1, 0, 1), -125);
    Select(0, 1, 0, 1);
    // -125 - 5 is held at -127.
    Find<QPushButton>("BtnMapCorrsDec5")->click();
    EXPECT_EQ(UiInt(Cell(1, 0, 1)), -127);

    // Ctrl+Down with smoothing reaches the four sides of the selection, not its corners.
    P.ShowBank(2);
    Find<QCheckBox>("ChMapCorrsSmoothing")->setChecked(true);
    Select(5, 5, 6, 6);
    // Ctrl+Down lowers the 2x2 block at rows and columns 5-6 by one. Smoothing also lowers the
    // neighbours in row or column 4 and 7 beside the block, but not the diagonal corners (4,4) and
    // (7,7).
    Press(Map(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(UiInt(Cell(2, 5, 5)), -1);
    EXPECT_EQ(UiInt(Cell(2, 6, 6)), -1);
    EXPECT_EQ(UiInt(Cell(2, 4, 5)), -1);
    EXPECT_EQ(UiInt(Cell(2, 7, 6)), -1);
    EXPECT_EQ(UiInt(Cell(2, 5, 4)), -1);
    EXPECT_EQ(UiInt(Cell(2, 6, 7)), -1);
    EXPECT_EQ(UiInt(Cell(2, 4, 4)), 0);
    EXPECT_EQ(UiInt(Cell(2, 7, 7)), 0);
    EXPECT_EQ(UiInt(Cell(1, 5, 5)), 0);
    EXPECT_TRUE(P.BankChanged(2));

    // Typed values, plain and relative; a text that is no number changes nothing.
    Map()->item(9, 9)->setText("200");
    // 200 is held at the limit of 127.
    EXPECT_EQ(UiInt(Cell(2, 9, 9)), 127);
    // In relative view each cell shows its stored value plus 127, so 127 shows as 254 and 0 as
    // 127. Typing 130 stores 3, and "x" keeps 3 and shows 130 again.
    Find<QCheckBox>("ChMapCorrsRelative")->setChecked(true);
    EXPECT_EQ(Map()->item(9, 9)->text(), "254");
    EXPECT_EQ(Map()->item(0, 0)->text(), "127");
    Map()->item(9, 9)->setText("130");
    EXPECT_EQ(UiInt(Cell(2, 9, 9)), 3);
    Map()->item(9, 9)->setText("x");
    EXPECT_EQ(UiInt(Cell(2, 9, 9)), 3);
    EXPECT_EQ(Map()->item(9, 9)->text(), "130");

    // Reset clears only the bank shown, bank 2, so bank 1's 127 stays.
    Find<QPushButton>("BtnMapCorrsReset")->click();
    EXPECT_EQ(UiInt(Cell(2, 9, 9)), 0);
    EXPECT_EQ(UiInt(Cell(1, 0, 0)), 127);
}

TEST_F(CorrectionsPageTest, TypeChoiceSetsRangesOfBothBanksOrIsRefused) {
    ConnectGasEcu();
    TPageCorrections& P = Page();
    auto* Type = Find<QComboBox>("CbMapCorrsType");
    const std::string TypeName = MapCorrsPrefix(1) + "MapCorrsType";
    const std::string Bank2Type = MapCorrsPrefix(2) + "MapCorrsType";
    P.UpdateCyclicValues();
    // Six types are offered; index 1 is type 2.
    ASSERT_EQ(Type->count(), 6);

    // Type 2 ("Petrol inj time - Vacuum"): columns of 0.1 bar steps on both banks.
    Type->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand, as a user's
    // pick would.
    emit Type->activated(1);
    EXPECT_EQ(UiInt(TypeName), 2);
    EXPECT_EQ(UiInt(Bank2Type), 2);
    // Type 2 sets RangeY_11 to 110 on both banks. The column header shows the formatted local
    // range.
    EXPECT_EQ(UiInt(MapCorrsPrefix(1) + "RangeY_11"), 110);
    EXPECT_EQ(UiInt(MapCorrsPrefix(2) + "RangeY_11"), 110);
    EXPECT_EQ(Map()->horizontalHeaderItem(11)->text().toStdString(),
              Var(MapCorrsPrefix(1) + "LocalRangeY_11").Formatted());

    // Type 5 needs release F: refused with the warning, the box shows the stored type again.
    Type->setCurrentIndex(4);
    // Index 4 is type 5, which the connected release refuses. Only one warning is shown, naming
    // 4.0F, and the box returns to index 1.
    emit Type->activated(4);
    EXPECT_EQ(UiInt(TypeName), 2);
    EXPECT_EQ(Type->currentIndex(), 1);
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_NE(Dialogs.Texts[0].find("4.0F"), std::string::npos);

    // Off-line every type may be prepared.
    Manager.SetOffLineMode(true);
    // Off line, ChooseType accepts type 5 and sets RangeX_0 of bank 1 to 5.
    EXPECT_TRUE(P.ChooseType(5));
    EXPECT_EQ(UiInt(TypeName), 5);
    EXPECT_EQ(UiInt(MapCorrsPrefix(1) + "RangeX_0"), 5);
}

TEST_F(CorrectionsPageTest, StandardResetsTheShownSections) {
    ConnectGasEcu();
    TPageCorrections& P = Page();
    SetUi(Corr("Tgas", 3, "Value"), 40);
    SetUi(Corr("Tred", 3, "Value"), 40);
    SetUi(Cell(2, 1, 1), 33);
    SetUi(MapCorrsPrefix(1) + "MapCorrsType", 3);
    SetUi(Corr("Psys", 3, "Value"), 40);  // not on this page
    ASSERT_TRUE(P.SettingsAction(sbStandard, true));
    // Standard resets the Tgas and Tred tables, the map cells, the type (to 1) and bank 2's
    // RangeY_11 (to 60). Psys keeps 40 because it lies outside this page's sections.
    EXPECT_EQ(UiInt(Corr("Tgas", 3, "Value")), -6);
    EXPECT_EQ(UiInt(Corr("Tgas", 0, "Range")), -30);
    EXPECT_EQ(UiInt(Corr("Tred", 3, "Value")), 0);
    EXPECT_EQ(UiInt(Corr("Tred", 18, "Range")), 90);
    EXPECT_EQ(UiInt(Cell(2, 1, 1)), 0);
    EXPECT_EQ(UiInt(MapCorrsPrefix(1) + "MapCorrsType"), 1);
    EXPECT_EQ(UiInt(MapCorrsPrefix(2) + "RangeY_11"), 60);
    EXPECT_EQ(UiInt(Corr("Psys", 3, "Value")), 40);
    // Both banks go to the controller with the next write.
    EXPECT_TRUE(P.BankChanged(1));
    EXPECT_TRUE(P.BankChanged(2));
    // The grid shows the standard value only after UpdateCyclicValues.
    P.UpdateCyclicValues();
    EXPECT_EQ(Find<QTableWidget>("GrdCorrTgas")->item(1, 3)->text(), "-6");
}

TEST_F(CorrectionsPageTest, SheetsOfTheReadingsColumnFeatureClicks) {
    TPageCorrections& P = Page();
    auto* Tabs = Find<QTabWidget>("PcCorrections");
    // SelectSheet switches the tab and returns true for Tred and Tgas.
    EXPECT_TRUE(P.SelectSheet(ctTred));
    EXPECT_EQ(Tabs->currentWidget()->objectName(), "TsCorrTred");
    EXPECT_TRUE(P.SelectSheet(ctTgas));
    EXPECT_EQ(Tabs->currentWidget()->objectName(), "TsCorrTgas");
    // The other tables live on the map page.
    EXPECT_FALSE(P.SelectSheet(ctPsys));
    // A refused sheet leaves the current tab as it was.
    EXPECT_EQ(Tabs->currentWidget()->objectName(), "TsCorrTgas");
}

TEST_F(CorrectionsPageTest, OptionsAreBound) {
    ConnectGasEcu();
    TPageCorrections& P = Page();
    auto* Tgas = Find<QCheckBox>("ChOptionTgasCorrActive");
    SetUi("OptionTgasCorrActive", 1);
    // The box follows the variable only after UpdateCyclicValues; clicking a box writes its
    // variable and marks the state modified.
    P.UpdateCyclicValues();
    EXPECT_TRUE(Tgas->isChecked());
    Logic->UIState().SetModified(false);
    Find<QCheckBox>("ChOptionCorrsMapActive")->click();
    EXPECT_NE(UiInt("OptionCorrsMapActive"), 0);
    EXPECT_TRUE(Logic->UIState().Modified());
}

// What a screen reader speaks: every command a name of its own, the type box its caption.
TEST_F(CorrectionsPageTest, CommandsAndInputsHaveDistinctNames) {
    Page();
    QStringList Seen;
    for (const QAbstractButton* B : Find<QWidget>("PnlPage")->findChildren<QAbstractButton*>()) {
        // Buttons that belong to an item view, and unnamed buttons, are skipped. The name compared
        // is the accessible name, or the text when there is none.
        if (qobject_cast<const QAbstractItemView*>(B->parentWidget()) || B->objectName().isEmpty()) continue;
        const QString Name = B->accessibleName().isEmpty() ? B->text() : B->accessibleName();
        EXPECT_FALSE(Name.isEmpty()) << B->objectName().toStdString();
        EXPECT_FALSE(Seen.contains(Name)) << Name.toStdString();
        Seen << Name;
    }
    bool Captioned = false;
    for (const QLabel* L : Find<QWidget>("PnlPage")->findChildren<QLabel*>())
        Captioned = Captioned || L->buddy() == Find<QComboBox>("CbMapCorrsType");
    EXPECT_TRUE(Captioned);
}

// ---- Against the simulated controller ----

class CorrectionsPageSimTest : public CorrectionsPageTest {
protected:
    void SetUp() override {
        CorrectionsPageTest::SetUp();
        // The port is pointed at the simulator before each test, but the connection is made in the
        // test itself.
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    void TearDown() override {
        // The timer thread is stopped and waited for, so it no longer polls the simulator once the
        // test ends.
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
    }
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "load"}};
};

TEST_F(CorrectionsPageSimTest, MapEditIsWrittenAndReadBack) {
    TPageCorrections& P = Page();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    Logic->ChangePage("PageCorrections", 0, nullptr);
    // After connecting, the page is made current and all settings are read, so the edits start
    // from the controller's values.
    ASSERT_TRUE(Logic->PerformSettingsAction(sbRead));
    P.UpdateCyclicValues();
    // Bank 2's cell (3,4) is not edited, so a later read must return the same value.
    const int Bank2Before = UiInt(Cell(2, 3, 4));

    // A rectangle of bank 1 and a gas temperature correction.
    Select(1, 2, 2, 3);
    // +5 on rows 1-2 and columns 2-3 of bank 1.
    Find<QPushButton>("BtnMapCorrsInc5")->click();
    const int Edited = UiInt(Cell(1, 2, 3));
    Find<QTableWidget>("GrdCorrTgas")->item(1, 0)->setText("-21");
    // A key edit on bank 2, then the page is left before the write comes: the edit still goes.
    P.ShowBank(2);
    Select(7, 7, 7, 7);
    // Ctrl+Up raises bank 2's cell (7,7).
    Press(Map(), Qt::Key_Up, Qt::ControlModifier);
    const int Edited2 = UiInt(Cell(2, 7, 7));
    // The page stops its polling and shows bank 1 before the write, yet bank 2's edit must still
    // be written.
    P.SetThreadOptions(false);
    P.ShowBank(1);
    ASSERT_TRUE(Logic->UIState().Modified());
    ASSERT_TRUE(P.BankChanged(1));
    // The write reaches the controller's state and clears the changed mark of both banks.
    ASSERT_TRUE(Logic->PerformSettingsAction(sbWrite));
    EXPECT_EQ(DevVar(Cell(1, 2, 3)).IntValue(), Edited);
    EXPECT_EQ(DevVar(Cell(2, 7, 7)).IntValue(), Edited2);
    EXPECT_FALSE(P.BankChanged(2));
    EXPECT_EQ(DevVar(Corr("Tgas", 0, "Value")).IntValue(), -21);
    EXPECT_FALSE(P.BankChanged(1));

    // Forget on this side, then read what the controller holds.
    SetUi(Cell(1, 2, 3), 0);
    SetUi(Corr("Tgas", 0, "Value"), 0);
    // Reading again brings back what was written: the edited cell, the grid text, and the -21
    // correction.
    ASSERT_TRUE(Logic->PerformSettingsAction(sbRead));
    P.UpdateCyclicValues();
    EXPECT_EQ(UiInt(Cell(1, 2, 3)), Edited);
    EXPECT_EQ(Map()->item(2, 3)->text().toInt(), Edited);
    EXPECT_EQ(UiInt(Corr("Tgas", 0, "Value")), -21);
    EXPECT_EQ(UiInt(Cell(2, 3, 4)), Bank2Before);

    // The live readings mark the cell the engine works in.
    Manager.TimerThread().SetEnabled(true);
    // The wait ends once any cell of the 12x12 grid is drawn in bold.
    EXPECT_TRUE(WaitFor([&] {
        P.UpdateUI(true);
        P.UpdateCyclicValues();
        for (int X = 0; X < 12; ++X)
            for (int Y = 0; Y < 12; ++Y)
                if (Map()->item(X, Y)->font().bold()) return true;
        return false;
    }));
    // Polling stops and is waited for before the pictures are taken.
    Manager.TimerThread().SetEnabled(false);
    Manager.TimerThread().WaitFor();
    Shot(P, "page_corrections_sim.png");
}

TEST_F(CorrectionsPageSimTest, MosaCorrectionsAreClearedOnlyWhenConfirmed) {
    TPageCorrections& P = Page();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    // Bank 1's adaptive corrections are read; the scenario must give some cell a value other than
    // 0.
    ASSERT_TRUE(Logic->ModuleKestro().ReadAdaptCorrsB1());
    auto AnyCorrection = [&] {
        for (int R = 0; R < AdaptSize; ++R)
            for (int C = 0; C < AdaptSize; ++C)
                if (UiInt(AdaptName(atAdaptCorrsB1, R, C)) != 0) return true;
        return false;
    };
    ASSERT_TRUE(AnyCorrection());

    Dialogs.Answers = {mrNo};
    // With mrNo, nothing is cleared. With mrYes, every cell is cleared, and the second recorded
    // text is the question.
    EXPECT_FALSE(P.MosaClearCorrections());
    EXPECT_TRUE(AnyCorrection());
    Dialogs.Answers = {mrYes};
    EXPECT_TRUE(P.MosaClearCorrections());
    EXPECT_FALSE(AnyCorrection());
    ASSERT_EQ(Dialogs.Texts.size(), 2u);
    EXPECT_NE(Dialogs.Texts[1].find("Clear corrections in MOSA table?"), std::string::npos);
    P.UpdateCyclicValues();
    // The MOSA grid shows the cleared value after a refresh.
    EXPECT_EQ(Find<QTableWidget>("GrdMosa")->item(0, 0)->text(), "0");
}

// A controller of release B has the map but not yet the reducer temperature table.
class CorrectionsPageOldReleaseSimTest : public CorrectionsPageTest {
protected:
    void SetUp() override {
        CorrectionsPageTest::SetUp();
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    TSimProcess Sim{{"--persona", "gasecu", "--release", "B"}};
};

TEST_F(CorrectionsPageOldReleaseSimTest, WhatTheReleaseLacksIsNeitherShownNorSent) {
    TPageCorrections& P = Page();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    // The simulated controller must report release B.
    ASSERT_EQ(Logic->ModuleKestro().Release(), "B");
    P.UpdateGUIToHardware();
    // Release B enables the map and Tgas panels, but not Tred.
    EXPECT_TRUE(Find<QWidget>("PnlMapCorrs")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("PnlCorrTred")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("PnlCorrTgas")->isEnabled());
    // Read and write ask only for what the controller has, so both succeed.
    Logic->ChangePage("PageCorrections", 0, nullptr);
    // Read, standard and write all succeed on release B.
    EXPECT_TRUE(Logic->PerformSettingsAction(sbRead));
    EXPECT_TRUE(P.SettingsAction(sbStandard, true));
    EXPECT_TRUE(Logic->PerformSettingsAction(sbWrite));

    Manager.SetOffLineMode(true);
    P.UpdateGUIToHardware();
    // Off line, the Tred panel is enabled again, whatever release was last connected.
    EXPECT_TRUE(Find<QWidget>("PnlCorrTred")->isEnabled());
}

}  // namespace
}  // namespace kestro::test
