#pragma once

// The device module of the Gas ECU: builds every request to the controller, decodes every reply
// into the device-side state, copies the affected sections to the user-interface side, and
// decides on each work step what to poll.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/devices/base_module.h"
#include "core/gasecu/auto_setup.h"
#include "core/gasecu/kestro_commands.h"
#include "core/gasecu/kestro_state.h"
#include "core/gasecu/kestro_texts.h"
#include "core/gasecu/model_blocks.h"
#include "core/model/block_codec.h"
#include "core/model/device_info.h"

namespace kestro {

class TKestroConfigHandlers;
class TMapCorrsLocalsFollower;
class TEstimatedGasTimes;
class TReadingsColors;

enum TDoActionKestro : std::uint8_t {
    doACT_UNKNOWN, doACT_APP_autoCalibration_START, doACT_APP_autoCalibration_STOP, doACT_APP_autoSetup_START,
    doACT_APP_autoSetup_STOP, doACT_APP_autoVerification_START, doACT_APP_autoVerification_STOP,
    doACT_APP_toGasWithConditions, doACT_APP_toPetrolImmediately, doACT_APP_toGasImmediately,
    doACT_APP_toPetrolSequentially, doACT_APP_clearMapPetrol, doACT_APP_clearMapGas, doACT_APP_clearAllErrors,
    doACT_APP_resetEepromFirmware, doACT_APP_clearAllPetrolRpmMaps, doACT_APP_clearAllGasRpmMaps,
    doACT_APP_mapAdaptation_START, doACT_APP_mapAdaptation_STOP, doACT_APP_clearMapAdaptationB1,
    doACT_APP_clearMapAdaptationB2, doACT_APP_gasInjectorsTest_START, doACT_APP_gasInjectorsTest_STOP,
    doACT_APP_setGasEmulatorState, doACT_APP_setGasValveState, doACT_APP_clearNumberOfEmergencyStarts,
    doACT_APP_clearNumberOfResets, doACT_APP_clearRealHighestTempPCBerature, doACT_APP_lockDevice,
    doACT_APP_unLockDevice, doACT_APP_recalculatePsysCorrs, doACT_APP_readSoftwareMarkers,
    doACT_APP_writeSoftwareMarkers, doACT_APP_autoSetupWithAutoCalibration_START,
    doACT_APP_setGasTransistorEmulatorState, doACT_APP_buzzerBeep, doACT_APP_setNextInspection,
    doACT_APP_clearOBDAdaptTableB1, doACT_APP_clearOBDAdaptTableB2, doACT_APP_GET_STATE, doACT_APP_TEST_MODE_INIT_1,
    doACT_APP_TEST_MODE_INIT_2, doACT_APP_TEST_MODE_INIT_3, doACT_APP_TEST_MODE_REQUEST, doACT_APP_TEST_MODE_EXIT,
    doACT_APP_setGasRelayEmulatorState, doACT_APP_getGasRelayEmulatorState, doACT_APP_determineCamshaftRpmDivider,
    doACT_APP_getRpmWithoutAverage, doACT_APP_enableGasLevelSensCalibrMode, doACT_APP_blockReturnUartTo9600,
    doACT_APP_allowReturnUartTo9600, doACT_APP_clearDebugCounters1, doACT_APP_clearDebugCounters2
};
constexpr int KestroLastAction = doACT_APP_clearDebugCounters2;

enum TMapBlockKestro : std::uint8_t { MAP_BLOCK_0, MAP_BLOCK_1, MAP_BLOCK_2, MAP_BLOCK_3 };
enum TCorrectionBlockKestro : std::uint8_t {
    CORRECTION_BLOCK_Psys, CORRECTION_BLOCK_Tgas, CORRECTION_BLOCK_Rpm, CORRECTION_BLOCK_Pcol, CORRECTION_BLOCK_Tred
};
enum TCorrsMapBlockKestro : std::uint8_t { CORRS_MAP_BLOCK_0, CORRS_MAP_BLOCK_1 };
enum TRpmMapBlockKestro : std::uint8_t {
    RPM_MAP_BLOCK_2000, RPM_MAP_BLOCK_3000, RPM_MAP_BLOCK_4000, RPM_MAP_BLOCK_5000, RPM_MAP_BLOCK_6000
};

// The sections the module reads or writes as "all" of a block.
const TSectionNames& KestroConfigSections();
const TSectionNames& KestroCalibrationSections();
const TSectionNames& KestroDiagnosticSections();
// The first release that keeps the next inspection and the record of changes.
inline constexpr const char* KestroInspectionRelease = "B";

class TModuleKestro : public TBaseModule, public IDeviceMainModule {
public:
    TModuleKestro(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol);
    ~TModuleKestro() override;

