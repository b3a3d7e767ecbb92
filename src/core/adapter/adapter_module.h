#pragma once

// The OBD Adapter: a box that reads the car's petrol controller and shares it with the Gas ECU.
// It sits behind the Gas ECU on the same line, or alone. The module identifies it, reads its
// state, sends its actions and answers the checks the window makes of it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/devices/base_module.h"
#include "core/model/dev_state.h"
#include "core/model/device_info.h"

namespace kestro {

class TKestroProtocol;
class TModuleBootloader;

enum TDoActionAdapter : std::uint8_t {
    doACT_ADAPTER_UNKNOWN,
    doACT_ADAPTER_ALLOW_INTERNAL_COMM_WITH_ECU,
    doACT_ADAPTER_BLOCK_INTERNAL_COMM_WITH_ECU,
    doACT_ADAPTER_GET_STATE,
    doACT_ADAPTER_TEST_MODE_INIT_1,
    doACT_ADAPTER_TEST_MODE_INIT_2,
    doACT_ADAPTER_TEST_MODE_INIT_3,
    doACT_ADAPTER_TEST_MODE_REQUEST,
    doACT_ADAPTER_TEST_MODE_EXIT,
    doACT_ADAPTER_RESET_EEPROM_FIRMWARE,
    doACT_ADAPTER_blockReturnUartTo9600,
    doACT_ADAPTER_allowReturnUartTo9600,
};

// The adapter's product code and application type this program serves.
inline constexpr int AdapterProductCode = 2;
inline constexpr int AdapterApplicationType = 1;
// The shortest identity reply that carries the whole information block.
inline constexpr std::size_t AdapterInfoReplyLength = 68;

class TDevStateAdapter : public TBaseDevState {
public:
    explicit TDevStateAdapter(TGlobalDevState& Parent);

    TByteVariable *TestAdapterMainVersion, *TestAdapterReleaseVersion, *TestAdapterCompatBootVersion,
        *TestAdapterProductFamilyName, *TestAdapterApplicationType, *TestAdapterSupportedModules,
        *TestAdapterOBDMainVersion, *TestAdapterOBDReleaseVersion, *TestAdapterOBDRevisionVersion,
        *TestAdapterVexaMainVersion, *TestAdapterVexaReleaseVersion, *TestAdapterVexaRevisionVersion;
    TByteVariable *AdapterDeviceType, *AdapterSoftOptions, *AdapterHardwareOptions, *AdapterHardwareVersion;
    TBoolByteVariable *AdapterHelper1, *AdapterHelper2;
    TByteVariable* AdapterNrOfDetectionECU;
    TByteVariable *AdapterTestModeGlobalResult, *AdapterTestModeStatus, *AdapterTestModeNrOfCanErr,
        *AdapterTestModeKlineResult, *AdapterTestModeCanResult, *AdapterTestModeLlineResult,
        *AdapterTestModeVexaResult;
};

class TUIStateAdapter : public TModuleUIState<TDevStateAdapter> {
public:
    explicit TUIStateAdapter(TGlobalUIState& Parent);

    TBoolByteVariable *IsAllowInternalCommunicationWithECU, *IsSendingInternalDataToECU,
        *IsWaitingForInternalResponseFromECU, *IsOBDsettingsChanged, *IsOBDrequestToReinit;
    TBoolByteVariable *IsGasECUversionDetected, *IsGasECUversionDetecting, *IsBreltpresent, *IsLumrapresent,
        *IsInvalidECU, *IsWaitingForGasECU, *IsWaitingForConfigsFromECU;
};

// What the command line and the window read of an adapter in one go.
struct TAdapterIdentity {
    int MainVersion = 0;
    std::string Release;  // the letter, upper-cased; empty when none
    int SupportedModules = 0;
    int ProductCode = 0;
    int ApplicationType = 0;
    int ServiceMode = 0;
};

class TModuleAdapter : public TBaseModule, public IDeviceMainModule {
public:
    TModuleAdapter(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol);
    ~TModuleAdapter() override;

