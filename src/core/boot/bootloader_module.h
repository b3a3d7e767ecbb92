#pragma once

// The resident bootloader of the Gas ECU and of the OBD adapter: brings the device into it,
// identifies it, erases the application, streams a new one record by record on a thread of its
// own, and restarts the application. It has no identity of its own: it writes into the identity
// of the device it serves.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/boot/update_file.h"
#include "core/devices/base_module.h"
#include "core/link/timer_thread.h"
#include "core/model/dev_state.h"
#include "core/model/device_info.h"

namespace kestro {

class TKestroProtocol;

enum TDoActionBootloader : std::uint8_t {
    doACT_BOOT_UNKNOWN,
    doACT_BOOT_readEmergencyActive,
    doACT_BOOT_clearEmergencyActive,
    doACT_BOOT_blockReturnUartTo9600,
    doACT_BOOT_allowReturnUartTo9600,
};

class TDevStateBootloader : public TBaseDevState {
public:
    explicit TDevStateBootloader(TGlobalDevState& Parent);

    TByteVariable* TestBootMainVersion;
    TByteVariable* TestBootReleaseVersion;
    TByteVariable* TestCompatibleApplicationFamily;
    TBoolByteVariable* BootInfoBitOptions;
};

class TUIStateBootloader : public TModuleUIState<TDevStateBootloader> {
public:
    explicit TUIStateBootloader(TGlobalUIState& Parent);

    TBoolByteVariable* EmergencyActive;
    TBoolByteVariable* EmergencyAct_USER;
    TBoolByteVariable* EmergencyAct_CRC;
};

// Frame bytes 3 to 62 of an information reply, the identity every bootloader-based device reports
// alike; a field that did not arrive whole is left as it was. Under the atomic section.
void DecodeDeviceIdentity(const TAnswerArray& A, TDeviceInfo& I);

class TModuleBootloader : public TBaseModule {
public:
    static constexpr std::chrono::milliseconds EraseDelay{3000};
    static constexpr std::chrono::milliseconds EnterDelay{500};
    static constexpr std::chrono::milliseconds ResetDelay{1500};
    // A record is sent this many times in a row before the update gives up.
    static constexpr int MaxRecordAttempts = 5;

    TModuleBootloader(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol);
    ~TModuleBootloader() override;

