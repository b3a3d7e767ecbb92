// End to end: a user edit on a bound control reaches the simulated Gas ECU through the queued
// settings write of the work loop, and comes back from it.

#include "binding_fixture.h"

#include "support/sim_process.h"
#include "support/wait.h"

#include <QCoreApplication>

namespace kestro {
namespace {

class BindingSimTest : public ::testing::Test {
protected:
    BindingSimTest() {
        Module = std::make_unique<TModuleKestro>(M, Logic.UIState(), Protocol.get());
        Logic.Create();
        M.ComPort().SetDevicePath(Sim.Path());
        Page->setObjectName("PageBasic");
    }
    ~BindingSimTest() override {
        M.TimerThread().SetEnabled(false);
        M.TimerThread().WaitFor();
        if (Page) Logic.UnbindControls(Page.get());
    }
    TVariable& Var(const char* Name) { return Logic.UIState().RequireVariable(Name); }

    // The switching RPM bound on the page as the Basic page binds it, an edit queued as an
    // auto-save edit is: the page's sections, never the page.
    QSpinBox* BindSwitchingRpm() {
        auto* Rpm = new QSpinBox(Page.get());
        Rpm->setObjectName("UdSwitchingRpm");
        Rpm->setRange(0, 10000);
        TVariable& V = Var("ConfigSwitchingRpm");
        TBinding& B = Logic.Bind(V, Rpm, "", "OnChange", {boReadWrite, boIntValue}, "Position");
        B.SetOnSavedControlChange([this, &V](QObject*, int) {
            {
                TAtomicSectionGuard Guard;
                V.SetDirty(true);
            }
            M.AddPendingSettingsWrite(*Module, {snAppBasic});
        });
        return Rpm;
    }
    int DeviceSwitchingRpm() {
        {
            TManagerLockGuard Lock(M.ManagerLock());
            EXPECT_TRUE(Module->ReadConfiguration(KestroConfigSections()));
        }
        TAtomicSectionGuard Guard;
        return M.InternalDevState().RequireVariable("ConfigSwitchingRpm").IntValue();
    }

    test::TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    TManager M;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    test::TTestLogic Logic{M};
    std::unique_ptr<TModuleKestro> Module;
    std::unique_ptr<QWidget> Page = std::make_unique<QWidget>();
};

TEST_F(BindingSimTest, UserEditIsWrittenToTheDeviceAndReadBack) {
    QSpinBox* Rpm = BindSwitchingRpm();
    TVariable& V = Var("ConfigSwitchingRpm");

    M.ChangePort(M.DevicePortNumber(), true);
    ASSERT_TRUE(M.DeviceCompatible());
    Logic.ForceBindingEvents("PageBasic");
    const int Shown = Rpm->value();
    EXPECT_EQ(Shown, V.IntValue());
    const int Edited = Shown == 1850 ? 1900 : 1850;

    M.TimerThread().SetEnabled(true);
    Rpm->setValue(Edited);
    EXPECT_EQ(V.IntValue(), Edited);
    ASSERT_TRUE(test::WaitFor([&] { return !M.PendingSettingsWrite(); }));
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

TEST_F(BindingSimTest, EditReachesTheDeviceAfterThePageIsGone) {
    QSpinBox* Rpm = BindSwitchingRpm();
    M.ChangePort(M.DevicePortNumber(), true);
    ASSERT_TRUE(M.DeviceCompatible());
    Logic.ForceBindingEvents("PageBasic");
    const int Edited = Rpm->value() == 1850 ? 1900 : 1850;

    M.TimerThread().SetEnabled(true);
    Rpm->setValue(Edited);
    ASSERT_TRUE(M.PendingSettingsWrite());
    // The user leaves before the write falls due: nothing of the page is left for the device
    // thread to touch.
    Logic.UnbindControls(Page.get());
    Page.reset();
    ASSERT_TRUE(test::WaitFor([&] { return !M.PendingSettingsWrite(); }));
    M.TimerThread().SetEnabled(false);
    M.TimerThread().WaitFor();
    EXPECT_EQ(DeviceSwitchingRpm(), Edited);
}

}  // namespace
}  // namespace kestro
