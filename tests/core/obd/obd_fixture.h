#pragma once

// The OBD module against the simulator's scripted line, with the devices around it played by a
// fake of what the application logic reports.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/common/format.h"
#include "core/devices/manager.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "support/sim_process.h"

namespace kestro::test {

class TFakeCarriers : public IObdCarriers {
public:
    std::string GasEcu = "C";
    std::string Adapter;  // empty: no compatible adapter
    bool Standalone = false;
    bool AdapterTakesActions = true;
    // Noted with every adapter action: the requests the line had seen by then.
    std::function<int()> Clock = [] { return 0; };
    std::vector<std::pair<int, int>> Actions;  // action, Clock()
    int RecorderRefreshes = 0;

    std::string GasEcuRelease() const override { return GasEcu; }
    std::string AdapterRelease() const override { return Adapter; }
    bool AdapterStandalone() const override { return Standalone; }
    bool AdapterDoAction(std::uint8_t Action) override {
        Actions.emplace_back(Action, Clock());
        return !Adapter.empty() && AdapterTakesActions;
    }
    void RecorderRefresh() override { ++RecorderRefreshes; }
};

// A carrier that is simply there: the function is compatible while its carrier is.
class TCarrierModule : public TBaseModule {
public:
    TCarrierModule(TManager& Manager, TGlobalUIState& UI) : TBaseModule(Manager, nullptr) {
        FDevState = std::make_unique<TBaseDevState>(Manager.InternalDevState());
        FUIState = std::make_unique<TModuleUIState<TBaseDevState>>(UI);
        FUIState->SetDevState(FDevState.get());
    }
    void AddRecorderVariables(TVariableRecList&) override {}
    void IsVariableRecordable(TVariable&, bool&) override {}
    std::string GetModuleName() const override { return "Carrier"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void InitCommunication() override {}
    void PrepareFileSections(TSectionNames&) override {}
    void ReadInitParameters() override {}
    void TimerThreadWorkStep() override {}
    void WriteAllParameters(TDataTransferOptions) override {}

private:
    std::unique_ptr<TBaseDevState> FDevState;
    std::unique_ptr<TModuleUIState<TBaseDevState>> FUIState;
};

// Data bytes as the script's "reply" takes them.
inline std::string HexBytes(const std::vector<int>& Bytes) {
    std::string S;
    for (int B : Bytes) S += Format(" %.2X", {B});
    return S;
}

// The readings block's data: the carrier connected on CAN_11_500k to a car that supports the
// fuel system status (0x03), the load (0x04), the short term fuel trim (0x06) and the RPM (0x0C).
// The default allows poll all of these but the load.
inline std::vector<int> ConnectedReadings(std::size_t Size = 62) {
    std::vector<int> D(Size, 0);
    D[4] = 4;                        // OBDactionMain: connected
    D[12] = 4;                       // OBDactualProtocol
    D[15] = 0x20 | 0x10 | 0x04;      // OBDPIDs01to08
    D[16] = 0x10;                    // OBDPIDs09to10
    D[24] = 0x80;                    // OBDStFtB1: 0 %
    return D;
}

class ObdModuleTest : public ::testing::Test {
protected:
    ObdModuleTest() {
        M.SetUIState(&UI);
        Carrier = std::make_unique<TCarrierModule>(M, UI);
        Obd = std::make_unique<TModuleOBD>(M, UI, Protocol.get());
        Obd->SetParent(Carrier.get());
        Obd->SetCarriers(&Carriers);
        Obd->SetUsedWith(true, false);
        M.MergeVariables();
        M.ComPort().SetDevicePath(Sim.Path());
        M.ComPort().Open();
        Carrier->SetInternalModuleCompatible(true);
        M.SetDeviceCompatible(true);
        Obd->SetInternalModuleCompatible(true);
        Carriers.Clock = [this] { return Sim.Count(); };
    }

    void NextReply(const std::vector<int>& Data) { ASSERT_EQ(Sim.Control("next reply" + HexBytes(Data)), "ok"); }
    TVariable& Ui(TVarName Name) const { return UI.RequireVariable(Name.Name); }
    TVariable& Dev(TVarName Name) const { return Obd->DevState().Var(Name.Name); }
    std::string Text(TVarName Name) const {
        TAtomicSectionGuard Guard;
        return Ui(Name).Formatted();
    }
    double Value(TVarName Name) const {
        TAtomicSectionGuard Guard;
        return Ui(Name).DoubleValue();
    }
    void SetUi(TVarName Name, double V) {
        TAtomicSectionGuard Guard;
        Ui(Name).SetDoubleValue(V);
    }
    // As the user's edit through a control: the value, marked as not yet written.
    void Edit(TVarName Name, double V) {
        TAtomicSectionGuard Guard;
        Ui(Name).SetDoubleValue(V);
        Ui(Name).SetDirty(true);
    }
    // Every variable's raw bytes on the user-interface side.
    std::vector<TBytes> UiRaw() const {
        TAtomicSectionGuard Guard;
        std::vector<TBytes> Raw;
        for (int I = 0; I < UI.VariableCount(); ++I) Raw.push_back(UI.Variables(I)->RawData());
        return Raw;
    }
    std::vector<std::string> Errors() const { return M.SessionCommandErrors(); }
    // The request's bytes as the simulator received it, as numbers.
    std::vector<int> LastRequest() {
        std::vector<int> Bytes;
        std::istringstream In(Sim.Last());
        for (std::string B; In >> B;) Bytes.push_back(std::stoi(B, nullptr, 16));
        return Bytes;
    }

    TSimProcess Sim{{"--protocol", "obd-sum"}};
    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piObdSum, &M.ComPort(), &M);
    TFakeCarriers Carriers;
    std::unique_ptr<TCarrierModule> Carrier;
    std::unique_ptr<TModuleOBD> Obd;
};

}  // namespace kestro::test
