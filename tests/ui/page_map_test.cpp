// The map page: the collected maps reach its charts and fill while the engine runs, clearing a
// map empties it at once, the reads it asks the device thread for, and the RPM window of the
// collection.

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QTableWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/gasecu/model_blocks.h"
#include "core/gasecu/model_tables.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "page_fixture.h"
#include "ui/calibration/page_map.h"

namespace kestro::test {
namespace {

class PageMapTest : public TPageFixture<TPageMap> {
protected:
    // The points a chart's series holds (the chart, not the page, owns its series).
    qsizetype Drawn(const char* Series) {
        for (auto* View : Page().findChildren<QChartView*>())
            for (QAbstractSeries* S : View->chart()->series())
                if (S->objectName() == Series) return static_cast<QScatterSeries*>(S)->count();
        ADD_FAILURE() << "no series " << Series;
        return -1;
    }
    // A base map whose first N points were read: point i at vacuum 0.3 + 0.05 i.
    void FillBaseMap(TMapFuel Fuel, int N, double Tb) {
        TAtomicSectionGuard Guard;
        for (int P = 0; P < N; ++P) {
            const std::string Name = MapPointName(Fuel, P);
            Var(Name + "Tb").SetDoubleValue(Tb + 0.1 * P);
            Var(Name + "PcolClass").SetIntValue(P);
            Var(Name + "LocalPcol").SetDoubleValue(0.3 + 0.05 * P);
        }
        Var(Fuel == mfPetrol ? "LocalLastPetrolMapPointIdx" : "LocalLastGasMapPointIdx").SetIntValue(N);
    }
};

TEST_F(PageMapTest, ReadPointsAreDrawnAndCounted) {
    TPageMap& P = Page();
    FillBaseMap(mfPetrol, 5, 3.0);
    FillBaseMap(mfGas, 3, 4.0);
    // A point counted by a rotating read before its block came: not drawn as a zero.
    SetUi("LocalLastGasMapPointIdx", 4);
    {
        TAtomicSectionGuard Guard;
        Var("RealGasMapPointsCount3000").SetIntValue(2);
        Var(RpmMapPointName(mfGas, 1, 0) + "Tb").SetDoubleValue(6.5);
        Var(RpmMapPointName(mfGas, 1, 0) + "LocalPcol").SetDoubleValue(0.7);
        Var(RpmMapPointName(mfGas, 1, 1) + "Tb").SetDoubleValue(7.0);
        Var(RpmMapPointName(mfGas, 1, 1) + "LocalPcol").SetDoubleValue(0.8);
    }
    P.UpdateCyclicValues();
    EXPECT_EQ(Drawn("SerPetrolMap"), 5);
    EXPECT_EQ(Drawn("SerGasMap"), 3);
    ASSERT_EQ(P.ShownBaseMap(mfPetrol).size(), 5u);
    EXPECT_DOUBLE_EQ(P.ShownBaseMap(mfPetrol)[4].Tb, 3.4);
    EXPECT_DOUBLE_EQ(P.ShownBaseMap(mfPetrol)[4].Pcol, 0.5);
    EXPECT_EQ(Find<QLabel>("LblPetrolMapPoints")->text(), "5 / 80");
    EXPECT_EQ(Find<QLabel>("LblGasMapPoints")->text(), "3 / 80");
    // The chart says in text what it draws.
    EXPECT_TRUE(Find<QChartView>("ChartBaseMaps")->accessibleDescription().contains("0.50: 3.4"));

    // The RPM map shown is chosen; the counts of all show in the table.
    EXPECT_EQ(Drawn("SerRpmGasMap"), 0);
    EXPECT_EQ(Find<QTableWidget>("GrdRpmMapCounts")->item(1, 1)->text(), "2/10");
    Find<QComboBox>("CbRpmMap")->setCurrentIndex(1);
    EXPECT_EQ(Drawn("SerRpmGasMap"), 2);
    EXPECT_TRUE(Find<QChartView>("ChartRpmMap")->accessibleDescription().contains("0.80: 7.0"));
}

TEST_F(PageMapTest, ClearingAMapEmptiesOnlyThatMap) {
    TPageMap& P = Page();
    FillBaseMap(mfPetrol, 6, 3.0);
    FillBaseMap(mfGas, 4, 4.0);
    P.UpdateCyclicValues();
    ASSERT_EQ(Drawn("SerGasMap"), 4);

    P.AfterClearGasMap();
    EXPECT_EQ(Drawn("SerGasMap"), 0);
    EXPECT_EQ(Drawn("SerPetrolMap"), 6);
    // The next incremental read starts from the first block, and the old points are gone from
    // both sides, so no later copy brings them back.
    EXPECT_EQ(UiInt("LocalLastGasMapPointIdx"), 0);
    EXPECT_EQ(UiInt(MapPointName(mfGas, 2) + "PcolClass"), 0);
    SetUi("LocalLastGasMapPointIdx", 4);
    P.UpdateUI(true);
    EXPECT_EQ(Drawn("SerGasMap"), 0);

    P.AfterClearPetrolMap();
    EXPECT_EQ(Drawn("SerPetrolMap"), 0);
    EXPECT_EQ(UiInt("LocalLastPetrolMapPointIdx"), 0);
}

TEST_F(PageMapTest, ShownPageReadsTheMapsAndTheShownRpmMap) {
    TPageMap& P = Page();
    Manager.SetThreadOptions({optRealVariables, optErrorsCodes, optMapAdaptCorrs});
    P.SetThreadOptions(true);
    TThreadOptions O = Manager.ThreadOptions();
    EXPECT_TRUE(O.Has(optMapPetrol) && O.Has(optMapGas) && O.Has(optRealVariables));
    EXPECT_TRUE(O.Has(optMapPetrol2000) && O.Has(optMapGas2000));
    EXPECT_FALSE(O.Has(optMapPetrol4000) || O.Has(optMapGas4000));

    Find<QComboBox>("CbRpmMap")->setCurrentIndex(2);
    O = Manager.ThreadOptions();
    EXPECT_TRUE(O.Has(optMapPetrol4000) && O.Has(optMapGas4000));
    EXPECT_FALSE(O.Has(optMapPetrol2000) || O.Has(optMapGas2000));

    P.SetThreadOptions(false);
    O = Manager.ThreadOptions();
    for (int Option = optMapPetrol; Option <= optMapGas6000; ++Option)
        EXPECT_FALSE(O.Has(static_cast<TTimerThreadOption>(Option))) << Option;
    EXPECT_FALSE(O.Has(optMapAdaptCorrs));
    // What other pages asked for stays.
    EXPECT_TRUE(O.Has(optRealVariables) && O.Has(optErrorsCodes));
    // A choice made while the page is hidden reads nothing.
    Find<QComboBox>("CbRpmMap")->setCurrentIndex(3);
    EXPECT_FALSE(Manager.ThreadOptions().Has(optMapPetrol5000));
}

TEST_F(PageMapTest, TheRpmWindowNeverCloses) {
    struct TCase {
        int Min, Max, WantMin, WantMax;
    };
    // A new minimum.
    for (const TCase& C : {TCase{1500, 3000, 1500, 3000}, TCase{3000, 3000, 3000, 3500}, TCase{6000, 2000, 6000, 6500},
                           TCase{2250, 2000, 2250, 2500}})
        EXPECT_EQ(TPageMap::MaxRpmAfterMinChange(C.Min, C.Max), C.WantMax) << C.Min << " " << C.Max;
    // A new maximum.
    for (const TCase& C : {TCase{1500, 3000, 1500, 3000}, TCase{3000, 3000, 2750, 3000}, TCase{2000, 1100, 1000, 1100},
                           TCase{6000, 8000, 6000, 8000}, TCase{5000, 1750, 1500, 1750}})
        EXPECT_EQ(TPageMap::MinRpmAfterMaxChange(C.Min, C.Max), C.WantMin) << C.Min << " " << C.Max;

    // On the page: choosing a minimum above the maximum moves the maximum along.
    Page();
    SetUi("MinRpmForMap", 1500);
    SetUi("MaxRpmForMap", 3000);
    Logic->UIState().SetModified(false);
    auto* Min = Find<QComboBox>("CbMinRpmForMap");
    auto* Max = Find<QComboBox>("CbMaxRpmForMap");
    const int Index = Min->findText("4000");
    Min->setCurrentIndex(Index);
    emit Min->activated(Index);
    EXPECT_EQ(UiInt("MinRpmForMap"), 4000);
    EXPECT_EQ(UiInt("MaxRpmForMap"), 4500);
    EXPECT_EQ(Max->currentText(), "4500");
    EXPECT_TRUE(Logic->UIState().Modified());
}

TEST_F(PageMapTest, StandardResetsTheCollectionWindow) {
    TPageMap& P = Page();
    SetUi("MinRpmForMap", 2500);
    SetUi("MaxRpmForMap", 7000);
    ASSERT_TRUE(P.SettingsAction(sbStandard, true));
    EXPECT_EQ(UiInt("MinRpmForMap"), 1500);
    EXPECT_EQ(UiInt("MaxRpmForMap"), 3000);
}

// ---- Against the simulated controller ----

class PageMapSimTest : public PageMapTest {
protected:
    void SetUp() override {
        PageMapTest::SetUp();
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    // A warm engine under load: it soon runs on gas and collects gas points.
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "load"}};
};

TEST_F(PageMapSimTest, MapsFillWhileTheEngineRunsAndClearingEmptiesThem) {
    TPageMap& P = Page();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    Logic->ChangePage("PageMap", 0, nullptr);
    P.UpdateUI(true);
    P.UpdateCyclicValues();
    // What the controller held on connecting.
    const std::size_t Petrol = P.ShownBaseMap(mfPetrol).size();
    const std::size_t Gas = P.ShownBaseMap(mfGas).size();
    ASSERT_GT(Petrol, 0u);
    ASSERT_GT(Gas, 0u);

    // The rotating read brings the points the running engine adds, across block borders.
    Manager.TimerThread().SetInterval(2);
    Manager.TimerThread().SetEnabled(true);
    EXPECT_TRUE(WaitFor(
        [&] {
            P.UpdateUI(true);
            P.UpdateCyclicValues();
            return P.ShownBaseMap(mfGas).size() >= Gas + 20;
        },
        3 * Patience));
    EXPECT_EQ(P.ShownBaseMap(mfPetrol).size(), Petrol);
    Shot("page_map_sim.png");

    // Off returns once no step runs; the thread is kept for later.
    Manager.TimerThread().SetEnabled(false);
    {
        TManagerLockGuard Lock(Manager.ManagerLock());
        ASSERT_TRUE(Logic->ModuleKestro().DoAction(doACT_APP_clearMapGas));
    }
    P.AfterClearGasMap();
    EXPECT_EQ(Drawn("SerGasMap"), 0);
    EXPECT_EQ(P.ShownBaseMap(mfPetrol).size(), Petrol);

    // Collecting again from the first point; nothing of the old map returns.
    Manager.TimerThread().SetEnabled(true);
    EXPECT_TRUE(WaitFor(
        [&] {
            P.UpdateUI(true);
            P.UpdateCyclicValues();
            return !P.ShownBaseMap(mfGas).empty();
        },
        3 * Patience));
    Manager.TimerThread().SetEnabled(false);
    P.UpdateUI(true);
    P.UpdateCyclicValues();
    EXPECT_LT(P.ShownBaseMap(mfGas).size(), 10u);
    EXPECT_LE(static_cast<int>(P.ShownBaseMap(mfGas).size()), UiInt("LocalLastGasMapPointIdx"));
    for (const TMapPlotPoint& Point : P.ShownBaseMap(mfGas)) EXPECT_GT(Point.Tb, 0);
}

TEST_F(PageMapSimTest, CollectionWindowIsWrittenAndTheMapsReadWhole) {
    TPageMap& P = Page();
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    Logic->ChangePage("PageMap", 0, nullptr);
    auto* Max = Find<QComboBox>("CbMaxRpmForMap");
    const int Index = Max->findText("4500");
    Max->setCurrentIndex(Index);
    emit Max->activated(Index);
    ASSERT_TRUE(Logic->PerformSettingsAction(sbWrite));
    {
        TAtomicSectionGuard Guard;
        EXPECT_EQ(Manager.InternalDevState().RequireVariable("MaxRpmForMap").IntValue(), 4500);
    }

    // A read brings the whole maps again, also over points the page had lost.
    SetUi("MaxRpmForMap", 2000);
    {
        TAtomicSectionGuard Guard;
        for (int I = 0; I < 5; ++I) Var(MapPointName(mfPetrol, I) + "Tb").SetDoubleValue(0);
    }
    ASSERT_TRUE(Logic->PerformSettingsAction(sbRead));
    P.UpdateCyclicValues();
    EXPECT_EQ(UiInt("MaxRpmForMap"), 4500);
    EXPECT_EQ(Max->currentText(), "4500");
    EXPECT_EQ(static_cast<int>(P.ShownBaseMap(mfPetrol).size()), UiInt("RealLastPetrolMapPointIdx"));
    for (const TMapPlotPoint& Point : P.ShownBaseMap(mfPetrol)) EXPECT_GT(Point.Tb, 0);
}

}  // namespace
}  // namespace kestro::test