    // TBaseModule
    bool GetModuleCompatible() const override;
    void SetModuleCompatible(bool Value) override;
    bool ChangeCompatiblityAllowed() override { return false; }
    void AddRecorderVariables(TVariableRecList&) override {}
    void IsVariableRecordable(TVariable&, bool& Available) override { Available = false; }
    std::string GetModuleName() const override { return "Bootloader"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void InitCommunication() override;
    void PrepareFileSections(TSectionNames&) override {}
    void ReadInitParameters() override { GetInfo(); }
    void TimerThreadWorkStep() override;
    void WriteAllParameters(TDataTransferOptions) override {}

    // The identity of the device served; the Gas ECU's unless the logic attaches another.
    TDeviceInfo* DeviceInfo() const { return FDeviceInfo.load(); }
    void SetDeviceInfo(TDeviceInfo* Value) { FDeviceInfo = Value; }
    TUIStateBootloader& UIState() const { return *FUIState; }
    // From the last test reply, as shown (the user-interface copy).
    int TestBootMainVersion() const;
    int TestCompatibleApplicationFamily() const;

    // Commands: false without sending while the module is not compatible.
    bool GetTest(bool RepeatCommandIfError);
    bool GetInfo();
    bool ResetECU();
    bool DoAction(TDoActionBootloader Param);
    bool ProgramBinaryFile();
    bool FlashMassErase();
    bool EepromSetFirstTimeFlag();
    bool EepromReadSpecialArea();
    bool EepromWriteSpecialSector(std::uint8_t Sector, const std::array<std::uint8_t, 4>& Data);
    bool FlashReadCommon1(std::uint8_t Len);
    bool FlashWriteCommon1(std::uint8_t Len);
    bool FlashReadCommon2();
    bool FlashWriteCommon2();
    bool ChangeBaudRate(TBaudRateType BaudRate);
    bool GoToAppService();
    // Bootloaders that know the baud-rate and service commands and report the longer info block.
    static bool ExtendedBoot(int Main, int Release);
    static bool NewestBoot(int Main, int Release);

    // Brings the device into its bootloader; the waits run here, so never on the GUI thread.
    bool PrepareBootloader(std::string& Error);
    // Leaves the bootloader and restarts the application.
    bool PrepareApplication(std::string& Error);
    // " [EmergencyActive/USER/CRC]" as 0 or 1 each.
    std::string GetEmergencyActiveStatus() const;

    // Reads the file whole and judges it: its format, and whether it suits the device served and
    // this program. Returns AFile.Valid as just decided; without Refresh a file whose existence
    // has not changed is not read again (and the result is false).
    bool CheckUpdateFile(TUpdateFile& AFile, std::string& Error, bool Refresh);
    // The oldest firmware this program may put on a Gas ECU, and on an OBD adapter.
    void SetMinimumFirmware(std::string GasEcu, std::string Adapter);

    // Streams the bytes AFile was judged by, on the module's own thread.
    void StartUpdate(const TUpdateFile& AFile);
    void StopUpdate();
    void CancelUpdate();

    // Progress, written by the streaming thread, read by anyone.
    std::uint32_t UpdateMax() const { return FUpdateMax; }
    std::int32_t UpdateStep() const { return FUpdateStep; }
    bool UpdateFinished() const { return FUpdateFinished; }
    std::string UpdateError() const;
    int UpdateActErrRepeatCnt() const { return FUpdateActErrRepeatCnt; }
    int UpdatePrevErrRepeatCnt() const { return FUpdatePrevErrRepeatCnt; }
    int UpdateSumErrRepeatCnt() const { return FUpdateSumErrRepeatCnt; }
    // The phases of an update.
    bool UpdateInProgress() const { return FUpdateInProgress; }
    void SetUpdateInProgress(bool Value) { FUpdateInProgress = Value; }
    bool PrepareBootloaderInProgress() const { return FPrepareBootloaderInProgress; }
    bool PrepareApplicationInProgress() const { return FPrepareApplicationInProgress; }
    // Set when the program closes during an update: the window stops reacting to the module.
    bool ExternalBlocked() const { return FExternalBlocked; }
    void SetExternalBlocked(bool Value) { FExternalBlocked = Value; }

    TTimerThread& TimerThreadUpdate() { return FTimerThreadUpdate; }
    // The device's settling pauses; tests shorten them.
    void SetSleep(std::function<void(std::chrono::milliseconds)> Sleep) { FSleep = std::move(Sleep); }

private:
    TKestroProtocol& Proto() const;
    bool Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer,
                  std::chrono::milliseconds Delay = std::chrono::milliseconds{0});
    void RegisterError(const std::string& Text);
    void CopyFromDevState(TSectionName Section);
    void DecodeInfo(const TAnswerArray& A);
    void TimerThreadUpdateWorkStep();
    void SetUpdateError(std::string Text);
    void Sleep(std::chrono::milliseconds Time) const;

    std::unique_ptr<TDevStateBootloader> FDevState;
    std::unique_ptr<TUIStateBootloader> FUIState;
    std::atomic<TDeviceInfo*> FDeviceInfo{nullptr};
    std::atomic<bool> FSettingCompatibilityInProgress{false};
    std::atomic<bool> FExternalBlocked{false};
    std::atomic<bool> FUpdateFinished{true};
    std::atomic<bool> FPrepareBootloaderInProgress{false};
    std::atomic<bool> FUpdateInProgress{false};
    std::atomic<bool> FPrepareApplicationInProgress{false};
    // The streaming thread's alone while it runs.
    std::shared_ptr<const std::vector<std::uint8_t>> FUpdateStreamIn;
    std::size_t FUpdatePosition = 0;
    std::atomic<std::uint32_t> FUpdateMax{0};
    std::atomic<std::int32_t> FUpdateStep{0};
    mutable std::mutex FErrorLock;
    std::string FUpdateError;
    std::atomic<int> FUpdateActErrRepeatCnt{0}, FUpdatePrevErrRepeatCnt{0}, FUpdateSumErrRepeatCnt{0};
    mutable std::mutex FMinimumLock;
    std::string FMinimumGasEcu = "4.0a r1", FMinimumAdapter = "2.0a r1";
    std::function<void(std::chrono::milliseconds)> FSleep;
    // Last: it stops before the rest goes.
    TTimerThread FTimerThreadUpdate{"TimerThreadUpdate", "Bootloader"};
};

}  // namespace kestro
