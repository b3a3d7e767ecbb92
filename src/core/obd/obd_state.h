#pragma once

// The OBD function's two variable lists: the device side that only the module writes from
// replies, and the user-interface side that mirrors it and adds the flags of the bit sets and
// the derived connection status. A live value shows as a number only while the car is connected
// and its PID is both allowed and supported; otherwise it shows "-----".

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/model/dev_state.h"
#include "core/obd/obd_tables.h"
#include "core/obd/obd_texts.h"
#include "core/obd/obd_vars.h"

namespace kestro {

// A reading whose display follows one PID's allow and supported bits, kept with the variable so
// that one rule serves many readings.
class TDoubleOBDVariable : public TDoubleVariable {
public:
    static TDoubleOBDVariable* Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                      int DataLength);
    static TDoubleOBDVariable* CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                           int DataLength);
    static TDoubleOBDVariable* CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                           std::string_view VarUnit, int DataLength);
    static TDoubleOBDVariable* CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                           std::string_view VarUnit, int DataLength);
    const char* ClassName() const override { return "TDoubleOBDVariable"; }

    // The PID's bits: Mask in the allows bitmap and in the supported-PIDs bitmap.
    void Init(TBoolVariable* AnAllowsVar, TBoolVariable* APIDsVar, std::uint8_t AMask);
    TBoolVariable* AllowsVar() const { return FAllowsVar; }
    TBoolVariable* PIDsVar() const { return FPIDsVar; }
    std::uint8_t Mask() const { return FMask; }
    // The carrier may poll the PID and the car supports it; false before Init.
    bool AllowedAndSupported() const;

private:
    friend class TVariable;
    TDoubleOBDVariable(std::string_view Name, std::string_view VarUnit, int DataLength)
        : TDoubleVariable(Name, VarUnit, DataLength) {}

    TBoolVariable* FAllowsVar = nullptr;
    TBoolVariable* FPIDsVar = nullptr;
    std::uint8_t FMask = 0;
};

// A value that shows only while its PID is allowed and supported (and the car connected).
struct TObdLiveValue {
    TVariable* Value = nullptr;
    TBoolVariable* Allows = nullptr;
    TBoolVariable* PIDs = nullptr;
    std::uint8_t Mask = 0;
    bool FuelStatus = false;  // shown through the fuel system status texts
};

class TDevStateOBD : public TBaseDevState {
public:
    explicit TDevStateOBD(TGlobalDevState& Parent);

    // The variable of that name; raises when there is none.
    TVariable& Var(std::string_view Name) const;

    // Whether the OBD function is there (the module's compatibility); nothing shows until set.
    void SetCompatibleQuery(std::function<bool()> Query) { FCompatible = std::move(Query); }
    bool Compatible() const { return FCompatible && FCompatible(); }
    // Whether this program started a read (Clear: a clear) or fetched its result: the state
    // bytes' texts show only then.
    void SetErrorsJobQuery(std::function<bool(bool Clear)> Query) { FErrorsJob = std::move(Query); }

    // What this side's readings tell of the connection. Under the atomic section when another
    // thread may write the variables, as every query below.
    TObdConnectionState ConnectionState() const;
    bool SystemConnected() const { return ObdConnected(ConnectionState()); }
    // Whether the value shows as a number now.
    bool Shown(const TObdLiveValue& Live) const;
    const std::vector<TObdLiveValue>& LiveValues() const { return FLive; }
    // Bit Entry of OBDFlags1..4 (entry 1 is OBDFlags1 bit 0; see KESTRO_OBD_FLAGS).
    bool Flag(int Entry) const;
    // Bit Pid of the allows and of the supported PIDs.
    bool PidAllowed(int Pid) const;
    bool PidSupported(int Pid) const;

    std::array<TBoolVariable*, 4> Flags{};
    std::array<TBoolVariable*, ObdPidGroups> Allows{};
    std::array<TBoolVariable*, ObdPidGroups> PIDs{};
    TVariable* ActionMain = nullptr;
    TVariable* ActionDetect = nullptr;
    TVariable* ActionConnecting = nullptr;
    TVariable* ActualProtocol = nullptr;
    TVariable* DelayConnectCounter = nullptr;
    TVariable* NrOfInitErrors = nullptr;
    TVariable* NrOfSendErrors = nullptr;
    TVariable* NrOfRecvErrors = nullptr;
    TVariable* StateClearErrors = nullptr;
    TVariable* StateReadTroubleCodes = nullptr;
    TVariable* StateReadPendingTroubleCodes = nullptr;
    TVariable* StateReadFreezeFrame = nullptr;
    TBoolVariable* Helper1 = nullptr;
    TVariable* ProtocolEE = nullptr;
    TBoolVariable* Config1EE = nullptr;
    TBoolVariable* Config2EE = nullptr;
    TBoolVariable* AutoClrErrsFlags = nullptr;

protected:
    // The texts that follow other values than their own (a live value after a disconnect, the
    // action texts after a new protocol) are made again; the variables whose text changed are
    // notified as copied, so their controls refresh and nothing counts as edited.
    void RefreshDependentTexts();

private:
    void CreateTable(std::span<const TObdVarDesc> Table);
    void InstallTextForms();

    std::function<bool()> FCompatible;
    std::function<bool(bool)> FErrorsJob;
    std::vector<TObdLiveValue> FLive;
    std::vector<TVariable*> FDependent;
};

class TUIStateOBD : public TModuleUIState<TDevStateOBD> {
public:
    // The sections whose copy refreshes what follows them.
    enum TChange { chReadings, chErrors, chAllows, chSettings, chExtdReadings, chDebug, chCount };

    explicit TUIStateOBD(TGlobalUIState& Parent);

    // Refreshes the texts of the sections marked changed (and all of them when the connection or
    // the PID bits changed otherwise), then derives OBDConnectionStatus.
    void CopyExtraFromDevState() override;
    // Set by the module before it copies Section from the device side.
    void MarkChanged(TSectionName Section);
    void ClearChangeFlags();

    // "OBD_flg_" + the flag names, "OBD_pid_" and "OBD_alw_" + the PID names, by entry or PID.
    std::array<TBoolByteVariable*, ObdFlagCount> FOBDFlag{};
    std::array<TBoolByteVariable*, ObdPidCount> FOBDPID{};
    std::array<TBoolByteVariable*, ObdPidCount> FOBDAllow{};
    TBoolByteVariable* IsOBDSimActive = nullptr;
    TBoolByteVariable* IsOBDTestPIDsActive = nullptr;
    TBoolByteVariable* IsOBDSimCompiled = nullptr;
    TBoolByteVariable* IsAdaptationEnabled = nullptr;  // OBDConfig_1_EE_isAdaptationEnabled
    TVariable* OBDConnectionStatus = nullptr;
    TVariable* OBDExtraLiveDataType = nullptr;

private:
    // What the texts depend on beyond the values: the function, the connection, the PID bits.
    struct TRuleInputs {
        bool Compatible = false;
        bool Connected = false;
        std::array<std::uint8_t, 2 * ObdPidGroups> Bits{};
        bool operator==(const TRuleInputs&) const = default;
    };
    TRuleInputs RuleInputs() const;
    void InstallColors();

    std::array<std::atomic<bool>, chCount> FChanged{};
    TRuleInputs FLastInputs;
    bool FInputsKnown = false;
};

}  // namespace kestro
