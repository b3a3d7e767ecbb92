// The lambda-emulation editor offscreen, the Vexa function's state set by hand: the panes by
// emulation type, the curve's points typed and dragged (held in order, kept in the input's range),
// the curve reset by a new input type, the threshold grid's edits, what the Gas ECU's release
// offers, a device value between tenths left alone, and the live chart's samples.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/common.h"
#include "core/vexa/vexa_module.h"
#include "core/vexa/vexa_vars.h"
#include "ui/inout/page_inout_emulation.h"
#include "ui/page_fixture.h"
#include "widgets/model_chart_view.h"
#include "widgets/rolling_chart.h"

namespace kestro::test {
namespace {

// Both emulation pages share these helpers. N() gives the variable names of the lambda the page
// edits, so Set, Get and Threshold reach that lambda's variables in the Vexa function's UI state,
// each under an atomic section guard.
template <class TPage>
class EmulationFixture : public TPageFixture<TPage> {
protected:
    using Base = TPageFixture<TPage>;
    TModuleVexa& Vexa() { return this->Logic->ModuleVexa(); }
    const TVexaLambdaNames& N() { return VexaLambda(this->Page().Lambda()); }
    TVariable& VexaVar(TVarName Name) { return Vexa().UIState().Var(Name); }
    void Set(TVarName Name, double Value) {
        TAtomicSectionGuard Guard;
        VexaVar(Name).SetDoubleValue(Value);
    }
    double Get(TVarName Name) {
        TAtomicSectionGuard Guard;
        return VexaVar(Name).DoubleValue();
    }
    void Refresh() { this->Page().UpdateCyclicValues(); }
    // The user's choice of an input type.
    void ChooseInputType(int Mode) {
        QComboBox* Cb = this->Page().InputType();
        // The list holds the input types from 1 up, so type Mode sits at index Mode - 1, and type
        // 3 is index 2. Emitting activated stands in for the user's pick, which setCurrentIndex
        // alone does not signal.
        Cb->setCurrentIndex(Mode - 1);
        emit Cb->activated(Mode - 1);
        Refresh();
    }
    // A Gas ECU of Release carrying the function.
    void ConnectVexa(char Release) {
        this->ConnectGasEcu(Release, 3, 3);
        this->Logic->ReconfigureModules("Kestro", false);
        Vexa().SetEnabled(true);
        Vexa().SetParent(&this->Logic->ModuleKestro());
        Vexa().SetInternalModuleCompatible(true);
        // The release as the Gas ECU's identity would have told it.
        Vexa().SetGasEcuRelease([Release] { return std::string(1, Release); });
        this->Page().UpdateGUIToHardware();
    }
    // A value as read from the device: on both sides.
    void FromDevice(TVarName Name, double Value) {
        TAtomicSectionGuard Guard;
        Vexa().DevState().Var(Name).SetDoubleValue(Value);
        // Writing the device side and the UI side alike makes the value look as if it had just
        // been read from the device.
        VexaVar(Name).SetDoubleValue(Value);
    }
    double Threshold(int Row, int Col) { return Get(N().Thresholds[static_cast<std::size_t>(Row)](Col)); }
    void Select(int Top, int Left, int Bottom, int Right) {
        QTableWidget* G = this->Page().ThresholdGrid();
        // Cleared first so an earlier range does not stay selected. The current cell is the
        // top-left corner, which the page then reports as SelRow and SelCol.
        G->clearSelection();
        G->setCurrentCell(Top, Left);
        G->setRangeSelected(QTableWidgetSelectionRange(Top, Left, Bottom, Right), true);
    }
};

using PageInOutEmulationTest = EmulationFixture<TPageInOutEmulation1>;
using PageInOutEmulation2Test = EmulationFixture<TPageInOutEmulation2>;

TEST_F(PageInOutEmulationTest, ThePaneAndTheLiveChartFollowTheEmulationType) {
    // With a 0 - 1 V input chosen, each case sets the emulation type by hand. Types 1 and 2 show
    // their pane and the live chart, type 0 shows pane 0 and hides the chart, and only the
    // matching option is ticked.
    ChooseInputType(2);
    struct TCase {
        int Type;
        bool Live;
    };
    for (const TCase C : {TCase{1, true}, TCase{2, true}, TCase{0, false}}) {
        SCOPED_TRACE(C.Type);
        Set(N().EmulationType, C.Type);
        Refresh();
        EXPECT_EQ(Page().ShownPane(), Page().Pane(C.Type));
        for (int T = 0; T <= 2; ++T) EXPECT_EQ(Page().EmulationOption(T)->isChecked(), T == C.Type);
        EXPECT_EQ(!Page().LiveChart()->isHidden(), C.Live);
    }
    // The options set the type.
    Page().EmulationOption(2)->click();
    EXPECT_EQ(Get(N().EmulationType), 2);
    Refresh();
    EXPECT_EQ(Page().ShownPane(), Page().Pane(2));
    // A type no option stands for: none ticked, nothing shown but "disabled".
    Set(N().EmulationType, 7);
    Refresh();
    for (int T = 0; T <= 2; ++T) EXPECT_FALSE(Page().EmulationOption(T)->isChecked());
    EXPECT_EQ(Page().ShownPane(), Page().Pane(0));
}

TEST_F(PageInOutEmulationTest, ANewInputTypeResetsTheCurveToItsRange) {
    ChooseInputType(3);  // Lambda 0 - 5 V
    EXPECT_EQ(UiInt(std::string(N().InputType.Name)), 3);
    // The three points spread evenly over the 0 - 5 V range on both axes: 0, 2.5 and 5.
    const double Expected[] = {0, 2.5, 5};
    for (int P = 0; P < VexaCurvePoints; ++P) {
        EXPECT_DOUBLE_EQ(Get(N().PointX(P)), Expected[P]);
        EXPECT_DOUBLE_EQ(Get(N().PointY(P)), Expected[P]);
        EXPECT_DOUBLE_EQ(Page().PointEdit(P, true)->value(), Expected[P]);
    }
    // Emulation is switched on first, so the checks below show that picking input type 1 sets it
    // back to 0.
    Page().EmulationOption(1)->click();
    // "Disabled" also ends the emulation.
    ChooseInputType(1);
    EXPECT_EQ(Get(N().EmulationType), 0);
    EXPECT_EQ(Page().ShownPane(), Page().Pane(0));
    EXPECT_TRUE(Page().LiveChart()->isHidden());
}

TEST_F(PageInOutEmulationTest, ATypedPointBelowItsNeighbourIsHeldByTheOrder) {
    ChooseInputType(2);  // 0 - 1 V: (0, 0), (0.5, 0.5), (1, 1)
    Page().PointEdit(1, true)->setValue(0.3);
    // Starting from 0, 0.5, 1, X1 becomes 0.3. X2 typed as 0.1 would fall below X1, so it is held
    // at 0.3. Y0 typed as 0.8 would rise above Y1's 0.5, so it is held at 0.5.
    Page().PointEdit(2, true)->setValue(0.1);
    Page().PointEdit(0, false)->setValue(0.8);
    Refresh();
    EXPECT_DOUBLE_EQ(Get(N().PointX(1)), 0.3);
    EXPECT_DOUBLE_EQ(Get(N().PointX(2)), 0.3);
    EXPECT_DOUBLE_EQ(Get(N().PointY(0)), 0.5);
    // The fields show what is kept.
    EXPECT_DOUBLE_EQ(Page().PointEdit(2, true)->value(), 0.3);
    EXPECT_DOUBLE_EQ(Page().PointEdit(0, false)->value(), 0.5);
}

TEST_F(PageInOutEmulationTest, ADraggedPointIsRoundedKeptInRangeAndInOrder) {
    ChooseInputType(2);
    Page().EmulationOption(1)->click();
    Refresh();
    // Shown at a fixed size with its events processed, the chart has a layout, so the pixel
    // positions from ChartPosition and PointPosition match what is drawn.
    Page().resize(1000, 650);
    Page().show();
    QApplication::processEvents();
    TModelChartView* View = Page().CurveChart();
    auto Drag = [&](int Point, QPointF ToValue) {
        const QPointF From = Page().PointPosition(Point), To = Page().ChartPosition(ToValue);
        // Press on the point's pixel, move to the target with the left button held, and release
        // there. Each event goes straight to the chart view's viewport.
        for (auto [Type, At, Button, Held] :
             {std::tuple{QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseMove, To, Qt::NoButton, Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::MouseButtons(Qt::NoButton)}}) {
            QMouseEvent E(Type, At, View->viewport()->mapToGlobal(At), Button, Held, Qt::NoModifier);
            QApplication::sendEvent(View->viewport(), &E);
        }
        Refresh();
    };
    struct TCase {
        int Point;
        QPointF To;
        double X, Y;
    };
    const TCase Cases[] = {
        {1, {0.33, 0.77}, 0.3, 0.8},   // to the nearest tenth
        {2, {0.12, 1.04}, 0.3, 1.0},   // held at point 2's threshold; kept within the range's top
        {0, {-0.04, 0.96}, 0.0, 0.8},  // kept within the range's bottom; held below point 2's value
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Point);
        Drag(C.Point, C.To);
        // Near rather than equal: a value rounded to a tenth, such as 0.3, need not be the very
        // double the test writes.
        EXPECT_NEAR(Get(N().PointX(C.Point)), C.X, 1e-9);
        EXPECT_NEAR(Get(N().PointY(C.Point)), C.Y, 1e-9);
        EXPECT_NEAR(Page().PointEdit(C.Point, true)->value(), C.X, 1e-9);
    }
    // A press away from every point drags nothing.
    Drag(1, {0.9, 0.1});
    const QPointF Away = Page().ChartPosition({0.9, 0.1});
    EXPECT_EQ(Page().ChartPointAt(Away), -1);
}

TEST_F(PageInOutEmulationTest, APointBetweenTenthsIsNotRoundedByShowingThePage) {
    // As read from the device: a 0 - 1 V input, linear, point 2 at 850 mV.
    FromDevice(N().InputType, 2);
    FromDevice(N().EmulationType, 1);
    // Point 1's X of 0.85 lies between tenths, where a drag would round it. The steps below redraw
    // the fields and the chart in several ways, and none may change it.
    const double X[] = {0, 0.85, 1}, Y[] = {0, 0.5, 1};
    for (int P = 0; P < VexaCurvePoints; ++P) {
        FromDevice(N().PointX(P), X[P]);
        FromDevice(N().PointY(P), Y[P]);
    }
    Page().UpdateGUIToHardware();
    Page().UpdateUI(true);
    Refresh();
    Page().show();
    QApplication::processEvents();
    Page().RetranslateUI();
    Refresh();
    EXPECT_EQ(Page().ShownPane(), Page().Pane(1));
    EXPECT_DOUBLE_EQ(Get(N().PointX(1)), 0.85);
    // Another field's edit leaves it too.
    Page().PointEdit(1, false)->setValue(0.6);
    Refresh();
    EXPECT_DOUBLE_EQ(Get(N().PointX(1)), 0.85);
    EXPECT_DOUBLE_EQ(Get(N().PointY(1)), 0.6);
}

TEST_F(PageInOutEmulationTest, TheThresholdEditorWritesEverySelectedCell) {
    // Emulation type 2 shows the threshold table. The expectations below take 0.5 as every cell's
    // starting value.
    Page().EmulationOption(2)->click();
    Select(1, 3, 2, 5);
    EXPECT_EQ(UiInt(std::string(N().SelCol.Name)), 3);
    EXPECT_EQ(UiInt(std::string(N().SelRow.Name)), 1);
    EXPECT_DOUBLE_EQ(Page().SelectedThreshold()->value(), 0.5);
    // Rows 1 - 2 by columns 3 - 5 are selected, so the one edit writes those six cells and no
    // other, and the grid's text follows the variable.
    Page().SelectedThreshold()->setValue(1.3);
    for (int R = 0; R < VexaRectRows; ++R)
        for (int C = 0; C < VexaRectColumns; ++C) {
            const bool In = R >= 1 && R <= 2 && C >= 3 && C <= 5;
            EXPECT_DOUBLE_EQ(Threshold(R, C), In ? 1.3 : 0.5) << R << "," << C;
        }
    EXPECT_EQ(Page().ThresholdGrid()->item(2, 5)->text(), "1.3");

    // A step on one cell, with smoothing also on the cells beside it; never beyond 5 V.
    Select(0, 0, 0, 0);
    QCheckBox* Smoothing = Find<QCheckBox>("ChThresholdSmoothing");
    Smoothing->setChecked(true);
    // With smoothing on, the 0.1 step lowers the cell and its right and lower neighbours to 0.4.
    // The diagonal (1, 1) keeps 0.5.
    Find<QPushButton>("BtnThresholdDec")->click();
    EXPECT_DOUBLE_EQ(Threshold(0, 0), 0.4);
    EXPECT_DOUBLE_EQ(Threshold(1, 0), 0.4);
    EXPECT_DOUBLE_EQ(Threshold(0, 1), 0.4);
    EXPECT_DOUBLE_EQ(Threshold(1, 1), 0.5);
    EXPECT_DOUBLE_EQ(Page().SelectedThreshold()->value(), 0.4);
    Smoothing->setChecked(false);
    Select(3, 11, 3, 11);
    Page().SelectedThreshold()->setValue(5.0);
    // A cell already at 5 V refuses the step: ThresholdsAdd returns false and the value stays 5.0.
    EXPECT_FALSE(Page().ThresholdsAdd(0.1));
    EXPECT_DOUBLE_EQ(Threshold(3, 11), 5.0);
}

TEST_F(PageInOutEmulationTest, TheTablesNeedReleaseFOnLineAndAreFreeOffLine) {
    struct TCase {
        char Release;
        bool Enabled;
    };
    for (const TCase C : {TCase{'E', false}, TCase{'F', true}, TCase{'I', true}}) {
        SCOPED_TRACE(C.Release);
        ConnectVexa(C.Release);
        EXPECT_EQ(Page().Pane(2)->isEnabled(), C.Enabled);
        EXPECT_EQ(Page().ThresholdEditor()->isEnabled(), C.Enabled);
        // The hint shows on the disabled pane.
        const QLabel* Hint = Common.ControlOverlays().Overlay(Page().Pane(2));
        if (!C.Enabled) {
            ASSERT_NE(Hint, nullptr);
            EXPECT_EQ(Hint->toolTip(), "Available from version: 4.0F");
        }
    }
    ConnectVexa('E');
    // With the function no longer compatible, the same E release no longer holds the tables back.
    Vexa().SetInternalModuleCompatible(false);
    Page().UpdateGUIToHardware();
    EXPECT_TRUE(Page().Pane(2)->isEnabled());
    EXPECT_TRUE(Page().ThresholdEditor()->isEnabled());
}

TEST_F(PageInOutEmulationTest, TheLiveChartSamplesWhileConnectedAndStartsAfreshAfterALoss) {
    ChooseInputType(2);
    Page().EmulationOption(1)->click();
    Refresh();
    Page().CyclicUpdate();
    EXPECT_EQ(Page().LiveChart()->SampleCount(), 0);
    ConnectVexa('I');
    Set(N().Input, 0.7);
    for (int I = 0; I < 3; ++I) Page().CyclicUpdate();
    // While connected, each cyclic update takes one sample, and series 0 holds the same three
    // points.
    EXPECT_EQ(Page().LiveChart()->SampleCount(), 3);
    EXPECT_EQ(Page().LiveChart()->PointCount(0), 3);
    Vexa().SetInternalModuleCompatible(false);
    Page().CyclicUpdate();
    // Losing the device keeps the chart as it was. The first update after reconnecting clears it,
    // leaving only the new sample.
    EXPECT_EQ(Page().LiveChart()->SampleCount(), 3);
    Vexa().SetInternalModuleCompatible(true);
    Page().CyclicUpdate();
    EXPECT_EQ(Page().LiveChart()->SampleCount(), 1);
}

TEST_F(PageInOutEmulationTest, StandardResetsTheCurveAndTheTable) {
    ChooseInputType(3);
    Set(N().PointX(1), 1.0);
    Set(N().Thresholds[2](7), 2.0);
    Set(N().RectMax, 3.0);
    // Reading needs the function on a device, so it fails here. Standard resets point 1 to 2.5,
    // the middle of the 0 - 5 V range, cell (2, 7) to 0.5 and RectMax to 0.8.
    EXPECT_FALSE(Page().SettingsAction(sbRead, false));
    ASSERT_TRUE(Page().SettingsAction(sbStandard, true));
    EXPECT_DOUBLE_EQ(Get(N().PointX(1)), 2.5);
    EXPECT_DOUBLE_EQ(Threshold(2, 7), 0.5);
    EXPECT_DOUBLE_EQ(Get(N().RectMax), 0.8);
}

TEST_F(PageInOutEmulation2Test, EachPageEditsItsOwnLambda) {
    // The second page writes the AnalogInputType2 and Lam2 variables, while the first lambda keeps
    // input type 1, emulation 0 and threshold 0.5.
    EXPECT_EQ(Page().windowTitle(), "PageInOutEmulation2");
    ChooseInputType(3);
    EXPECT_EQ(UiInt("AnalogInputType2"), 3);
    EXPECT_EQ(UiInt("AnalogInputType1"), 1);
    Page().EmulationOption(2)->click();
    EXPECT_EQ(UiInt("Lam2EmulationType"), 2);
    EXPECT_EQ(UiInt("Lam1EmulationType"), 0);
    Select(0, 0, 0, 1);
    Page().SelectedThreshold()->setValue(2.2);
    EXPECT_DOUBLE_EQ(Get(kv::Lam2EmuRectThreshold0(1)), 2.2);
    EXPECT_DOUBLE_EQ(Get(kv::Lam1EmuRectThreshold0(1)), 0.5);
}

}  // namespace
}  // namespace kestro::test
