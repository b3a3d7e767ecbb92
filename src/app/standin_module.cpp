#include "app/standin_module.h"

#include "core/devices/manager.h"

namespace kestro {

TStandInModule::TStandInModule(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol,
                               std::string Name)
    : TBaseModule(Manager, AProtocol), FName(std::move(Name)) {
    FDevState = std::make_unique<TBaseDevState>(Manager.InternalDevState());
    FUIState = std::make_unique<TModuleUIState<TBaseDevState>>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
}

TStandInModule::~TStandInModule() = default;

}  // namespace kestro