    // TBaseModule
    void AddRecorderVariables(TVariableRecList& RecList) override;
    void IsVariableRecordable(TVariable&, bool&) override {}
    std::string GetModuleName() const override { return "Kestro"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void InitCommunication() override;
    void PrepareFileSections(TSectionNames& Sections) override;
    void ReadInitParameters() override;
    void SetFactorySettings() override;
    void SetStandardSettings(const TSectionNames& Sections) override;
    void TimerThreadWorkStep() override;
    void WriteAllParameters(TDataTransferOptions DataOptions) override;

    // IDeviceMainModule
    bool GetTest(bool RepeatCommandIfError) override;
    bool GetInfo() override;
    bool GoToBootloader() override;
    std::string GetAppFirmwareVersion(TVersionAppFormatOption Option) override;
    std::string GetBootFirmwareVersion(TVersionBootFormatOption Option) override;

    // Commands; each returns false without sending unless the controller is compatible and,
    // for a block laid out by release, its identity has told its release.
    bool DoAction(int Param);
    bool GetSessionVariables();
    bool GetReadings();
    bool ReadConfiguration(const TSectionNames& Sections);
    bool WriteConfiguration(const TSectionNames& Sections);
    bool ReadCalibrationParams(const TSectionNames& Sections);
    bool WriteCalibrationParams(const TSectionNames& Sections);
    bool ReadModel();
    bool WriteModel();
    bool ReadMapPetrolBlock(int Block);
    bool WriteMapPetrolBlock(int Block);
    bool GetMapGasBlock(int Block);
    bool TestWriteMapGasBlock(int Block);
    bool ReadCorrectionBlock(int Block);
    bool WriteCorrectionBlock(int Block);
    bool ReadMapCorrsRanges();
    bool WriteMapCorrsRanges();
    bool ReadMapCorrsValuesBlock(int Bank, int Block);
    bool WriteMapCorrsValuesBlock(int Bank, int Block);
    bool ReadDiagnosticParams(const TSectionNames& Sections);
    bool WriteDiagnosticParams(const TSectionNames& Sections);
    bool ReadActualEepromErrors();
    bool WriteEepromErrors();
    bool GetFreezeFrames();
    bool ReadRpmMapPetrolBlock(int Block);
    bool WriteRpmMapPetrolBlock(int Block);
    bool GetRpmMapGasBlock(int Block);
    bool TestWriteRpmMapGasBlock(int Block);
    bool GetATDreadings();
    bool ReadAdaptCorrsB1();
    bool WriteAdaptCorrsB1();
    bool GetChangesList();
    bool GetGasInjEffTestReadings();
    bool ReadOBDAdaptTable(int Bank);
    bool WriteOBDAdaptTable(int Bank);
    bool ChangeBaudRate(int BaudRateCode);

    // Composite operations: block loops stop at the first failing block.
    bool ReadMapPetrol();
    bool GetMapGas();
    bool GetRotateMapPetrol();
    bool GetRotateMapGas();
    bool WriteMapPetrol();
    bool TestWriteMapGas();
    bool ReadCorrections();
    bool WriteCorrections();
    bool ReadMapCorrsValues(int Bank);
    bool WriteMapCorrsValues(int Bank);
    bool ReadRpmMapPetrol();
    bool WriteRpmMapPetrol();
    bool GetRpmMapGas();
    bool TestWriteRpmMapGas();
    bool ReadParametersAfterAutoSetup();
    bool ReadParametersAfterAutoVerify();

    // Reads the block that holds each of Sections.
    bool ReadSections(const TSectionNames& Sections);
    // Writes what holds each of Sections, in the order the controller takes them: configuration,
    // calibration, correction tables, corrections map, diagnostics, error actions, model.
    // snAppChanges stands for the record of changes: the next inspection starts (releases that
    // keep one), and after diagnostic settings the list of changes is read again.
    bool WriteSections(const TSectionNames& Sections) override;

    TDevStateKestro& DevState() { return *FDevState; }
    TUIStateKestro& UIState() { return *FUIState; }
    TDeviceInfo& DeviceInfo() { return *FDeviceInfo; }
    TAutoCalibrationParams& AutoCalibrationParams() { return FAutoCalibrationParams; }
    // The connected controller's release letter, upper-cased, as its identity reported it; ""
    // until an identity with a letter has been read in this connection.
    std::string Release() const;
    std::uint16_t DeviceLockCode() const { return FDeviceLockCode; }
    void SetDeviceLockCode(std::uint16_t V) { FDeviceLockCode = V; }
    bool WriteSettingsPerformed() const { return FWriteSettingsPerformed; }
    void SetWriteSettingsPerformed(bool V) { FWriteSettingsPerformed = V; }
    std::uint8_t GasInjsTestSelectedCylindersMask() const { return FGasInjsTestSelectedCylindersMask; }
    void SetGasInjsTestSelectedCylindersMask(std::uint8_t V) { FGasInjsTestSelectedCylindersMask = V; }
    std::uint16_t RpmWithoutAverage() const { return FRpmWithoutAverage; }
    // The RPM sent with the camshaft divider determination.
    void SetRpmFromCamshaft(std::uint16_t V) { FSetRpmFromCamshaft = V; }
    // Completed readings polls since start; the period of the last two in ms.
    std::uint64_t ReadingsPollCount() const { return FReadingsPolls; }
    // Blocks until the count of completed polls differs from Seen or Limit has passed;
    // returns the count then.
    std::uint64_t WaitForReadingsPoll(std::uint64_t Seen, std::chrono::milliseconds Limit) const;
    std::int64_t ReadingsPollDuration() const { return FTick3; }

    // The controller's work type on the user-interface side (kwtNormal without a compatible
    // controller), and queries of it. A set-up with calibration counts as a set-up.
    int SystemWorkType() const;
    bool WorkTypeNormalActive() const;
    bool WorkTypeCalibrationActive() const;
    bool WorkTypeAutoSetupActive() const;
    bool WorkTypeGasInjsEfficiencyTestActive() const;
    bool WorkTypeAutoSetupWithCalibrationActive() const;

    // The verification's vacuum window for the configured turbo option and the controller's
    // release, kept in LocalAutoVerifyPcolMin/Max; and the driving instruction built on it.
    TAutoVerifyPcolRange CalculateAutoVerifyPcolRange();
    std::string PrepareAutoVerifyMessage();

    // Identity and compatibility texts of the connected controller.
    TKestroIdentity Identity() const;
    bool CheckProductNameValid(std::string& SupportedPN) const;
    bool CheckApplicationTypeValid(std::string& SupportedAT) const;
    bool IncompatibleFirmwareSoftware(std::string& StrF, std::string& StrS) const;
    std::string GetFullVersionString() const;
    std::string GetFullSN(bool UseSeparators) const;
    std::string GetFullInfo(TFullInfoType InfoType) const;
    std::string GetBankInjectorsString(int BankNum) const;
    // A service controller, lent while the customer's own is repaired: its identity says so.
    bool ServiceModeActive() const;

private:
    struct TCodecs;
    using TDecodeFn = std::function<bool(std::span<const std::uint8_t> Data)>;

    TKestroProtocol& Proto() const;
    bool Compatible() const { return GetModuleCompatible(); }
    // Whether Cmd may be sent now: compatible, and the release it needs is known and has it.
    bool Ready(const TKestroCommand& Cmd) const;
    // One exchange; true when a valid reply that is no refusal came.
    bool Exchange(TKestroCommandCode Command, const TBytes& Data, TAnswerArray& Answer);
    // False, with the decoder's length error registered, when the reply is shorter than Cmd's
    // minimum for Release.
    bool CheckLength(const TAnswerArray& Answer, const TKestroCommand& Cmd, const std::string& Release,
                     int Block = -1);
    // A read: request, length check, decode under the atomic section, copy the sections (Cmd's
    // own when Copy is empty).
    bool Read(TKestroCommandCode Cmd, const TBytes& Request, const TDecodeFn& Decode, TSectionNames Copy = {},
              int Block = -1);
    // A write: the sections go to the device side, are encoded and sent; the reply is decoded and
    // copied back. A failure puts back the device side and the user's dirty marks.
    bool Write(TKestroCommandCode Cmd, const std::function<TBytes()>& Encode, const TDecodeFn& Decode,
               TSectionNames Sections = {}, int Block = -1);
    // A numbered block below Count: the request names it and the reply must name it first.
    bool ReadBlock(TKestroCommandCode Cmd, int Block, int Count, const TDecodeFn& Decode, TSectionNames Copy = {});
    bool WriteBlock(TKestroCommandCode Cmd, int Block, int Count, const std::function<TBytes()>& Encode,
                    const TDecodeFn& Decode, TSectionNames Sections = {});
    void CopySectionsFromDevState(const TSectionNames& Sections);
    void CopySectionsToDevState(const TSectionNames& Sections);
    bool MapBlocks(bool (TModuleKestro::*Op)(int), int Count);
    bool DecodeIdentity(std::span<const std::uint8_t> Data);
    bool DecodeEepromErrorsBlock(std::span<const std::uint8_t> Data);
    bool RealFlag(const TVariable* Flag) const;
    void RegisterError(const std::string& Text);
    void InstallHandlers();

    std::unique_ptr<TDevStateKestro> FDevState;
    std::unique_ptr<TUIStateKestro> FUIState;
    std::unique_ptr<TDeviceInfo> FDeviceInfo;
    std::unique_ptr<TCodecs> FCodecs;
    std::string FRelease;  // under the atomic section
    // The user-interface flags of the controller's change notifications, and its work type.
    struct {
        const TVariable *Configuration, *Model, *AutoVerify, *Errors, *PetrolMapCleared, *GasMapCleared,
            *MapAdaptation, *ObdAdapt, *PsysCorrs, *WorkType;
    } FFlags{};
    std::unique_ptr<TKestroConfigHandlers> FConfigHandlers;
    std::unique_ptr<TMapCorrsLocalsFollower> FMapCorrsLocals;
    std::unique_ptr<TEstimatedGasTimes> FEstimatedGasTimes;
    std::unique_ptr<TReadingsColors> FColors;
    TAutoCalibrationParams FAutoCalibrationParams;
    std::uint16_t FDeviceLockCode = 0;
    bool FReadAllPetrolMapBlocks = true, FReadAllGasMapBlocks = true;
    int FRotatePetrolMapIdx = MAP_BLOCK_0, FRotateGasMapIdx = MAP_BLOCK_0;
    std::atomic<bool> FWriteSettingsPerformed{false};
    std::int64_t FTick1 = 0, FTick2 = 0, FTick3 = 0, FTick4 = 0;
    std::uint8_t FTestModeInitResult = 0;
    bool FIsTestModeRequest = false, FIsTestModeInit = false, FIsTestModeInitCanErr = false,
         FIsTestModeActive = false, FIsNormalModeActive = false;
    std::uint8_t FRelayEmulatorOnOffMask = 0;
    std::uint16_t FRpmWithoutAverage = 0;
    std::uint8_t FGasInjsTestSelectedCylindersMask = 255;
    std::uint16_t FSetRpmFromCamshaft = 0;
    std::atomic<std::uint64_t> FReadingsPolls{0};
    mutable std::mutex FPollLock;
    mutable std::condition_variable FPollDone;
};

}  // namespace kestro
