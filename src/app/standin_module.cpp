#include "app/standin_module.h"

#include "core/devices/manager.h"

namespace kestro {

TStandInModule::TStandInModule(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol,
                               std::string Name, bool WithDeviceInfo, const std::string& UpgraderFileExtension)
    : TBaseModule(Manager, AProtocol), FName(std::move(Name)) {
    FDevState = std::make_unique<TBaseDevState>(Manager.InternalDevState());
    FUIState = std::make_unique<TModuleUIState<TBaseDevState>>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
    if (!WithDeviceInfo) return;
    FOwnDeviceInfo = std::make_unique<TDeviceInfo>(*this, *FUIState);
    FOwnDeviceInfo->SetUpgraderFileExtension(UpgraderFileExtension);
    // The identity exists on this side only.
    for (int I = 0; I < FUIState->VariableCount(); ++I) FUIState->Variables(I)->SetLocalVariable(true);
    FOwnDeviceInfo->AppMainVersion().SetOnValueToString(&TDeviceInfo::FormatMainVersionAsString);
    FOwnDeviceInfo->AppReleaseVersion().SetOnValueToString(&TDeviceInfo::FormatReleaseVersionAsString);
    FDeviceInfo = FOwnDeviceInfo.get();
}

TStandInModule::~TStandInModule() = default;

std::string TStandInModule::GetAppFirmwareVersion(TVersionAppFormatOption Option) {
    return FOwnDeviceInfo ? AppVersionText(*FOwnDeviceInfo, Option) : std::string();
}

std::string TStandInModule::GetBootFirmwareVersion(TVersionBootFormatOption Option) {
    return FOwnDeviceInfo ? BootVersionText(*FOwnDeviceInfo, Option) : std::string();
}

}  // namespace kestro