    // TBaseModule
    void AddRecorderVariables(TVariableRecList&) override {}
    void IsVariableRecordable(TVariable&, bool&) override {}
    std::string GetModuleName() const override { return "Adapter"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void InitCommunication() override;
    void PrepareFileSections(TSectionNames&) override {}
    void ReadInitParameters() override { GetInfo(); }
    void TimerThreadWorkStep() override;
    void WriteAllParameters(TDataTransferOptions) override {}

    // IDeviceMainModule
    bool GetTest(bool RepeatCommandIfError) override;
    bool GetInfo() override;
    bool GoToBootloader() override;
    std::string GetAppFirmwareVersion(TVersionAppFormatOption Option) override;
    std::string GetBootFirmwareVersion(TVersionBootFormatOption Option) override;
    std::string AppFirmwareVersion(TVersionAppFormatOption Option) const;
    std::string BootFirmwareVersion(TVersionBootFormatOption Option) const;
    // Product name and application type, as the window's caption shows them.
    std::string ProductText() const;

    bool DoAction(TDoActionAdapter Param);

    // The bootloader module, whose restart of an application lets the test through while the
    // Gas ECU is not yet back.
    void SetBootloader(const TModuleBootloader* Value) { FBootloader = Value; }

    TDeviceInfo& DeviceInfo() const { return *FDeviceInfo; }
    TUIStateAdapter& UIState() const { return *FUIState; }
    TAdapterIdentity Identity() const;
    // Bit 0: the adapter carries the OBD function; bit 1: the Vexa functions.
    int SupportedModules() const;
    // The release letter of the identity, upper-cased; empty when none was read.
    std::string Release() const;

    // The checks the window makes of a connected adapter.
    bool CheckProductNameValid(std::string& SupportedPN) const;
    bool CheckApplicationTypeValid(std::string& SupportedAT) const;
    bool ServiceModeActive() const;
    bool IncompatibleFirmwareSoftware(std::string& StrF, std::string& StrS) const;
    std::string GetFullInfo(TFullInfoType InfoType) const;

    std::uint8_t TestModeInitResult() const { return FTestModeInitResult; }
    bool IsNormalModeActive() const { return FIsNormalModeActive; }

private:
    TKestroProtocol& Proto() const;
    bool Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer);
    bool SendTest(TAnswerArray& Answer, bool RepeatCommandIfError);
    void RegisterError(const std::string& Text);
    void CopyFromDevState(TSectionName Section);

    std::unique_ptr<TDevStateAdapter> FDevState;
    std::unique_ptr<TUIStateAdapter> FUIState;
    std::unique_ptr<TDeviceInfo> FDeviceInfo;
    const TModuleBootloader* FBootloader = nullptr;
    std::atomic<std::uint8_t> FTestModeInitResult{0};
    std::atomic<bool> FIsTestModeRequest{false}, FIsTestModeInit{false}, FIsTestModeInitCanErr{false},
        FIsTestModeActive{false}, FIsNormalModeActive{false};
};

// The first-generation adapter, recognised only so that the program can refuse it.
class TModuleAdapterV1 : public TBaseModule {
public:
    // The whole reply to the test request, preamble and checksum included.
    static constexpr int TestReplyLength = 6;

    TModuleAdapterV1(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol);
    ~TModuleAdapterV1() override;

    void AddRecorderVariables(TVariableRecList&) override {}
    void IsVariableRecordable(TVariable&, bool&) override {}
    std::string GetModuleName() const override { return "AdapterV1"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void InitCommunication() override;
    void PrepareFileSections(TSectionNames&) override {}
    void ReadInitParameters() override {}
    void TimerThreadWorkStep() override {}
    void WriteAllParameters(TDataTransferOptions) override {}

    bool GetTest(bool RepeatCommandIfError);
    static std::string GetApplicationTypeString(bool Short) { return Short ? "OBDv1" : "OBD v1"; }

    // The second-generation module: when that one answered, this one stands down.
    void SetAdapter(const TModuleAdapter* Value) { FAdapter = Value; }
    void SetBootloader(const TModuleBootloader* Value) { FBootloader = Value; }

private:
    std::unique_ptr<TBaseDevState> FDevState;
    std::unique_ptr<TModuleUIState<TBaseDevState>> FUIState;
    const TModuleAdapter* FAdapter = nullptr;
    const TModuleBootloader* FBootloader = nullptr;
};

// The adapter's two product-information texts (the status page, the window's information):
// its firmware and its hardware line. Warning: shown in red (a bootloader, or a first-generation
// adapter this program refuses).
struct TAdapterProductTexts {
    std::string Version, Info;
    bool Warning = false;
};
TAdapterProductTexts AdapterProductTexts(const TModuleAdapter& Adapter, bool Connected, bool Bootloader,
                                         bool FirstGeneration);

// Texts of the adapter's identity codes; Short gives the compact label.
std::string GetAdapterProductNameString(int Code, bool Short);
std::string GetAdapterKitTypeString(int Code, bool Short);
std::string GetAdapterApplicationTypeString(int Code, bool Short);
std::string GetAdapterEmptyCodeString(int Code, bool Short);  // hardware cylinders, emulator type
std::string GetAdapterDeviceTypeString(int Code, bool Short);
std::string GetAdapterOptionsString(int Code, bool Short);  // soft and hardware options, version

}  // namespace kestro
