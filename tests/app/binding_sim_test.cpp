// End to end: a user edit on a bound control reaches the simulated Gas ECU through the queued
// settings write of the work loop, and comes back from it.

#include "binding_fixture.h"

#include "support/sim_process.h"
#include "support/wait.h"

#include <QCoreApplication>

namespace kestro {
namespace {

// What a settings page does when the device thread's time for its writes has come.
class TConfigWriter : public IBaseSettings {
public:
    explicit TConfigWriter(TModuleKestro& Module) : FModule(Module) {}
    void WriteSettings() override {
        if (FModule.WriteConfiguration(KestroConfigSections())) ++Writes;
    }
    std::atomic<int> Writes{0};

private:
    TModuleKestro& FModule;
};

class BindingSimTest : public ::testing::Test {
protected:
    BindingSimTest() {
        Module = std::make_unique<TModuleKestro>(M, Logic.UIState(), Protocol.get());
        Logic.Create();
        M.ComPort().SetDevicePath(Sim.Path());
        Page.setObjectName("PageBasic");
    }
    ~BindingSimTest() override {
        M.TimerThread().SetEnabled(false);
        M.TimerThread().WaitFor();
        Logic.UnbindControls(&Page);
    }
    TVariable& Var(const char* Name) { return Logic.UIState().RequireVariable(Name); }

    test::TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    TManager M;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    test::TTestLogic Logic{M};
    std::unique_ptr<TModuleKestro> Module;
    QWidget Page;
};

TEST_F(BindingSimTest, UserEditIsWrittenToTheDeviceAndReadBack) {
    auto* Rpm = new QSpinBox(&Page);
    Rpm->setObjectName("UdSwitchingRpm");
    Rpm->setRange(0, 10000);
    TVariable& V = Var("ConfigSwitchingRpm");
    TBinding& B = Logic.Bind(V, Rpm, "", "OnChange", {boReadWrite, boIntValue}, "Position");
    TConfigWriter Writer(*Module);
    // The page's own handler: the edit is the user's, and goes to the device in the next batch.
    B.SetOnSavedControlChange([&](QObject*, int) {
        {
            TAtomicSectionGuard Guard;
            V.SetDirty(true);
        }
        M.AddPendingSettingsWrite(&Writer, 0);
    });

    M.ChangePort(M.DevicePortNumber(), true);
    ASSERT_TRUE(M.DeviceCompatible());
    Logic.ForceBindingEvents("PageBasic");
    const int Shown = Rpm->value();
    EXPECT_EQ(Shown, V.IntValue());
    const int Edited = Shown == 1850 ? 1900 : 1850;

    M.TimerThread().SetEnabled(true);
    Rpm->setValue(Edited);
    EXPECT_EQ(V.IntValue(), Edited);
    ASSERT_TRUE(test::WaitFor([&] { return Writer.Writes > 0; }));
    M.TimerThread().SetEnabled(false);
    {
        TAtomicSectionGuard Guard;
        EXPECT_FALSE(V.Dirty());
    }

    // Another value in the UI state, then a fresh read of the device brings the edit back.
    {
        TAtomicSectionGuard Guard;
        V.SetIntValue(Shown);
    }
    {
        TManagerLockGuard Lock(M.ManagerLock());
        ASSERT_TRUE(Module->ReadConfiguration(KestroConfigSections()));
    }
    Logic.CopyFromDevState(snAppBasic, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    Logic.ProcessBindingEvents("PageBasic");
    EXPECT_EQ(M.InternalDevState().RequireVariable("ConfigSwitchingRpm").IntValue(), Edited);
    EXPECT_EQ(Rpm->value(), Edited);
}

}  // namespace
}  // namespace kestro
