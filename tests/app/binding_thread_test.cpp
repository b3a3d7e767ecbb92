#include "binding_fixture.h"

#include "core/common/lock_order.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QFrame>

#include <atomic>
#include <thread>

namespace kestro {
namespace {

using test::TLogicFixture;

class BindingThreadTest : public TLogicFixture {};

TEST_F(BindingThreadTest, ARefreshAskedForOffTheGuiThreadIsKept) {
    TVariable& V = Var("ConfigCylindersCount");
    auto* S = Make<QSpinBox>("UdCylinders");
    TBinding& B = Logic.Bind(V, S, "", "", {boReadOnly, boIntValue}, "Position");
    Logic.ForceBindingEvents(std::string());
    const int Before = S->value();
    DevVar("ConfigCylindersCount").SetIntValue(Before + 1);
    std::thread Worker([&] {
        Logic.UIState().CopyFromDevState(SectionText(snAppBasic), {vcopyReadOnly, vcopyWriteOnly});
        Logic.UpdateBoundControl(B);
        // "Refresh everything" from the device thread marks instead.
        Logic.UIState().OnVariableChange()(nullptr);
    });
    Worker.join();
    EXPECT_EQ(S->value(), Before);
    EXPECT_TRUE(B.RequiresUpdate());
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(S->value(), Before + 1);
    EXPECT_FALSE(B.RequiresUpdate());
}

TEST_F(BindingThreadTest, DeviceThreadCopiesWhileTheGuiBindsEditsAndUnbinds) {
    const char* Names[] = {"ConfigCylindersCount", "ConfigSwitchingRpm", "ConfigSwitchingDelay", "ConfigValveOpenTime"};
    std::atomic<bool> Stop{false};
    std::atomic<int> Copies{0};
    std::thread Device([&] {
        int N = 0;
        while (!Stop) {
            {
                TManagerLockGuard Lock(M.ManagerLock());
                TAtomicSectionGuard Guard;
                for (const char* Name : Names) DevVar(Name).SetIntValue(N % 10);
            }
            Logic.UIState().CopyFromDevState(SectionText(snAppBasic), {vcopyReadOnly, vcopyWriteOnly});
            ++N;
            ++Copies;
            // A work loop pauses between its steps; a loop that never lets go starves the GUI
            // thread of the locks under a slow build (ThreadSanitizer).
            std::this_thread::yield();
        }
    });

    int Rounds = 0;
    const bool Enough = test::WaitFor([&] {
        auto* Panel = new QWidget(&Page);
        for (const char* Name : Names) {
            auto* S = new QSpinBox(Panel);
            S->setObjectName(QString("Ud") + Name);
            S->setRange(0, 10000);
            Logic.Bind(Var(Name), S, "PageTest", "OnChange", {boReadWrite, boIntValue}, "Position");
            auto* L = new QLabel(Panel);
            L->setObjectName(QString("Lbl") + Name);
            Logic.Bind(Var(Name), L, "PageTest", "", {boReadOnly, boFormatted}, "Caption");
        }
        Logic.ProcessBindingEvents(std::string());
        // A user edit amid the copies.
        Panel->findChild<QSpinBox*>()->setValue(Rounds % 7 + 1);
        Logic.ForceBindingEvents("PageTest");
        Logic.UnbindControls(Panel);
        delete Panel;
        ++Rounds;
        return Rounds >= 20 && Copies >= 20;
    });
    Stop = true;
    Device.join();
    EXPECT_TRUE(Enough);

    // What the last copy left is what a fresh binding shows.
    auto* S = Make<QSpinBox>("UdLast");
    S->setRange(0, 10000);
    Logic.Bind(Var("ConfigValveOpenTime"), S, "", "", {boReadOnly, boIntValue}, "Position");
    DevVar("ConfigValveOpenTime").SetIntValue(1234);
    Logic.CopyFromDevState(snAppBasic, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(S->value(), 1234);
}

// The program's own controls come in through the registration point; a control is never
// written inside the atomic section, and never with its signals live.
TEST_F(BindingThreadTest, ControlsAreWrittenOutsideTheAtomicSectionWithSignalsBlocked) {
    static std::atomic<int> WritesInsideSection{0}, WritesWithSignals{0}, Writes{0};
    WritesInsideSection = WritesWithSignals = Writes = 0;
    TWidgetAdapter Gauge{&QFrame::staticMetaObject, ckOther, {}, {}};
    TPropertyInfo Position;
    Position.Name = "Position";
    Position.Kind = pkInteger;
    Position.TypeName = "Integer";
    Position.Get = [](const QObject* O) { return TPropertyValue(O->property("gaugePosition").toInt()); };
    Position.Set = [](QObject* O, const TPropertyValue& V) {
        ++Writes;
        if (HeldLocks(TLockRank::AtomicSection) > 0) ++WritesInsideSection;
        if (!O->signalsBlocked()) ++WritesWithSignals;
        O->setProperty("gaugePosition", V.toInt());
    };
    Gauge.Properties.push_back(Position);
    RegisterWidgetAdapter(Gauge);

    auto* F = Make<QFrame>("GaugeRpm");
    Logic.Bind(Var("ConfigSwitchingRpm"), F, "", "", {boReadOnly, boIntValue}, "Position");
    DevVar("ConfigSwitchingRpm").SetIntValue(2500);
    Logic.CopyFromDevState(snAppBasic, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(F->property("gaugePosition").toInt(), 2500);
    EXPECT_EQ(Writes, 1);
    EXPECT_EQ(WritesInsideSection, 0);
    EXPECT_EQ(WritesWithSignals, 0);
}

// A page's handler that takes the manager's lock runs after the variable was written, outside
// the atomic section (the lock order is checked in test builds: a reversal aborts).
TEST_F(BindingThreadTest, APageHandlerMayTakeTheManagersLock) {
    auto* S = Make<QSpinBox>("UdLocked");
    S->setRange(0, 100);
    TBinding& B = Logic.Bind(Var("ConfigCylindersCount"), S, "", "OnChange", {boReadWrite, boIntValue}, "Position");
    int Seen = -1;
    B.SetOnSavedControlChange([&](QObject*, int) {
        TManagerLockGuard Lock(M.ManagerLock());
        Seen = Var("ConfigCylindersCount").IntValue();
    });
    S->setValue(6);
    EXPECT_EQ(Seen, 6);
}

}  // namespace
}  // namespace kestro
