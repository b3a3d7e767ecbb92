// The model page: edits on the chart (mouse and keys) reach the model variables within the
// editing rules and count as changes to write; the standard model; "Set model" and the write
// against the simulated controller.

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QTableWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../app/logic_fixture.h"
#include "support/model_maps.h"
#include "core/gasecu/model_blocks.h"
#include "core/gasecu/model_logic.h"
#include "core/gasecu/model_tables.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "support/page_shots.h"
#include "ui/calibration/page_model.h"

namespace kestro::test {
namespace {

constexpr double Tick = 1.0 / TicksPerMs;

// Input as the window system delivers it.
void KeyClick(QWidget* W, int Key, Qt::KeyboardModifiers Mods = {}) {
    QKeyEvent Press(QEvent::KeyPress, Key, Mods);
    QApplication::sendEvent(W, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Key, Mods);
    QApplication::sendEvent(W, &Release);
}
void Mouse(QWidget* W, QEvent::Type Type, QPoint At, Qt::MouseButtons Held) {
    const Qt::MouseButton Button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent E(Type, QPointF(At), W->mapToGlobal(QPointF(At)), Button, Held, Qt::NoModifier);
    QApplication::sendEvent(W, &E);
}

class PageModelFixture : public LogicFixture {
protected:
    void SetUp() override { MakeLogic(); }

    TUIStateKestro& UI() { return Logic->ModuleKestro().UIState(); }
    TDevStateKestro& Dev() { return Logic->ModuleKestro().DevState(); }
    TVariable& Var(const std::string& Name) { return Logic->UIState().RequireVariable(Name); }
    int Flag(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return Var(Name).IntValue();
    }
    void SetFlag(const std::string& Name, int V) {
        TAtomicSectionGuard Guard;
        Var(Name).SetIntValue(V);
    }
    double Value(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return Var(Name).DoubleValue();
    }
    // The model as read from the controller: both sides, and the chart copy.
    void UseModel(const TModelChart& Model) {
        WriteModelPoints(Manager.InternalDevState(), Model);
        Logic->CopySectionsFromDevState(TSectionNames{snAppModel},
                                        {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings, vcopyRefreshVariables});
        Logic->UIState().SetModified(false);
    }
    void FillMaps(int PetrolPoints, int GasPoints) {
        TAtomicSectionGuard G;
        // Both sides, as a map read leaves them.
        FillDerivableMaps(UI(), {&UI(), &Dev()}, PetrolPoints, GasPoints);
    }

    TPageModel& Page() {
        if (!FPage) {
            FPage = std::make_unique<TPageModel>(*Logic);
            Logic->CreateBasePage(FPage.get());
            FPage->resize(1100, 650);
        }
        return *FPage;
    }
    static TModelChart Standard() {
        const auto S = StandardModelPoints();
        return TModelChart(S.begin(), S.end());
    }
    static void Shot(QWidget& Page, const char* File) { test::SavePageShots(Page, File); }

