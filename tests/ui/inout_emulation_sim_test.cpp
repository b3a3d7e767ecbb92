// End to end: the lambda 1 emulation page against the simulated Gas ECU that carries the Vexa
// function: a curve and a threshold edited on the page reach the function's stored blocks, and
// "Read" brings them back onto the page.

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/logic.h"
#include "core/vexa/vexa_module.h"
#include "core/vexa/vexa_vars.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/inout/page_inout_emulation.h"
#include "ui/program.h"
#include "ui/program_fixture.h"

namespace kestro::test {
namespace {

template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return Done();
    }, Deadline);
}

class InOutEmulationSimTest : public TProgramFixture {
protected:
    void TearDown() override { Program.reset(); }

    // The bytes the function stores: "config HH .." or "rect 1 HH ..".
    std::vector<int> Stored(const std::string& Command, int Skip) {
        std::istringstream In(Sim.Control(Command));
        std::string Word;
        for (int I = 0; I < Skip && In >> Word;) ++I;
        std::vector<int> Bytes;
        while (In >> Word) Bytes.push_back(std::stoi(Word, nullptr, 16));
        return Bytes;
    }
    std::vector<int> Config() { return Stored("vexa config", 1); }
    std::vector<int> Rect1() { return Stored("vexa rect 1", 2); }

    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(InOutEmulationSimTest, ACurveAndAThresholdAreWrittenAndReadBack) {
    TProgram& P = Start(QString::fromStdString(Sim.Path()));
    TLogic& L = P.Logic();
    ASSERT_TRUE(WaitWithEvents([&] { return L.ModuleVexa().ModuleCompatible(); }));
    // The connection's settings are on the screen once their backup is written.
    ASSERT_TRUE(WaitWithEvents([&] {
        return QDirIterator(Home.path() + "/data/Lumra/backups", {"*.ddf"}, QDir::Files, QDirIterator::Subdirectories)
            .hasNext();
    }));
    ASSERT_TRUE(WaitWithEvents([&] { return !L.Manager().InitCommunicationInProgress(); }));
    P.Controller().SetWindowView(wvDevicePro_G);
    P.Controller().Action("ActInOutEmulation1")->trigger();
    auto* Page = qobject_cast<TPageInOutEmulation*>(L.GetActivePage());
    ASSERT_NE(Page, nullptr);
    ASSERT_EQ(Page->Lambda(), 1);
    // The function's own settings on the page first (a 0 - 1 V input as it starts).
    ASSERT_TRUE(WaitWithEvents([&] { return Page->InputType()->currentIndex() == 1; }));
    Dialogs.Answers = {mrYes, mrYes, mrYes};

    // Lambda 0 - 5 V, linear, point 2 moved to 2.0 V -> 3.1 V: written by auto-save.
    Page->InputType()->setCurrentIndex(2);
    emit Page->InputType()->activated(2);
    Page->EmulationOption(1)->click();
    Page->PointEdit(1, true)->setValue(2.0);
    Page->PointEdit(1, false)->setValue(3.1);
    // Type, emulation, then the points' millivolts, high byte first.
    const std::vector<int> Curve{0, 0, 0, 0, 0x07, 0xD0, 0x0C, 0x1C, 0x13, 0x88, 0x13, 0x88};
    auto CurveStored = [&] {
        const std::vector<int> C = Config();
        return C.size() >= 22 && C[2] == 3 && C[8] == 1 && std::vector<int>(C.begin() + 10, C.begin() + 22) == Curve;
    };
    ASSERT_TRUE(WaitWithEvents(CurveStored)) << Sim.Control("vexa config");
    // The curve's write also sends the tables; the next edits start after it.
    ASSERT_TRUE(WaitWithEvents([&] { return !L.Manager().PendingSettingsWrite(); }));

    // Rectangular, one threshold of pressure class 1, speed class 3.
    Page->EmulationOption(2)->click();
    QTableWidget* Grid = Page->ThresholdGrid();
    Grid->setCurrentCell(1, 3);
    Page->SelectedThreshold()->setValue(1.2);
    ASSERT_TRUE(WaitWithEvents([&] {
        const std::vector<int> R = Rect1();
        const std::vector<int> C = Config();
        return R.size() == 66 && R[18 + 12 * 1 + 3] == 60 && C.size() > 8 && C[8] == 2;
    })) << Sim.Control("vexa rect 1") << "\nconfig " << Sim.Control("vexa config") << "\nui "
        << L.ModuleVexa().UIState().Var(VexaLambda(1).Thresholds[1](3)).DoubleValue() << " dirty "
        << L.ModuleVexa().UIState().Var(VexaLambda(1).Thresholds[1](3)).Dirty() << " dev "
        << L.ModuleVexa().DevState().Var(VexaLambda(1).Thresholds[1](3)).DoubleValue() << " pending "
        << L.Manager().PendingSettingsWrite() << " sel " << Grid->selectedItems().size();
    const std::vector<int> R = Rect1();
    EXPECT_EQ(R[18 + 12 * 1 + 2], 25);  // its neighbour keeps 0.5 V
    ASSERT_TRUE(WaitWithEvents([&] { return !L.Manager().PendingSettingsWrite(); }));

    // "Read" brings back what the function holds over what the page shows.
    const TVexaLambdaNames& N = VexaLambda(1);
    TUIStateVexa& S = L.ModuleVexa().UIState();
    {
        const bool Monitor = L.UIState().MonitorChanges();
        L.UIState().SetMonitorChanges(false);
        {
            TAtomicSectionGuard Guard;
            S.Var(N.PointY(2)).SetDoubleValue(4.0);
            S.Var(N.Thresholds[1](3)).SetDoubleValue(0.5);
        }
        L.UIState().SetMonitorChanges(Monitor);
    }
    ASSERT_TRUE(L.PerformSettingsAction(sbRead));
    Page->UpdateCyclicValues();
    {
        TAtomicSectionGuard Guard;
        EXPECT_DOUBLE_EQ(S.Var(N.PointX(1)).DoubleValue(), 2.0);
        EXPECT_DOUBLE_EQ(S.Var(N.PointY(1)).DoubleValue(), 3.1);
        EXPECT_DOUBLE_EQ(S.Var(N.PointY(2)).DoubleValue(), 5.0);
        EXPECT_DOUBLE_EQ(S.Var(N.Thresholds[1](3)).DoubleValue(), 1.2);
    }
    EXPECT_DOUBLE_EQ(Page->PointEdit(1, false)->value(), 3.1);
    EXPECT_EQ(Grid->item(1, 3)->text(), "1.2");
}

}  // namespace
}  // namespace kestro::test
