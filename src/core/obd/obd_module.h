#pragma once

// The device module of the OBD function. The function runs inside a carrier, the Gas ECU or the
// OBD adapter, and the PC reaches it through the carrier's link with a frame protocol of its own:
// the module starts and stops the carrier's OBD connection, chooses the PIDs the carrier polls,
// and fetches the carrier's last values, trouble codes and settings.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/devices/carried_module.h"
#include "core/obd/obd_state.h"
#include "core/obd/obd_tables.h"
#include "core/obd/obd_texts.h"

namespace kestro {

class TKestroProtocol;

// What the module needs to know of the devices around it; the application logic implements it.
class IObdCarriers {
public:
    virtual ~IObdCarriers() = default;
    // Upper-case release letters; empty while that device is not compatible.
    virtual std::string GasEcuRelease() const = 0;
    virtual std::string AdapterRelease() const = 0;
    virtual bool AdapterStandalone() const = 0;
    // The adapter's own actions (1 allow / 2 block its internal communication with the Gas
    // ECU); false when there is no compatible adapter.
    virtual bool AdapterDoAction(std::uint8_t Action) = 0;
    // The recorder should refresh its channels (connection resumed or broken).
    virtual void RecorderRefresh() = 0;
};

// The adapter's actions around a readings poll.
inline constexpr std::uint8_t ObdAdapterAllowInternalComm = 1;
inline constexpr std::uint8_t ObdAdapterBlockInternalComm = 2;

class TModuleOBD : public TCarriedModule {
public:
    TModuleOBD(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol);
    ~TModuleOBD() override;

