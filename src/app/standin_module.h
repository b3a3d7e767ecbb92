#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/devices/base_module.h"
#include "core/model/dev_state.h"
#include "core/model/device_info.h"

namespace kestro {

// A device module whose device the program cannot talk to yet (the OBD adapter, the OBD and
// Vexa functions, the first-generation adapter, the bootloader). It has its name, its place in
// the module tree, its protocol and its Enabled flag, takes part in every connection start, and
// never answers, so it never becomes compatible by itself. It keeps the few facts of its device
// that the logic decides on, so the logic's decisions are complete before the real module lands.
class TStandInModule : public TBaseModule, public IDeviceMainModule {
public:
    // WithDeviceInfo: the device has an identity of its own (the OBD adapter), with the firmware
    // files of UpgraderFileExtension.
    TStandInModule(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol, std::string Name,
                   bool WithDeviceInfo = false, const std::string& UpgraderFileExtension = {});
    ~TStandInModule() override;

    // TBaseModule
    std::string GetModuleName() const override { return FName; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void AddRecorderVariables(TVariableRecList&) override {}
    void IsVariableRecordable(TVariable&, bool&) override {}
    void InitCommunication() override {}
    void PrepareFileSections(TSectionNames&) override {}
    void ReadInitParameters() override {}
    void TimerThreadWorkStep() override {}
    void WriteAllParameters(TDataTransferOptions) override {}

    // IDeviceMainModule: no exchange ever succeeds.
    bool GetTest(bool) override { return false; }
    bool GetInfo() override { return false; }
    bool GoToBootloader() override { return false; }
    std::string GetAppFirmwareVersion(TVersionAppFormatOption Option) override;
    std::string GetBootFirmwareVersion(TVersionBootFormatOption Option) override;

    // The device's own identity, or none.
    TDeviceInfo* OwnDeviceInfo() const { return FOwnDeviceInfo.get(); }
    // The identity this module serves (the bootloader: the Gas ECU's or the adapter's).
    TDeviceInfo* DeviceInfo() const { return FDeviceInfo; }
    void SetDeviceInfo(TDeviceInfo* Value) { FDeviceInfo = Value; }

    // The adapter's supported-modules mask: bit 0 the OBD function, bit 1 the Vexa functions.
    std::uint8_t SupportedModules() const { return FSupportedModules; }
    void SetSupportedModules(std::uint8_t Value) { FSupportedModules = Value; }
    // The bootloader's report: the application family it serves and its main version.
    int BootAppFamily() const { return FBootAppFamily; }
    void SetBootAppFamily(int Value) { FBootAppFamily = Value; }
    int BootMainVersion() const { return FBootMainVersion; }
    void SetBootMainVersion(int Value) { FBootMainVersion = Value; }
    // The OBD function: carried by the Gas ECU (true) or by the OBD adapter.
    bool UsedWithGasEcu() const { return FUsedWithGasEcu; }
    void SetUsedWithGasEcu(bool Value) { FUsedWithGasEcu = Value; }

private:
    std::string FName;
    std::unique_ptr<TBaseDevState> FDevState;
    std::unique_ptr<TModuleUIState<TBaseDevState>> FUIState;
    std::unique_ptr<TDeviceInfo> FOwnDeviceInfo;
    TDeviceInfo* FDeviceInfo = nullptr;
    std::atomic<std::uint8_t> FSupportedModules{0};
    std::atomic<int> FBootAppFamily{0};
    std::atomic<int> FBootMainVersion{0};
    std::atomic<bool> FUsedWithGasEcu{false};
};

}  // namespace kestro
