#pragma once

#include <memory>
#include <string>

#include "core/devices/base_module.h"
#include "core/model/dev_state.h"

namespace kestro {

// A device module whose device the program cannot talk to yet (the Vexa functions). It has its
// name, its place in the module tree, its protocol and its Enabled flag, takes part in every
// connection start, and never answers, so it never becomes compatible by itself.
class TStandInModule : public TBaseModule {
public:
    TStandInModule(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol, std::string Name);
    ~TStandInModule() override;

    std::string GetModuleName() const override { return FName; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void AddRecorderVariables(TVariableRecList&) override {}
    void IsVariableRecordable(TVariable&, bool&) override {}
    void InitCommunication() override {}
    void PrepareFileSections(TSectionNames&) override {}
    void ReadInitParameters() override {}
    void TimerThreadWorkStep() override {}
    void WriteAllParameters(TDataTransferOptions) override {}

private:
    std::string FName;
    std::unique_ptr<TBaseDevState> FDevState;
    std::unique_ptr<TModuleUIState<TBaseDevState>> FUIState;
};

}  // namespace kestro
