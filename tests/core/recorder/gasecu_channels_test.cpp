// The Gas ECU's recorder channels, and a recorder fed by the work loop against the simulator.
#include <gtest/gtest.h>

#include <map>

#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/link/port_list.h"
#include "core/recorder/data_recorder.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace kestro {
namespace {

// A manager with its UI state, a Gas ECU protocol on the manager's port, and the module on top of
// it. Variables are merged only once the module exists. The destructor waits on the timer thread
// before the members are destroyed.
struct TGasEcu {
    TManager Manager;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol;
    std::unique_ptr<TModuleKestro> Module;
    TGasEcu() {
        Manager.SetUIState(&UI);
        Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
        Module = std::make_unique<TModuleKestro>(Manager, UI, Protocol.get());
        Manager.MergeVariables();
    }
    ~TGasEcu() { Manager.TimerThread().WaitFor(); }
};

TEST(GasEcuChannels, EveryCategoryWithItsChannels) {
    TGasEcu G;
    TVariableRecList All;
    G.Manager.AddRecorderVariables(All);
    std::map<std::string, int> PerCategory;
    std::map<std::string, const TVariableRec*> ByName;
    // Every channel's source must be found in the device state.
    for (int I = 0; I < All.Count(); ++I) {
        // Sampled from the device side, which only the device thread writes.
        EXPECT_TRUE(G.Manager.InternalDevState().VariableByName(All[I].Source->Name())) << All[I].Source->Name();
        ++PerCategory[All[I].Category];
        ByName[All[I].Source->Name()] = &All[I];
    }
    // 22 + 8 + 8 + 10 + 8 + 8 gives 64 channels in all.
    EXPECT_EQ(PerCategory, (std::map<std::string, int>{{"Readings", 22},
                                                       {"Readings (petrol)", 8},
                                                       {"Readings (gas)", 8},
                                                       {"Actual corrections", 10},
                                                       {"debugCnts1", 8},
                                                       {"debugCnts2", 8}}));
    // Colour, range, visibility and permanence expected for a sample of channels, one or more from
    // each category. Every one must also be recorded.
    struct TWant {
        const char* Name;
        TColor Color;
        double Min, Max;
        bool Visible, Permanent;
    } Wants[] = {
        {"RealSystemState", 6316128, 0, 5, false, true},
        {"RealPred", 16744576, 0, 3, false, false},
        {"RealTgas", 16711935, -30, 120, true, false},
        {"RealCylinderIsCarAccelTbInjs", 4210943, 0, 255, false, false},
        {"RealCyl1AddPetrolTimeForModelCalculation", 8454016, 0, 100, false, false},
        {"RealActualOBDAdaptCorrValB2", 8454016, -128, 127, true, false},
        {"RealDebugCounters2_8", 65535, 0, 255, false, false},
        {"RealTimeLPG_8", 65280, 0, 30, true, false},
    };
    for (const auto& W : Wants) {
        ASSERT_TRUE(ByName.count(W.Name)) << W.Name;
        const TVariableRec& R = *ByName[W.Name];
        EXPECT_EQ(R.Color, W.Color) << W.Name;
        EXPECT_EQ(R.RangeMin, W.Min) << W.Name;
        EXPECT_EQ(R.RangeMax, W.Max) << W.Name;
        EXPECT_EQ(R.Visible, W.Visible) << W.Name;
        EXPECT_EQ(R.Permanent, W.Permanent) << W.Name;
        EXPECT_TRUE(R.Recorded) << W.Name;
    }
    TDataRecorder Recorder(&G.Manager);
    // With no list given, PrepareSettings takes the manager's channels, and all 64 end up current.
    EXPECT_NO_THROW(Recorder.PrepareSettings());
    EXPECT_EQ(Recorder.CurrentVariables().Count(), All.Count());
}

TEST(GasEcuChannels, WorkLoopFillsTheRecorder) {
    // A simulator process playing a release I Gas ECU. The manager's port is pointed at it by its
    // path.
    test::TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    TGasEcu G;
    TDataRecorder Recorder(&G.Manager);
    Recorder.PrepareSettings();
    Recorder.ClearBuffer(true);
    G.Manager.ComPort().SetComDevice(PortNumberForName(Sim.Path()));
    G.Manager.TimerThread().SetEnabled(true);
    // Recording starts only after the module is compatible and has polled the readings more than
    // twice, so samples come from a running loop.
    ASSERT_TRUE(test::WaitFor([&] { return G.Module->ModuleCompatible() && G.Module->ReadingsPollCount() > 2; }));
    Recorder.StartRecording();
    ASSERT_TRUE(test::WaitFor([&] { return Recorder.DataCount() >= 20; }));
    Recorder.StopRecording();
    G.Manager.TimerThread().SetEnabled(false);
    const int N = Recorder.DataCount();
    // The channel list of the set holding the last sample; RPM's index in it is the channel passed
    // to MinMax.
    const TVariableRecList L = Recorder.ChannelsAt(N - 1);
    int Rpm = -1;
    for (int I = 0; I < L.Count(); ++I)
        if (L[I].Source->Name() == "RealRPM") Rpm = I;
    ASSERT_GE(Rpm, 0);
    // The last ten samples must lie inside the idle band, between 500 and 2000.
    const auto M = Recorder.MinMax(Rpm, N - 10, N);
    ASSERT_TRUE(M.Valid);
    EXPECT_GT(M.Min, 500) << "an idling engine";
    EXPECT_LT(M.Max, 2000);
}

}  // namespace
}  // namespace kestro