    std::unique_ptr<TPageModel> FPage;
};

using PageModelTest = PageModelFixture;

TEST_F(PageModelTest, ShowsTheModelTheIdlePointsAndTheMaps) {
    UseModel(Standard());
    FillMaps(24, 10);
    TPageModel& P = Page();
    P.UpdateUI(true);
    P.UpdateCyclicValues();
    const auto Line = P.ModelSeries()->points();
    ASSERT_EQ(Line.size(), 7);
    EXPECT_NEAR(Line[3].x(), 8, Tick);
    EXPECT_NEAR(Line[3].y(), 9, Tick);
    EXPECT_EQ(P.PetrolMapSeries()->count(), 24);
    EXPECT_EQ(P.GasMapSeries()->count(), 10);
    EXPECT_GT(P.TemplateSeries()->count(), 0);
    // At least 15 petrol points: the petrol trend is drawn; the gas map is too short for one.
    EXPECT_GT(P.PetrolTrendSeries()->count(), 0);
    EXPECT_EQ(P.GasTrendSeries()->count(), 0);
    // The same points as text.
    auto* Table = P.findChild<QTableWidget*>("GrdModelPoints");
    ASSERT_EQ(Table->rowCount(), 7);
    EXPECT_EQ(Table->item(3, 1)->text().toStdString(), "9.0");
    EXPECT_TRUE(P.ChartView()->accessibleDescription().contains("8.0"));

    // Without the multiplier neither it nor the trends are drawn.
    P.SetMultiplierOnModel(false);
    EXPECT_EQ(P.PetrolTrendSeries()->count(), 0);
    EXPECT_FALSE(P.findChild<QCheckBox*>("ChMultiplierOnModel")->isChecked());
    Shot(P, "page_model.png");
}

TEST_F(PageModelTest, DraggingAPointWithTheMouseChangesTheModelAndQueuesTheWrite) {
    UseModel(Standard());
    Logic->SetAutoSaveChanges(true);
    // What the main window queues the write on.
    std::vector<std::string> Notices;
    Logic->SetSendUIStateChange(true);
    Logic->SetOnUIStateChange([&](const TUIStateChange& C) {
        if (C.Variable) Notices.push_back(C.Variable->Section());
    });
    TPageModel& P = Page();
    P.show();
    QChartView* View = P.ChartView();
    QApplication::processEvents();
    ASSERT_FALSE(Logic->UIState().Modified());

    auto ViewPos = [&](double Tb, double Tg) {
        const QPointF InChart = View->chart()->mapToPosition({Tb, Tg}, P.ModelSeries());
        return View->mapFromScene(View->chart()->mapToScene(InChart));
    };
    const QPoint From = ViewPos(8, 9);
    ASSERT_EQ(P.PointAt(From), 3);
    const QPoint To = ViewPos(8, 12);
    Mouse(View->viewport(), QEvent::MouseButtonPress, From, Qt::LeftButton);
    Mouse(View->viewport(), QEvent::MouseMove, To, Qt::LeftButton);
    Mouse(View->viewport(), QEvent::MouseButtonRelease, To, Qt::NoButton);

    EXPECT_EQ(P.SelectedPoint(), 3);
    EXPECT_NEAR(Value("ModelPoint_3_Tg"), 12, 0.2) << "a pixel is a few hundredths of a ms";
    EXPECT_NEAR(Value("ModelPoint_3_Tb"), 8, 0.2);
    EXPECT_EQ(Flag("LocalModelManualChange"), 1);
    EXPECT_TRUE(Logic->UIState().Modified());
    ASSERT_FALSE(Notices.empty());
    EXPECT_EQ(Notices.front(), "AppModel");
    Logic->SetOnUIStateChange({});
}

TEST_F(PageModelTest, KeyboardEditsFollowTheRules) {
    struct TCase {
        const char* Name;
        int Point;
        int Key;
        Qt::KeyboardModifiers Mods;
        bool Changes;
        TModelChart Want;  // empty: the model as it was
    };
    // Points 0..6: (0, 1) (2, 2.5) (4, 5) (8, 9) (12, 13) (15, 16) (25, 26).
    TModelChart TgUp = Standard(), TgUpLarge = Standard(), TbRight = Standard(), Inserted = Standard(),
                Deleted = Standard();
    TgUp[3].Tg = 9.1;
    TgUpLarge[3].Tg = 10;
    TbRight[2].Tb = 4.1;
    Inserted.insert(Inserted.begin() + 4, TModelXY{10, 11});
    Deleted.erase(Deleted.begin() + 3);
    const TCase Cases[] = {
        {"up", 3, Qt::Key_Up, {}, true, TgUp},
        {"shift up", 3, Qt::Key_Up, Qt::ShiftModifier, true, TgUpLarge},
        {"right", 2, Qt::Key_Right, {}, true, TbRight},
        {"down below zero", 0, Qt::Key_Down, Qt::ShiftModifier, true, {}},  // 1.0 - 1.0 = 0 is allowed
        {"first point keeps its Tb", 0, Qt::Key_Right, {}, false, {}},
        {"last point keeps its Tb", 6, Qt::Key_Left, {}, false, {}},
        {"insert after the last", 6, Qt::Key_Insert, {}, false, {}},
        {"insert", 3, Qt::Key_Insert, {}, true, Inserted},
        {"delete the first", 0, Qt::Key_Delete, {}, false, {}},
        {"delete", 3, Qt::Key_Delete, {}, true, Deleted},
    };
    for (const TCase& C : Cases) {
        UseModel(Standard());
        SetFlag("LocalModelManualChange", 0);
        TPageModel& P = Page();
        P.UpdateCyclicValues();
        P.SelectPoint(C.Point);
        KeyClick(P.ChartView(), C.Key, C.Mods);
        const TModelChart Got = ReadModelPoints(UI());
        if (std::string(C.Name) == "down below zero") {
            EXPECT_NEAR(Got[0].Tg, 0, Tick) << C.Name;
            KeyClick(P.ChartView(), Qt::Key_Down);
            EXPECT_NEAR(ReadModelPoints(UI())[0].Tg, 0, Tick) << "below 0 is refused";
            continue;
        }
        const TModelChart& Want = C.Want.empty() ? Standard() : C.Want;
        ASSERT_EQ(Got.size(), Want.size()) << C.Name;
        for (std::size_t I = 0; I < Got.size(); ++I) {
            EXPECT_NEAR(Got[I].Tb, Want[I].Tb, Tick) << C.Name << " point " << I;
            EXPECT_NEAR(Got[I].Tg, Want[I].Tg, Tick) << C.Name << " point " << I;
        }
        EXPECT_EQ(Logic->UIState().Modified(), C.Changes) << C.Name;
        EXPECT_EQ(Flag("LocalModelManualChange"), C.Changes ? 1 : 0) << C.Name;
    }
}

TEST_F(PageModelTest, SidewaysAndUpwardEditsStopAtTheirLimits) {
    UseModel(Standard());
    TPageModel& P = Page();
    P.SelectPoint(2);  // (4, 5) between (2, 2.5) and (8, 9)
    for (int I = 0; I < 10; ++I) P.KeyEdit(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(ReadModelPoints(UI())[2].Tb, 7.5, Tick) << "0.5 ms before the next point";
    for (int I = 0; I < 20; ++I) P.KeyEdit(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(ReadModelPoints(UI())[2].Tb, 2.5, Tick) << "0.5 ms after the previous point";

    P.SelectPoint(6);
    const double Top = P.ChartTop();
    int Steps = 0;
    while (P.KeyEdit(Qt::Key_Up, Qt::ShiftModifier) && Steps < 1000) ++Steps;
    const double Tg = ReadModelPoints(UI())[6].Tg;
    EXPECT_LT(Tg, Top) << "an increase that would reach the top is ignored";
    EXPECT_GT(Tg, Top - 1 - Tick);

    // Ctrl+arrows select, they do not edit.
    P.SelectPoint(3);
    Logic->UIState().SetModified(false);
    KeyClick(P.ChartView(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(P.SelectedPoint(), 4);
    KeyClick(P.ChartView(), Qt::Key_Left, Qt::ControlModifier);
    KeyClick(P.ChartView(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(P.SelectedPoint(), 2);
    EXPECT_FALSE(Logic->UIState().Modified());
}

TEST_F(PageModelTest, MoveAndTiltChangeEveryPoint) {
    UseModel(Standard());
    TPageModel& P = Page();
    // Neither connected nor off line: not allowed.
    EXPECT_FALSE(P.MoveModel(true, false));
    EXPECT_FALSE(P.TiltModel(true, false));
    EXPECT_NEAR(ReadModelPoints(UI())[3].Tg, 9, Tick);
    EXPECT_FALSE(Logic->UIState().Modified());

    ConnectGasEcu();
    KeyClick(P.ChartView(), Qt::Key_PageUp, Qt::ControlModifier);  // move up 0.1
    TModelChart Got = ReadModelPoints(UI());
    for (std::size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I].Tg, Standard()[I].Tg + 0.1, Tick) << I;
    EXPECT_EQ(P.findChild<QLabel*>("LblModelMove")->text().toStdString(), "1.1");

    UseModel(Standard());
    P.UpdateCyclicValues();
    KeyClick(P.ChartView(), Qt::Key_PageDown, Qt::ShiftModifier);  // tilt down by 1.1
    Got = ReadModelPoints(UI());
    EXPECT_NEAR(Got[0].Tg, 1.0, Tick) << "point 0 is the pivot";
    for (std::size_t I = 1; I < Got.size(); ++I) EXPECT_NEAR(Got[I].Tg, Standard()[I].Tg / 1.1, Tick) << I;
    EXPECT_EQ(Flag("LocalModelManualChange"), 1);
}

TEST_F(PageModelTest, AutoVerificationBlocksTheEdits) {
    ConnectGasEcu();
    UseModel(Standard());
    TPageModel& P = Page();
    SetFlag("OptionAutoVerifyEnabled", 1);
    SetFlag("IdlePointIsReady", 1);
    Logic->UIState().SetModified(false);
    P.UpdateCyclicValues();
    EXPECT_TRUE(P.AutoVerifyShown());
    EXPECT_TRUE(P.findChild<QLabel*>("LblAutoVerify")->isVisibleTo(&P));
    EXPECT_FALSE(P.ModelSeries()->isVisible());
    EXPECT_FALSE(P.DragPoint(3, 8, 12));
    EXPECT_FALSE(P.KeyEdit(Qt::Key_Up, {}));
    EXPECT_NEAR(ReadModelPoints(UI())[3].Tg, 9, Tick);
    EXPECT_FALSE(Logic->UIState().Modified());

    SetFlag("IdlePointIsReady", 0);
    P.UpdateCyclicValues();
    EXPECT_FALSE(P.findChild<QLabel*>("LblAutoVerify")->isVisibleTo(&P));
    EXPECT_TRUE(P.DragPoint(3, 8, 12));
}

TEST_F(PageModelTest, StandardReplacesTheWholeModel) {
    // A longer model: its later points must not stay behind the standard ones.
    TModelChart Long;
    for (int I = 0; I < 12; ++I) Long.push_back({2.0 * I, 2.2 * I + 1});
    UseModel(Long);
    SetFlag("OptionUseOnIdleModel", 1);
    TPageModel& P = Page();
    ASSERT_TRUE(P.SettingsAction(sbStandard, true));
    P.UpdateCyclicValues();
    const TModelChart Got = ReadModelPoints(UI());
    ASSERT_EQ(Got.size(), Standard().size());
    EXPECT_EQ(Value("ModelPoint_7_Tb"), 65535);
    EXPECT_EQ(P.ModelSeries()->count(), 7);
    EXPECT_NEAR(Value("IdlePoint_1_Tg"), 7, Tick);
    EXPECT_EQ(Flag("OptionUseOnIdleModel"), 0);
    EXPECT_EQ(Flag("LocalModelManualChange"), 1);
    EXPECT_TRUE(Logic->UIState().Modified());
}

TEST_F(PageModelTest, MultiplierOnModelIsAProperty) {
    TPageModel& P = Page();
    EXPECT_TRUE(P.property("MultiplierOnModel").toBool());
    P.findChild<QCheckBox*>("ChMultiplierOnModel")->click();
    EXPECT_FALSE(P.MultiplierOnModel());
    P.setProperty("MultiplierOnModel", true);
    EXPECT_TRUE(P.findChild<QCheckBox*>("ChMultiplierOnModel")->isChecked());
}

// ---- Against the simulated controller ----

class PageModelSimTest : public PageModelFixture {
protected:
    void SetUp() override {
        PageModelFixture::SetUp();
        Manager.ComPort().SetDevicePath(Sim.Path());
        Manager.ChangePort(Manager.DevicePortNumber(), true);
        ASSERT_TRUE(Manager.DeviceCompatible());
        Page();
        Logic->ChangePage("PageModel", 0, nullptr);
    }
    void TearDown() override {
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
    }
    // The last request the controller got: its command byte and its first data byte.
    std::pair<int, int> LastRequest() {
        const std::string Hex = Sim.Last();
        std::istringstream In(Hex);
        std::vector<int> Bytes;
        for (std::string B; In >> B;) Bytes.push_back(std::stoi(B, nullptr, 16));
        if (Bytes.size() < 4) return {-1, -1};
        return {Bytes[2], Bytes.size() > 4 ? Bytes[3] : -1};
    }
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "load"}};
};

constexpr int CmdDoAction = 4, CmdWriteModel = 12;

TEST_F(PageModelSimTest, ReadShowsTheControllersModel) {
    TPageModel& P = Page();
    UseModel({{1, 1}, {3, 3}});
    P.UpdateCyclicValues();
    ASSERT_EQ(P.ModelSeries()->count(), 2);
    SetFlag("LocalModelManualChange", 1);
    ASSERT_TRUE(P.SettingsAction(sbRead, true));
    P.UpdateCyclicValues();
    const TModelChart Got = ReadModelPoints(UI());
    ASSERT_GE(Got.size(), 2u);
    const auto Line = P.ModelSeries()->points();
    ASSERT_EQ(Line.size(), qsizetype(Got.size()));
    for (std::size_t I = 0; I < Got.size(); ++I) {
        EXPECT_DOUBLE_EQ(Line[qsizetype(I)].x(), Got[I].Tb);
        EXPECT_DOUBLE_EQ(Line[qsizetype(I)].y(), Got[I].Tg);
    }
    EXPECT_EQ(Flag("LocalModelManualChange"), 0);
    // Whatever maps the running engine has collected show too.
    ASSERT_TRUE(Logic->ModuleKestro().ReadMapPetrol());
    ASSERT_TRUE(Logic->ModuleKestro().GetMapGas());
    P.UpdateCyclicValues();
    EXPECT_EQ(P.PetrolMapSeries()->count(), Flag("LocalLastPetrolMapPointIdx"));
    Shot(P, "page_model_sim.png");
}

TEST_F(PageModelSimTest, SetModelWritesTheModelAndThenClearsTheGasMap) {
    TPageModel& P = Page();
    ASSERT_TRUE(P.SettingsAction(sbRead, true));
    FillMaps(24, 10);
    P.UpdateCyclicValues();
    const TModelChart Before = ReadModelPoints(UI());

    ASSERT_TRUE(P.DoSetModel());
    EXPECT_EQ(LastRequest(), std::make_pair(CmdDoAction, int(doACT_APP_clearMapGas)));
    const TModelChart Derived = ReadModelPoints(UI());
    EXPECT_NE(Derived, Before);
    EXPECT_EQ(Flag("LocalLastGasMapPointIdx"), 0);
    EXPECT_EQ(Flag("LocalModelManualChange"), 0);
    // The controller holds the derived model.
    ASSERT_TRUE(Logic->ModuleKestro().ReadModel());
    const TModelChart Stored = ReadModelPoints(UI());
    ASSERT_EQ(Stored.size(), Derived.size());
    for (std::size_t I = 0; I < Stored.size(); ++I) EXPECT_NEAR(Stored[I].Tg, Derived[I].Tg, Tick) << I;
}

TEST_F(PageModelSimTest, SetModelWithAFailedWriteClearsNothing) {
    TPageModel& P = Page();
    ASSERT_TRUE(P.SettingsAction(sbRead, true));
    FillMaps(24, 10);
    ASSERT_EQ(Sim.Control("gasecu truncate 12 4"), "ok");
    EXPECT_FALSE(P.DoSetModel());
    EXPECT_EQ(LastRequest().first, CmdWriteModel) << "no clear after the failed write";
    EXPECT_EQ(Flag("LocalLastGasMapPointIdx"), 10);
    EXPECT_EQ(Flag("LocalModelManualChange"), 1) << "the next write still clears the old gas map";
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_EQ(Dialogs.Texts.back(), "Error while writing the model.");
}

// Nothing to derive: the technician is told why, and the controller gets nothing, neither the
// model nor the clearing of the points collected so far.
TEST_F(PageModelSimTest, SetModelThatCannotDeriveSaysWhyAndSendsNothing) {
    struct TCase {
        const char* Name;
        TModelChart Model;  // empty: the controller's own
        int GasPoints;
        std::string Text;
    } Cases[] = {
        {"three gas points", {}, 3, "Not enough GAS map points to set the model: 3 of 4."},
        {"one-point model", {{0, 1}}, 10, "Not enough model points to set the model: 1 of 2."},
    };
    TPageModel& P = Page();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(P.SettingsAction(sbRead, true));
        if (!C.Model.empty()) UseModel(C.Model);
        FillMaps(24, C.GasPoints);
        P.UpdateCyclicValues();
        const TModelChart Before = ReadModelPoints(UI());
        const int Manual = Flag("LocalModelManualChange");
        const int Served = Sim.Count();
        ASSERT_GE(Served, 0);
        Dialogs.Texts.clear();

        EXPECT_FALSE(P.DoSetModel());
        ASSERT_EQ(Dialogs.Texts.size(), 1u);
        EXPECT_EQ(Dialogs.Texts.back(), C.Text);
        EXPECT_EQ(Sim.Count(), Served) << "nothing sent";
        EXPECT_EQ(ReadModelPoints(UI()), Before);
        EXPECT_EQ(Flag("LocalLastGasMapPointIdx"), C.GasPoints) << "the collected points stay";
        EXPECT_EQ(Flag("LocalModelManualChange"), Manual);
    }
}

TEST_F(PageModelSimTest, WritingAHandEditedModelClearsTheGasMapOnce) {
    TPageModel& P = Page();
    ASSERT_TRUE(P.SettingsAction(sbRead, true));
    P.UpdateCyclicValues();
    P.SelectPoint(1);
    ASSERT_TRUE(P.KeyEdit(Qt::Key_Up, {}));
    const double Tg = Value("ModelPoint_1_Tg");
    ASSERT_TRUE(Logic->PerformSettingsAction(sbWrite));
    EXPECT_EQ(LastRequest(), std::make_pair(CmdDoAction, int(doACT_APP_clearMapGas)));
    EXPECT_EQ(Flag("LocalModelManualChange"), 0);
    // Written again unchanged: the newly collected gas points stay.
    ASSERT_TRUE(Logic->PerformSettingsAction(sbWrite));
    EXPECT_NE(LastRequest().first, CmdDoAction);
    SetFlag("ModelPoint_1_Tg", 0);
    ASSERT_TRUE(Logic->ModuleKestro().ReadModel());
    EXPECT_NEAR(Value("ModelPoint_1_Tg"), Tg, Tick);
}

}  // namespace
}  // namespace kestro::test