    // TBaseModule
    void AddRecorderVariables(TVariableRecList& RecList) override;
    void IsVariableRecordable(TVariable&, bool&) override {}
    std::string GetModuleName() const override { return "OBD"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void PrepareFileSections(TSectionNames& Sections) override;
    void ReadInitParameters() override;
    void SetFactorySettings() override;
    void TimerThreadWorkStep() override;
    void WriteAllParameters(TDataTransferOptions DataOptions) override;
    // A queued edit of the allows or the settings: the settings block is written.
    bool WriteSections(const TSectionNames& Sections) override;

    // The devices around it; null: none, so no gate opens.
    void SetCarriers(IObdCarriers* Carriers) { FCarriers = Carriers; }
    IObdCarriers* Carriers() const { return FCarriers; }
    // Behind the Gas ECU (8-bit-sum frames) or behind the adapter (CRC-16 frames).
    void SetUsedWith(bool Kestro, bool Adapter);
    bool UsedOBDwithKestro() const { return FUsedOBDwithKestro; }
    bool UsedOBDwithAdapter() const { return FUsedOBDwithAdapter; }
    // The carrier is compatible and its release is at least the one given for its kind.
    bool CheckMinReleaseKestroandAdapter(std::string_view RelKestro, std::string_view RelAdapter) const;
    bool GateOpen(TObdGate Gate) const;

    // Commands; each returns false without sending while the module is not compatible (and,
    // for the extended readings and the debug state, while the carrier's release lacks them).
    // A reply shorter than its command's minimum decodes nothing and registers a session error.
    bool DoAction(int Param);
    bool GetReadings();
    bool GetAllErrorsTables();
    bool ReadConfig(const TSectionNames& Sections);
    // Copies Sections to the device side, sends the whole settings block and copies Sections back
    // from the reply; a failure puts back the device side and the user's marks of edited values.
    bool WriteConfig(const TSectionNames& Sections);
    bool GetExtdReadings();
    bool GetDebugState();

    // The connection as the user-interface side shows it; any thread.
    TOBDConnectionStatus ConnectionStatus() const;
    bool Connected() const;
    bool Disconnected() const;
    bool Detecting() const;
    bool Connecting() const;
    // The live-data page's status panel now.
    TObdStatusPanel StatusPanel() const;

    static std::string ProtocolName(int Protocol) { return ObdProtocolName(Protocol); }
    static std::string ActionMainText(int Main, int Protocol, const std::string& DelayCounter) {
        return ObdActionMainText(Main, Protocol, DelayCounter);
    }
    static std::string ActionDetectText(int Detect, int Protocol, bool Compatible) {
        return ObdActionDetectText(Detect, Protocol, Compatible);
    }
    static TObdStatusPanel StatusPanelText(int Status, int Protocol, const std::string& DelayCounter, int InitErrors,
                                           int SendErrors, int RecvErrors) {
        return ObdStatusPanel(Status, Protocol, DelayCounter, InitErrors, SendErrors, RecvErrors);
    }

    TDevStateOBD& DevState() const { return *FDevState; }
    TUIStateOBD& UIState() const { return *FUIState; }

    // Protocol detection: a detection this program started stores the detected protocol into
    // OBDProtocol_EE once and raises the event (on the device thread; the application hands it
    // to the window's thread).
    bool OBDProtocolDetectionStarted() const { return FOBDProtocolDetectionStarted; }
    void SetOnOBDConnectInvokeLater(std::function<void()> Handler);

    // The trouble codes' page and commands.
    // Asks the carrier to read the stored and pending codes and the freeze frame (or to clear
    // them): the flags of an earlier job are dropped, and on success the page must empty its
    // text areas and the job counts as started. Its result arrives with a readings poll sent
    // after the carrier took the action and no longer busy with it: a finished flag the carrier
    // still shows from an earlier job never counts as this one's.
    bool StartReadErrors();
    bool StartClearErrors();
    // Read and clear: the page must empty its text areas.
    bool MemOBDClearRequired() { return FMemOBDClearRequired.exchange(false); }
    void SetMemOBDClearRequired(bool V) { FMemOBDClearRequired = V; }
    bool InternalReadErrorsStarted() const { return FInternalReadErrorsStarted; }
    void SetInternalReadErrorsStarted(bool V) { FInternalReadErrorsStarted = V; }
    bool InternalReadErrorsFinished() const { return FInternalReadErrorsFinished; }
    void SetInternalReadErrorsFinished(bool V) { FInternalReadErrorsFinished = V; }
    bool InternalClearErrorsStarted() const { return FInternalClearErrorsStarted; }
    void SetInternalClearErrorsStarted(bool V) { FInternalClearErrorsStarted = V; }
    bool InternalClearErrorsFinished() const { return FInternalClearErrorsFinished; }
    void SetInternalClearErrorsFinished(bool V) { FInternalClearErrorsFinished = V; }
    TOBDErrorCodesAction LastErrorCodesAction() const { return FLastErrorCodesAction; }
    void SetLastErrorCodesAction(TOBDErrorCodesAction V) { FLastErrorCodesAction = V; }
    // OBDConfig_1_EE as last read from or written to the carrier.
    int GetDevStateValue_Config1EE() const;

private:
    using TDecodeFn = std::function<void(std::span<const std::uint8_t> Data, const std::function<bool(TObdGate)>& Open)>;

    // Request, length check, decode by the open gates, copy of Sections to the user-interface side.
    bool Read(std::uint8_t Command, const TBytes& Request, int Minimum, const char* Operation,
              const TObdBlockCodec& Codec, const TSectionNames& Sections);
    // The settings block write; FromUI: Sections go to the device side first.
    bool WriteBlock(const TSectionNames& Sections, bool FromUI);
    void SectionArriving(TSectionName Section) override { FUIState->MarkChanged(Section); }
    std::function<bool(TObdGate)> OpenGates() const;
    // After a readings reply: a finished detection stores its protocol.
    void FollowDetection();
    // The Gas ECU talks to the adapter on its own unless told not to, so the PC must let it
    // between polls: from the Gas ECU's release C, with a compatible adapter.
    bool SwitchesInternalComm() const;

    std::unique_ptr<TDevStateOBD> FDevState;
    std::unique_ptr<TUIStateOBD> FUIState;
    TObdBlockCodec FReadingsCodec, FErrorsCodec, FSettingsCodec, FExtdCodec, FDebugCodec;
    std::atomic<IObdCarriers*> FCarriers{nullptr};
    std::atomic<bool> FUsedOBDwithKestro{false}, FUsedOBDwithAdapter{false};
    std::atomic<bool> FMemOBDClearRequired{false};
    std::atomic<bool> FInternalReadErrorsStarted{false}, FInternalReadErrorsFinished{false};
    std::atomic<bool> FInternalClearErrorsStarted{false}, FInternalClearErrorsFinished{false};
    std::atomic<TOBDErrorCodesAction> FLastErrorCodesAction{obdUI_ACTION_UNKNOWN};
    // Started jobs, numbered; the number each job's result must be newer than.
    std::atomic<std::uint64_t> FErrorsJobs{0}, FReadJob{0}, FClearJob{0};
    std::atomic<bool> FOBDProtocolDetectionStarted{false};
    mutable std::mutex FEventLock;
    std::function<void()> FOnOBDConnectInvokeLater;
};

}  // namespace kestro
