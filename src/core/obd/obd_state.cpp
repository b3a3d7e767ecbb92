/*
 * Creates the OBD device-side variables from the descriptor tables. Each reading that has a PID is
 * linked to the allows and supported-PIDs bitmaps of that PID's group. Text hooks make those
 * readings, the action texts and the job states show ObdNoValueText unless the connection and the
 * bits permit a value. TDevStateOBD's constructor must run CreateTable over the tables in a fixed
 * order before InstallTextForms: each PID'd reading needs its group's bitmaps to exist already,
 * and the hooks index FLive. TUIStateOBD adds masked bool views of the flag, PID, config and
 * auto-clear bytes, fuel-status colours and a derived connection status. Its CopyExtraFromDevState
 * refreshes the dependent texts when a section was marked changed or when the connection, the
 * compatibility or the PID bits moved.
 */
#include "core/obd/obd_state.h"

#include <string>

#include "core/common/format.h"
#include "core/common/translation.h"

namespace kestro {

namespace {

// Names the text forms: each side installs its own, and the merge's copy of the device side's
// forms onto the mirrors takes them for the same and leaves the mirrors' own in place.
const char TextFormKey = 0;
// Ids for the hooks that do not belong to one live value. The live values' hooks use their index
// in FLive as id under the same TextFormKey, so starting at 1000 keeps the two ranges apart while
// there are fewer than 1000 live values.
enum : std::uintptr_t {
    idActionMain = 1000,
    idActionDetect,
    idAceState,
    idTroubleCodes,
    idActualProtocol,
    idReadState,
    idClearState
};

// dynamic_cast on the address yields null instead of throwing, so a mismatch becomes an
// EVariableError that names the variable and its actual class.
template <class T>
T* Cast(TVariable& V) {
    auto* Typed = dynamic_cast<T*>(&V);
    if (!Typed) throw EVariableError(Format("Variable %s has an unexpected class %s", {V.Name(), V.ClassName()}));
    return Typed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDoubleOBDVariable

TDoubleOBDVariable* TDoubleOBDVariable::Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                               int DataLength) {
    // The factories differ only in the helper they call; each passes on the name, the unit and the
    // byte length.
    return NewPlain<TDoubleOBDVariable>(AOwner, Name, VarUnit, DataLength);
}

TDoubleOBDVariable* TDoubleOBDVariable::CreateLocal(TVariableList* AOwner, std::string_view Name,
                                                    std::string_view VarUnit, int DataLength) {
    return NewLocal<TDoubleOBDVariable>(AOwner, Name, VarUnit, DataLength);
}

TDoubleOBDVariable* TDoubleOBDVariable::CreateParam(TVariableList* AOwner, std::string_view Name,
                                                    std::int32_t DefaultValue, std::string_view VarUnit,
                                                    int DataLength) {
    // This overload and the next take an integer or a double default and pass it ahead of the name
    // to NewParam.
    return NewParam<TDoubleOBDVariable>(AOwner, DefaultValue, Name, VarUnit, DataLength);
}

TDoubleOBDVariable* TDoubleOBDVariable::CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                                    std::string_view VarUnit, int DataLength) {
    return NewParam<TDoubleOBDVariable>(AOwner, DefaultValue, Name, VarUnit, DataLength);
}

// CreateTable calls this right after creation, for descriptors marked ObdDouble; until then
// AllowedAndSupported reports false.
void TDoubleOBDVariable::Init(TBoolVariable* AnAllowsVar, TBoolVariable* APIDsVar, std::uint8_t AMask) {
    FAllowsVar = AnAllowsVar;
    FPIDsVar = APIDsVar;
    FMask = AMask;
}

bool TDoubleOBDVariable::AllowedAndSupported() const {
    // Both pointers and the mask must be set, and the mask bit must be on in both bitmaps.
    // Example: PID 0x14 sits in group (0x14-1)/8 = 2 with mask 0x80>>3 = 0x10. An allows byte of
    // 0x19 has that bit, so the result then depends on the supported byte.
    return FAllowsVar && FPIDsVar && FMask && (FAllowsVar->IntValue() & FMask) && (FPIDsVar->IntValue() & FMask);
}

// ---------------------------------------------------------------------------------------------
// TDevStateOBD

TDevStateOBD::TDevStateOBD(TGlobalDevState& Parent) : TBaseDevState(Parent) {
    // The allows and the supported PIDs come before the values that refer to them.
    for (auto Table : {ObdAllowsTable(), ObdReadingsTable(), ObdSettingsTable(), ObdErrorsTable(),
                       ObdExtdReadingsTable(), ObdDebugTable()})
        CreateTable(Table);
    // OBDFlags1..4 come from the readings table; Cast throws if one of them is not a bit set, so
    // construction fails instead of keeping a wrong type.
    for (int F = 0; F < 4; ++F) Flags[static_cast<std::size_t>(F)] = Cast<TBoolVariable>(Var(Format("OBDFlags%d", {F + 1})));
    ActionMain = &Var("OBDactionMain");
    ActionDetect = &Var("OBDactionDetect");
    ActionConnecting = &Var("OBDactionConnecting");
    ActualProtocol = &Var("OBDactualProtocol");
    DelayConnectCounter = &Var("OBDdelayConnectCounter");
    NrOfInitErrors = &Var("OBDnrOfInitErrors");
    NrOfSendErrors = &Var("OBDnrOfSendControlFrameErrors");
    NrOfRecvErrors = &Var("OBDnrOfRecvControlFrameErrors");
    StateClearErrors = &Var("OBDstateClearErrors");
    StateReadTroubleCodes = &Var("OBDstateReadTroubleCodes");
    StateReadPendingTroubleCodes = &Var("OBDstateReadPendingTroubleCodes");
    StateReadFreezeFrame = &Var("OBDstateReadFreezeFrame");
    Helper1 = Cast<TBoolVariable>(Var("OBDhelper1"));
    ProtocolEE = &Var("OBDProtocol_EE");
    Config1EE = Cast<TBoolVariable>(Var("OBDConfig_1_EE"));
    Config2EE = Cast<TBoolVariable>(Var("OBDConfig_2_EE"));
    AutoClrErrsFlags = Cast<TBoolVariable>(Var("OBDAutoClrErrsFlags"));
    // Runs last: the hooks read FLive and the action variables looked up above, and FLive is
    // complete only once every table has been created.
    InstallTextForms();
}

// Makes the variable of each descriptor in table order. It records the group bitmaps as they pass,
// so that later PID'd entries can be linked to them.
void TDevStateOBD::CreateTable(std::span<const TObdVarDesc> Table) {
    for (const TObdVarDesc& D : Table) {
        TVariable* V;
        // ObdDouble descriptors get the PID-aware double class, whose optional texts are copied
        // over only when the descriptor sets them; every other descriptor goes through the generic
        // CreateVariable.
        if (D.ObdDouble) {
            auto* O = TDoubleOBDVariable::Create(this, QualifiedName(D.Var.Section, std::string(D.Var.Name)), D.Var.Unit,
                                                 D.Var.Length);
            if (!D.Var.DisplayFormat.empty()) O->SetDisplayFormat(D.Var.DisplayFormat);
            if (!D.Var.MinimumVersion.empty()) O->SetMinimumVersion(D.Var.MinimumVersion);
            if (!D.Var.Desc.empty()) O->SetVarDesc(D.Var.Desc);
            if (!D.Var.Hint.empty()) O->SetVarHint(D.Var.Hint);
            if (!D.Var.DblDesc.empty()) O->SetDblDesc(D.Var.DblDesc);
            if (!D.Var.DblHint.empty()) O->SetDblHint(D.Var.DblHint);
            V = O;
        } else {
            V = &CreateVariable(*this, D.Var);
        }
        // A descriptor with ocNone gets no conversion hook.
        InstallObdConversion(*V, D.Conversion);
        const std::string_view Name = D.Var.Name;
        // Bitmap variables are filed by the group suffix of their name: OBDAllows11to18 lands in
        // Allows[2] and OBDPIDs41to48 in PIDs[8]. The six-character suffixes are distinct, so at
        // most one group matches.
        if (Name.starts_with("OBDAllows") || Name.starts_with("OBDPIDs")) {
            auto& Bitmaps = Name.starts_with("OBDAllows") ? Allows : PIDs;
            for (int G = 0; G < ObdPidGroups; ++G)
                if (Name.ends_with(ObdPidGroupName(G))) Bitmaps[static_cast<std::size_t>(G)] = Cast<TBoolVariable>(*V);
        }
        // Descriptors with a negative Pid are plain variables and do not become live values.
        if (D.Pid < 0) continue;
        // Example: the RPM reading, PID 0x0C, gives group 11/8 = 1 and ObdPidMask 0x80>>3 = 0x10.
        const auto Group = static_cast<std::size_t>(ObdPidGroup(D.Pid));
        // PID 0x03 marks fuel system status, in the readings and in the freeze frame alike; those
        // values use the status texts instead of their numbers.
        TObdLiveValue Live{V, Allows[Group], PIDs[Group], ObdPidMask(D.Pid), D.Pid == 0x03};
        // Table order is the precondition here. The allows table is created first, and within the
        // readings table the OBDPIDs entries come before every reading, so a group bitmap that is
        // still null means a misordered table.
        if (!Live.Allows || !Live.PIDs) throw EVariableError(Format("The PID bits of %s come after it", {V->Name()}));
        // The static_cast holds because ObdDouble is exactly the case that created a
        // TDoubleOBDVariable above.
        if (D.ObdDouble) static_cast<TDoubleOBDVariable*>(V)->Init(Live.Allows, Live.PIDs, Live.Mask);
        // FLive keeps table order; its indices become the hook ids in InstallTextForms.
        FLive.push_back(Live);
    }
}

void TDevStateOBD::InstallTextForms() {
    // Each hook captures the index, not a reference to the element, and reads FLive[I] on every
    // call. A hidden value shows ObdNoValueText, a shown fuel status shows its status text, and
    // any other shown value keeps the text already formatted.
    for (std::size_t I = 0; I < FLive.size(); ++I) {
        FLive[I].Value->SetOnValueToString(THook<void(TVariable&, std::string&)>(
            &TextFormKey, I, [this, I](TVariable& V, std::string& Text) {
                const TObdLiveValue& L = FLive[I];
                if (!Shown(L))
                    Text = ObdNoValueText;
                else if (L.FuelStatus)
                    Text = FuelSystemStatusText(V.IntValue());
            }));
        // FDependent lists the variables whose text follows values other than their own;
        // RefreshDependentTexts walks it.
        FDependent.push_back(FLive[I].Value);
    }
    ActionMain->SetOnValueToString(
        THook<void(TVariable&, std::string&)>(&TextFormKey, idActionMain, [this](TVariable& V, std::string& Text) {
            // The main action text also names the protocol and the delay counter, so it goes stale
            // when only those change; that is why it is in FDependent.
            Text = ObdActionMainText(V.IntValue(), ActualProtocol->IntValue(), DelayConnectCounter->Formatted());
        }));
    ActionDetect->SetOnValueToString(
        THook<void(TVariable&, std::string&)>(&TextFormKey, idActionDetect, [this](TVariable& V, std::string& Text) {
            Text = ObdActionDetectText(V.IntValue(), ActualProtocol->IntValue(), Compatible());
        }));
    Var("OBDAutoClearErrorsState")
        .SetOnValueToString(
            THook<void(TVariable&, std::string&)>(&TextFormKey, idAceState, [this](TVariable& V, std::string& Text) {
                Text = SystemConnected() ? AutoClearErrorsStateText(V.IntValue()) : ObdNoValueText;
            }));
    Var("OBDnumberOfTroubleCodes")
        .SetOnValueToString(THook<void(TVariable&, std::string&)>(&TextFormKey, idTroubleCodes,
                                                                  [this](TVariable&, std::string& Text) {
                                                                      // While connected, the trouble-code count keeps its
                                                                      // default text; only the disconnected case overrides
                                                                      // it.
                                                                      if (!SystemConnected()) Text = ObdNoValueText;
                                                                  }));
    // The protocol the carrier talks to the car with, by name.
    ActualProtocol->SetOnValueToString(THook<void(TVariable&, std::string&)>(
        &TextFormKey, idActualProtocol, [](TVariable& V, std::string& Text) { Text = ObdProtocolName(V.IntValue()); }));
    // ActualProtocol is left out: its text follows only its own value, so an ordinary copy already
    // refreshes it.
    for (const char* Name : {"OBDactionMain", "OBDactionDetect", "OBDAutoClearErrorsState", "OBDnumberOfTroubleCodes"})
        FDependent.push_back(&Var(Name));
    // The read and clear states say something only of a job this program asked for.
    const auto JobState = [this](TVariable* State, bool Clear) {
        State->SetOnValueToString(THook<void(TVariable&, std::string&)>(
            &TextFormKey, Clear ? idClearState : idReadState, [this, Clear](TVariable& V, std::string& Text) {
                // With no query set, the job states stay hidden, just as they do while
                // disconnected.
                const bool Shown = SystemConnected() && FErrorsJob && FErrorsJob(Clear);
                Text = !Shown ? ObdNoValueText : Clear ? ObdClearStateText(V.IntValue()) : ObdReadStateText(V.IntValue());
            }));
        FDependent.push_back(State);
    };
    // The three read states use the read texts and only the clear state uses the clear texts; the
    // query receives the same flag.
    JobState(StateReadTroubleCodes, false);
    JobState(StateReadPendingTroubleCodes, false);
    JobState(StateReadFreezeFrame, false);
    JobState(StateClearErrors, true);
}

TVariable& TDevStateOBD::Var(std::string_view Name) const { return RequireVariable(Name); }

// A plain snapshot of the raw integers. SystemConnected derives the connection from it through
// ObdConnected, so both read the same set of variables.
TObdConnectionState TDevStateOBD::ConnectionState() const {
    TObdConnectionState S;
    S.Compatible = Compatible();
    S.Main = ActionMain->IntValue();
    S.Detect = ActionDetect->IntValue();
    S.Connecting = ActionConnecting->IntValue();
    S.InitErrors = NrOfInitErrors->IntValue();
    S.SendErrors = NrOfSendErrors->IntValue();
    S.RecvErrors = NrOfRecvErrors->IntValue();
    S.ClearErrors = StateClearErrors->IntValue();
    S.ReadTroubleCodes = StateReadTroubleCodes->IntValue();
    S.ReadPendingTroubleCodes = StateReadPendingTroubleCodes->IntValue();
    S.ReadFreezeFrame = StateReadFreezeFrame->IntValue();
    return S;
}

bool TDevStateOBD::Shown(const TObdLiveValue& L) const {
    // The same test as TDoubleOBDVariable::AllowedAndSupported plus the connection, but it works
    // for any live value, including those not of that class.
    return SystemConnected() && (L.Allows->IntValue() & L.Mask) && (L.PIDs->IntValue() & L.Mask);
}

bool TDevStateOBD::Flag(int Entry) const {
    // Entries are 1-based and bits run least significant first, unlike the PID bitmaps, which
    // start at the top bit: entry 10 reads Flags[1] bit 1. Entry 0 and anything from ObdFlagCount
    // on give false.
    if (Entry < 1 || Entry >= ObdFlagCount) return false;
    return (Flags[static_cast<std::size_t>((Entry - 1) / 8)]->IntValue() >> ((Entry - 1) % 8)) & 1;
}

bool TDevStateOBD::PidAllowed(int Pid) const {
    // Uses the same group and mask as the live values; PID 0 and PIDs from ObdPidCount on report
    // false instead of indexing the arrays.
    if (Pid < 1 || Pid >= ObdPidCount) return false;
    return (Allows[static_cast<std::size_t>(ObdPidGroup(Pid))]->IntValue() & ObdPidMask(Pid)) != 0;
}

bool TDevStateOBD::PidSupported(int Pid) const {
    if (Pid < 1 || Pid >= ObdPidCount) return false;
    return (PIDs[static_cast<std::size_t>(ObdPidGroup(Pid))]->IntValue() & ObdPidMask(Pid)) != 0;
}

void TDevStateOBD::RefreshDependentTexts() {
    // Holds the atomic section across the whole pass, so another thread cannot write these
    // variables between the compare and the notifying write.
    TAtomicSectionGuard Guard;
    for (TVariable* V : FDependent) {
        const std::string Before = V->Formatted();
        const TBytes Raw = V->RawData();
        // The same bytes are first written back without notifying, and the text is compared. Only
        // when it differs is the notifying write repeated, so unchanged variables raise no event.
        V->SetRawData(Raw, false, vcCopyRefresh);
        if (V->Formatted() != Before) V->SetRawData(Raw, true, vcCopyRefresh);
    }
}

// ---------------------------------------------------------------------------------------------
// TUIStateOBD

TUIStateOBD::TUIStateOBD(TGlobalUIState& Parent) : TModuleUIState<TDevStateOBD>(Parent) {
    // Each view reads the bits Mask of Source's byte; a mask of 0 gives a view with no bit.
    const auto Masked = [this](TSectionName S, std::string_view Name, TBoolVariable& Source, int Mask) {
        return TBoolByteVariable::CreateMasked(this, QualifiedName(S, std::string(Name)), {}, Source,
                                               static_cast<std::uint8_t>(Mask));
    };
    for (int E = 0; E < ObdFlagCount; ++E) {
        // Entry 0 has no bit, so it gets Flags[0] with mask 0. Any other entry maps as in Flag():
        // entry 9 is Flags[1] with mask 0x01.
        TBoolVariable& Source = *Flags[static_cast<std::size_t>(E == 0 ? 0 : (E - 1) / 8)];
        FOBDFlag[static_cast<std::size_t>(E)] =
            Masked(snOBDReadings, kv::OBDFlags[E].Name, Source, E == 0 ? 0 : 1 << ((E - 1) % 8));
    }
    for (int P = 0; P < ObdPidCount; ++P) {
        // PID P uses ObdPidGroup and ObdPidMask as the device side does, so PID 9 is group 1 with
        // mask 0x80; PID 0 gets a view with no bit.
        const auto Group = static_cast<std::size_t>(P == 0 ? 0 : ObdPidGroup(P));
        const int Mask = P == 0 ? 0 : ObdPidMask(P);
        FOBDPID[static_cast<std::size_t>(P)] = Masked(snOBDReadings, kv::OBDPidFlags[P].Name, *PIDs[Group], Mask);
        FOBDAllow[static_cast<std::size_t>(P)] = Masked(snOBDAllows, kv::OBDAllowFlags[P].Name, *Allows[Group], Mask);
    }
    IsOBDSimActive = Masked(snOBDReadings, kv::IsOBDSimActive.Name, *Helper1, 0x01);
    IsOBDTestPIDsActive = Masked(snOBDReadings, kv::IsOBDTestPIDsActive.Name, *Helper1, 0x02);
    IsOBDSimCompiled = Masked(snOBDReadings, kv::IsOBDSimCompiled.Name, *Helper1, 0x04);

    // Of the config views, only IsAdaptationEnabled is kept in a member; the rest are created
    // without one.
    Masked(snOBDSettings, kv::OBDConfig_1_EE_isAutoConnect.Name, *Config1EE, 0x01);
    IsAdaptationEnabled = Masked(snOBDSettings, kv::OBDConfig_1_EE_isAdaptationEnabled.Name, *Config1EE, 0x02);
    IsAdaptationEnabled->SetVarDesc("OSA*");
    IsAdaptationEnabled->SetVarHint("OSA - OBD System Adaptation");
    Masked(snOBDSettings, kv::OBDConfig_1_EE_isCorrectionsInverted.Name, *Config1EE, 0x04);
    Masked(snOBDSettings, kv::OBDConfig_1_EE_isAdaptControlLtFt.Name, *Config1EE, 0x08);
    Masked(snOBDSettings, kv::OBDConfig_1_EE_isAdaptUseMinRPM.Name, *Config1EE, 0x40);
    Masked(snOBDSettings, kv::OBDConfig_1_EE_isNotUseDivCorrs.Name, *Config1EE, 0x80);
    Masked(snOBDSettings, kv::OBDConfig_2_EE_unused1.Name, *Config2EE, 0x01);
    Masked(snOBDSettings, kv::OBDConfig_2_EE_unused2.Name, *Config2EE, 0x02);
    Masked(snOBDSettings, kv::OBDConfig_2_EE_unused3.Name, *Config2EE, 0x04);
    Masked(snOBDSettings, kv::OBDWaitIfError.Name, *Config2EE, 0x80);

    const TVarName ErrFlags[] = {kv::OBDErrFlag_isOBDautoClrErrsInProgress, kv::OBDErrFlag_isOBDautoClrErrsNoCodes,
                                 kv::OBDErrFlag_isOBDautoClrErrsNoTables,   kv::OBDErrFlag_isOBDautoClrErrsIgnition,
                                 kv::OBDErrFlag_isOBDautoClrErrsReadErr,    kv::OBDErrFlag_isOBDautoClrErrsClearErr,
                                 kv::OBDErrFlag_isOBDautoClrErrsOK};
    // The seven auto-clear flags take bits 0x01 to 0x40 in ErrFlags' order, from InProgress to OK.
    for (int I = 0; I < 7; ++I) Masked(snOBDExtdReadings, ErrFlags[I].Name, *AutoClrErrsFlags, 1 << I);

    // Local variables belong to this side only; CopyExtraFromDevState writes OBDConnectionStatus.
    OBDConnectionStatus = &CreateVariable(*this, {.Section = snLocal, .Name = kv::OBDConnectionStatus.Name, .Local = true});
    OBDExtraLiveDataType =
        &CreateVariable(*this, {.Section = snLocal, .Name = kv::OBDExtraLiveDataType.Name, .Local = true});
    InstallColors();
}

void TUIStateOBD::InstallColors() {
    for (const TObdLiveValue& L : LiveValues()) {
        // Only fuel-status values of the readings section get colours; the section test skips the
        // freeze frame's status fields, which share PID 0x03.
        if (!L.FuelStatus || L.Value->Section() != SectionText(snOBDReadings)) continue;
        // The lambda copies L, so it holds the pointers themselves rather than a reference into
        // the live-value vector.
        L.Value->SetOnValueToColor([this, L](TVariable& V, TColor& Color) {
            // Being disconnected, or supported but not allowed, leaves Color as the caller gave
            // it. An unsupported PID still asks FuelSystemStatusColor, with Supported false.
            if (!SystemConnected()) return;
            const bool Supported = (L.PIDs->IntValue() & L.Mask) != 0;
            if (Supported && !(L.Allows->IntValue() & L.Mask)) return;
            if (auto C = FuelSystemStatusColor(Supported, V.IntValue())) Color = *C;
        });
    }
}

void TUIStateOBD::MarkChanged(TSectionName Section) {
    // Sections outside OBD are ignored. The flags are atomic, so setting them here and the
    // exchange in CopyExtraFromDevState share no lock.
    switch (Section) {
        case snOBDReadings: FChanged[chReadings] = true; break;
        case snOBDErrors: FChanged[chErrors] = true; break;
        case snOBDAllows: FChanged[chAllows] = true; break;
        case snOBDSettings: FChanged[chSettings] = true; break;
        case snOBDExtdReadings: FChanged[chExtdReadings] = true; break;
        case snOBDDebug: FChanged[chDebug] = true; break;
        default: break;
    }
}

void TUIStateOBD::ClearChangeFlags() {
    for (auto& C : FChanged) C = false;
}

TUIStateOBD::TRuleInputs TUIStateOBD::RuleInputs() const {
    // Bits holds each group's allows byte in its first ObdPidGroups entries and each
    // supported-PIDs byte after them; only the low byte of each IntValue is kept.
    TRuleInputs R;
    R.Compatible = Compatible();
    R.Connected = SystemConnected();
    for (int G = 0; G < ObdPidGroups; ++G) {
        R.Bits[static_cast<std::size_t>(G)] = static_cast<std::uint8_t>(Allows[static_cast<std::size_t>(G)]->IntValue());
        R.Bits[static_cast<std::size_t>(ObdPidGroups + G)] =
            static_cast<std::uint8_t>(PIDs[static_cast<std::size_t>(G)]->IntValue());
    }
    return R;
}

void TUIStateOBD::CopyExtraFromDevState() {
    TAtomicSectionGuard Guard;
    // The action texts name the protocol and the delay, which arrive after them; the values'
    // texts change with the connection and the PID bits, whichever copy brought them.
    bool Refresh = false;
    // exchange runs before the ||, so every flag is cleared even once Refresh is already true;
    // swapping the operands would leave later flags set.
    for (auto& C : FChanged) Refresh = C.exchange(false) || Refresh;
    const TRuleInputs Inputs = RuleInputs();
    // The first call always refreshes, since FInputsKnown starts false.
    if (!FInputsKnown || Inputs != FLastInputs) Refresh = true;
    if (Refresh) {
        RefreshDependentTexts();
        FLastInputs = Inputs;
        FInputsKnown = true;
    }
    const int Status = DeriveConnectionStatus(ConnectionState());
    // Written only on change, so an unchanged status causes no write.
    if (OBDConnectionStatus->IntValue() != Status) OBDConnectionStatus->SetIntValue(Status);
}

}  // namespace kestro
