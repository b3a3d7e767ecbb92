/*
 * Drives the OBD function that runs inside a carrier device, reaching it by one exchange per
 * command through the carrier. Replies are decoded into the device-side state and then copied to
 * the user-interface side. The constructor ties both states to shared compatibility and errors-job
 * queries and fills five block codecs with their tables. Read and WriteBlock share one pattern:
 * fix the open gates first, exchange, check the length, then decode under the atomic section.
 * TimerThreadWorkStep polls readings, follows protocol detection and trouble-code jobs through
 * counters and flags, and fetches the extended and debug blocks when options and gates allow.
 */
#include "core/obd/obd_module.h"

#include <chrono>
#include <optional>

#include "core/common/format.h"
#include "core/common/readings_stamp.h"
#include "core/devices/manager.h"
#include "core/link/protocol.h"
#include "core/model/block_codec.h"

namespace kestro {

namespace {

// Command bytes that Read, WriteBlock and DoAction hand to Exchange.
enum : std::uint8_t {
    ocDoAction = 176,
    ocGetReadings = 177,
    ocGetAllErrorsTables = 178,
    ocReadConfig = 179,
    ocWriteConfig = 180,
    ocGetExtdReadings = 182,
    ocGetDebugState = 183,
};

constexpr std::size_t DataOffset = 3;  // reply data start after preamble, length and command
// A confirmed action's reply must carry this value at DataOffset + 1, or DoAction returns false.
constexpr std::uint8_t Accepted = 0xA5;
// The block is written again this many more times when the adapter does not take it.
constexpr int BlockRepeats = 5;

// A function-local static, built once and shared by reads, writes and ReadInitParameters; both
// sections travel in the one settings block.
const TSectionNames& ConfigSections() {
    static const TSectionNames S{snOBDAllows, snOBDSettings};
    return S;
}

// What an action's reply must hold, and the word its length error names.
struct TActionReply {
    // Compared with the whole reply size, so the three bytes before DataOffset count: a minimum of
    // 5 already covers the echo at index 3 and the byte at index 4.
    int MinReply;
    const char* Word;
    bool Confirmed;  // byte 4 says whether the carrier took it
};

// Classifies an action code by numeric range of the doACT_ constants; codes outside all three
// ranges give nullopt, which DoAction treats as a bad echo.
std::optional<TActionReply> ActionReply(int Action) {
    if (Action == doACT_OBD_DETECT_PROTOCOL) return TActionReply{6, "{doACT_OBD_DETECT_PROTOCOL}", true};
    if (Action >= doACT_OBD_CANCEL_DETECT_PROTOCOL && Action <= doACT_OBD_READ_ALL_ERRORS)
        return TActionReply{6, "{1B}", true};
    if (Action >= doACT_OBD_SIM_ENABLE && Action <= ObdLastAction) return TActionReply{5, "{0B}", false};
    return std::nullopt;
}

}  // namespace

TModuleOBD::TModuleOBD(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol)
    : TCarriedModule(Manager, AProtocol, "OBD") {
    FDevState = std::make_unique<TDevStateOBD>(Manager.InternalDevState());
    FUIState = std::make_unique<TUIStateOBD>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
    // Both states get the same two queries, so the device side and the user-interface side judge
    // compatibility and errors jobs alike.
    const auto Compatible = [this] { return GetModuleCompatible(); };
    FDevState->SetCompatibleQuery(Compatible);
    FUIState->SetCompatibleQuery(Compatible);
    // Clear true asks about the clear job, false about the read job; a job reports true from its
    // start until its flags are reset, finished or not.
    const auto ErrorsJob = [this](bool Clear) {
        return Clear ? FInternalClearErrorsStarted || FInternalClearErrorsFinished
                     : FInternalReadErrorsStarted || FInternalReadErrorsFinished;
    };
    FDevState->SetErrorsJobQuery(ErrorsJob);
    FUIState->SetErrorsJobQuery(ErrorsJob);
    FReadingsCodec.AddTable(*FDevState, ObdReadingsTable());
    FErrorsCodec.AddTable(*FDevState, ObdErrorsTable());
    // The allows and settings tables share one codec, so WriteBlock always encodes and decodes
    // both, whatever sections it is given.
    FSettingsCodec.AddTable(*FDevState, ObdAllowsTable());
    FSettingsCodec.AddTable(*FDevState, ObdSettingsTable());
    FExtdCodec.AddTable(*FDevState, ObdExtdReadingsTable());
    FDebugCodec.AddTable(*FDevState, ObdDebugTable());
}

TModuleOBD::~TModuleOBD() = default;

// ---------------------------------------------------------------------------------------------
// Carriers and gates

void TModuleOBD::SetUsedWith(bool Kestro, bool Adapter) {
    FUsedOBDwithKestro = Kestro;
    FUsedOBDwithAdapter = Adapter;
}

bool TModuleOBD::CheckMinReleaseKestroandAdapter(std::string_view RelKestro, std::string_view RelAdapter) const {
    IObdCarriers* C = FCarriers;
    if (!C) return false;
    // Kestro carriage is checked first: with both flags set only the Gas ECU's release counts.
    // Null carriers, an empty release or neither flag gives false.
    if (FUsedOBDwithKestro) {
        const std::string R = C->GasEcuRelease();
        return !R.empty() && ReleaseKnows(R, RelKestro);
    }
    if (FUsedOBDwithAdapter) {
        const std::string R = C->AdapterRelease();
        return !R.empty() && ReleaseKnows(R, RelAdapter);
    }
    return false;
}

bool TModuleOBD::GateOpen(TObdGate Gate) const {
    // gateNone needs no release; any other gate looks up its required releases, so it stays closed
    // without carriers.
    if (Gate == gateNone) return true;
    const TObdGateReleases R = ObdGateReleases(Gate);
    return CheckMinReleaseKestroandAdapter(R.GasEcu, R.Adapter);
}

// Asked once, before the atomic section is taken: the carriers may take the manager's lock.
std::function<bool(TObdGate)> TModuleOBD::OpenGates() const {
    // Each gate is asked once and captured by value; the returned test gives false for any gate
    // other than these three and gateNone.
    const bool DB = GateOpen(gateDB), FC = GateOpen(gateFC), ID = GateOpen(gateID);
    return [DB, FC, ID](TObdGate G) { return G == gateNone || (G == gateDB && DB) || (G == gateFC && FC) || (G == gateID && ID); };
}

bool TModuleOBD::SwitchesInternalComm() const {
    IObdCarriers* C = FCarriers;
    if (!C) return false;
    const std::string GasEcu = C->GasEcuRelease();
    // Needs both a Gas ECU release that knows C and a non-empty adapter release.
    return !GasEcu.empty() && ReleaseKnows(GasEcu, "C") && !C->AdapterRelease().empty();
}

void TModuleOBD::SetOnOBDConnectInvokeLater(std::function<void()> Handler) {
    // FollowDetection copies the handler under this same lock and calls it after releasing it, so
    // a handler may replace itself without deadlock.
    std::lock_guard Lock(FEventLock);
    FOnOBDConnectInvokeLater = std::move(Handler);
}

// ---------------------------------------------------------------------------------------------
// The connection, the work step and whole settings

void TModuleOBD::ReadInitParameters() {
    if (!GetModuleCompatible()) return;
    // Job flags and the connection status are reset before the first reads, so no earlier job or
    // status stays visible.
    FInternalReadErrorsStarted = FInternalReadErrorsFinished = false;
    FInternalClearErrorsStarted = FInternalClearErrorsFinished = false;
    FUIState->ClearChangeFlags();
    {
        TAtomicSectionGuard Guard;
        FUIState->OBDConnectionStatus->SetIntValue(obdconn_HIDDEN);
    }
    // With the tester skipping execution no initial read runs, but the clear request and the
    // release check below still do.
    if (!FManager.TesterSkipExecute()) {
        GetReadings();
        GetAllErrorsTables();
        ReadConfig(ConfigSections());
        if (GateOpen(gateDB)) GetExtdReadings();
    }
    FMemOBDClearRequired = true;
    // A Gas ECU before release C cannot take the adapter's corrections: the adaptation must not
    // run behind it.
    IObdCarriers* C = FCarriers;
    // Applies only behind a non-standalone compatible adapter, with a known Gas ECU release that
    // does not know C.
    if (!C || C->AdapterRelease().empty() || C->AdapterStandalone()) return;
    const std::string GasEcu = C->GasEcuRelease();
    if (GasEcu.empty() || ReleaseKnows(GasEcu, "C")) return;
    TBoolVariable& Config = *FDevState->Config1EE;
    int Before;
    {
        TAtomicSectionGuard Guard;
        Before = Config.IntValue();
        // Bit 0x02 already clear: nothing to write; returning here also releases the guard.
        if (!(Before & 0x02)) return;
        Config.SetIntValue(Before & ~0x02);
    }
    // FromUI is false, so the device-side byte just changed is sent without copying user-interface
    // sections over it; on failure the old byte returns, keeping the device side equal to the
    // carrier.
    if (!WriteBlock({snOBDSettings}, false)) {
        TAtomicSectionGuard Guard;
        Config.SetIntValue(Before);
    }
}

void TModuleOBD::TimerThreadWorkStep() {
    // Marking the module incompatible makes the compatibility checks in every command fail.
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    if (!GetModuleCompatible()) return;
    const TThreadOptions Options = FManager.ThreadOptions();
    const bool Switch = SwitchesInternalComm();
    IObdCarriers* C = FCarriers;
    // Tries up to BlockRepeats + 1 = 6 times and stops at the first success.
    const auto Block = [C] {
        for (int I = 0; I <= BlockRepeats; ++I)
            if (C->AdapterDoAction(ObdAdapterBlockInternalComm)) return;
    };
    // Internal communication is allowed only around the poll and blocked again on both the normal
    // and the exception path.
    if (Switch) C->AdapterDoAction(ObdAdapterAllowInternalComm);
    // Taken before the poll is sent: a job started after this cannot be answered by this poll.
    const std::uint64_t JobsBeforePoll = FErrorsJobs;
    try {
        if (Options.Has(optOBDRealVariables)) TimedReadingsPoll([this] { GetReadings(); });
    } catch (...) {
        // The Gas ECU must not keep talking to the adapter behind a failed poll.
        if (Switch) Block();
        throw;
    }
    if (Switch) Block();
    // A short exit stops after the poll, leaving connection flags, jobs and optional reads to a
    // later step.
    if (FManager.TimerThreadShortExit()) return;

    bool Resumed, Broken, ReadFinished, ClearFinished;
    {
        // Flags and connection state are read in one atomic section, so they come from the same
        // decoded state.
        TAtomicSectionGuard Guard;
        const auto Flag = [this](TVarName Name) { return FDevState->Flag(ObdFlagEntry(Name)); };
        const TObdConnectionState S = FDevState->ConnectionState();
        // A read job is busy while any of its three parts is 2; a clear job while ClearErrors is
        // 2.
        const bool Reading = S.ReadTroubleCodes == 2 || S.ReadPendingTroubleCodes == 2 || S.ReadFreezeFrame == 2;
        Resumed = Flag(kv::OBD_flg_isConnectionResumed);
        Broken = Flag(kv::OBD_flg_isConnectionBroken);
        // Worked case: FErrorsJobs is 3, this step took JobsBeforePoll = 3, then StartReadErrors
        // set FReadJob to 4; 3 >= 4 fails, so a finished flag left from the earlier job is
        // ignored, and the next step, taking 4, can accept it.
        ReadFinished = Flag(kv::OBD_flg_isReadErrorsFinished) && !Reading && JobsBeforePoll >= FReadJob;
        ClearFinished = Flag(kv::OBD_flg_isClearErrorsFinished) && S.ClearErrors != 2 && JobsBeforePoll >= FClearJob;
    }
    // A resumed connection drops both jobs as if never started; a broken one only asks the page to
    // empty and the recorder to refresh.
    if (Resumed) {
        FMemOBDClearRequired = true;
        if (C) C->RecorderRefresh();
        FInternalReadErrorsStarted = FInternalReadErrorsFinished = false;
        FInternalClearErrorsStarted = FInternalClearErrorsFinished = false;
    }
    if (Broken) {
        FMemOBDClearRequired = true;
        if (C) C->RecorderRefresh();
    }
    // Finished only once the tables are fetched; a failed fetch leaves the flag false, so a later
    // step tries again while the carrier still reports finished.
    if (ReadFinished && GetAllErrorsTables()) FInternalReadErrorsFinished = true;
    if (ClearFinished) FInternalClearErrorsFinished = true;
    // Each needs its thread option and its gate; the called methods check the gate again
    // themselves.
    if (Options.Has(optOBDExtdRealVariables) && GateOpen(gateDB)) GetExtdReadings();
    if (Options.Has(optOBDDebugState) && GateOpen(gateFC)) GetDebugState();
}

void TModuleOBD::PrepareFileSections(TSectionNames& Sections) { Sections.Include(snOBDSettings); }

void TModuleOBD::SetFactorySettings() { WriteAllParameters({dtoSettings}); }

void TModuleOBD::WriteAllParameters(TDataTransferOptions DataOptions) {
    // Any transfer option other than settings or all options writes nothing here.
    if (DataOptions.Has(dtoSettings) || DataOptions.Has(dtoAllOptions)) WriteConfig(ConfigSections());
}

bool TModuleOBD::WriteSections(const TSectionNames& Sections) {
    // Sections other than the allows and settings belong elsewhere; an empty intersection succeeds
    // without any exchange.
    const TSectionNames Own = Sections & ConfigSections();
    return Own.Empty() || WriteConfig(Own);
}

// ---------------------------------------------------------------------------------------------
// Exchanges

bool TModuleOBD::Read(std::uint8_t Command, const TBytes& Request, int Minimum, const char* Operation,
                      const TObdBlockCodec& Codec, const TSectionNames& Sections) {
    if (!GetModuleCompatible()) return false;
    // The decode is given the gates as they stood before the exchange.
    const auto Open = OpenGates();
    TAnswerArray A;
    if (!Exchange(Command, Request, A)) return false;
    // A short reply decodes nothing: the variables keep what they had.
    if (!CheckLength(A, Minimum, Operation)) return false;
    {
        TAtomicSectionGuard Guard;
        Codec.Decode(ReplyData(A), Open);
    }
    // Only Sections are copied, after the guard is released.
    CopySectionsFromDevState(Sections);
    return true;
}

bool TModuleOBD::GetReadings() {
    if (!GetModuleCompatible()) return false;
    if (!Read(ocGetReadings, ReadingsRequestStamp(), ObdMinReadingsReply, "GetReadings", FReadingsCodec,
              {snOBDReadings}))
        return false;
    // Detection and the polled hook run only after a successful decode; a failed poll leaves
    // detection state as it was.
    FollowDetection();
    ReadingsPolled();
    return true;
}

void TModuleOBD::FollowDetection() {
    int Detect, Protocol;
    {
        TAtomicSectionGuard Guard;
        // Read together, so the stored protocol matches the detect state it arrived with.
        Detect = FDevState->ActionDetect->IntValue();
        Protocol = FDevState->ActualProtocol->IntValue();
    }
    // Only Detect 8 can store a protocol; 0, 1 and 9 to 11 neither start nor finish one.
    if (Detect != 8) {
        // Any state of a detection under way, however the detection was started.
        if (Detect != 0 && Detect != 1 && (Detect < 9 || Detect > 11)) FOBDProtocolDetectionStarted = true;
        return;
    }
    // Once per detection: the flag goes with the first reply that tells the result.
    if (!FOBDProtocolDetectionStarted.exchange(false)) return;
    {
        TAtomicSectionGuard Guard;
        FDevState->ProtocolEE->SetIntValue(Protocol);
    }
    auto& UI = static_cast<TGlobalUIState&>(*FUIState->Parent());
    // OBDProtocol_EE reaches the user-interface side before the event fires, so the handler sees
    // the new protocol.
    UI.CopyVariableFromDevState(FUIState->Var(kv::OBDProtocol_EE.Name));
    std::function<void()> Event;
    {
        std::lock_guard Lock(FEventLock);
        Event = FOnOBDConnectInvokeLater;
    }
    if (Event) Event();
}

bool TModuleOBD::StartReadErrors() {
    const bool Ok = DoAction(doACT_OBD_READ_ALL_ERRORS);
    // The job's flags are dropped whether or not the action was taken; only a taken action numbers
    // a new job and marks it started.
    FMemOBDClearRequired = FInternalReadErrorsFinished = FInternalReadErrorsStarted = false;
    if (!Ok) return false;
    // Pre-increment gives each job, read or clear, a number above every earlier one.
    FReadJob = ++FErrorsJobs;
    FMemOBDClearRequired = FInternalReadErrorsStarted = true;
    return true;
}

bool TModuleOBD::StartClearErrors() {
    const bool Ok = DoAction(doACT_OBD_CLEAR_ERRORS);
    FMemOBDClearRequired = FInternalClearErrorsFinished = FInternalClearErrorsStarted = false;
    if (!Ok) return false;
    FClearJob = ++FErrorsJobs;
    FMemOBDClearRequired = FInternalClearErrorsStarted = true;
    return true;
}

bool TModuleOBD::GetAllErrorsTables() {
    return Read(ocGetAllErrorsTables, {}, ObdMinErrorsReply, "GetAllErrorsTables", FErrorsCodec, {snOBDErrors});
}

bool TModuleOBD::ReadConfig(const TSectionNames& Sections) {
    return Read(ocReadConfig, {}, ObdMinSettingsReply, "ReadConfig", FSettingsCodec, Sections);
}

bool TModuleOBD::GetExtdReadings() {
    if (!GateOpen(gateDB)) return false;
    return Read(ocGetExtdReadings, {}, ObdMinExtdReadingsReply, "GetExtdReadings", FExtdCodec, {snOBDExtdReadings});
}

bool TModuleOBD::GetDebugState() {
    if (!GateOpen(gateFC)) return false;
    return Read(ocGetDebugState, {}, ObdMinDebugReply, "GetDebugState", FDebugCodec, {snOBDDebug});
}

bool TModuleOBD::WriteConfig(const TSectionNames& Sections) { return WriteBlock(Sections, true); }

// The whole settings block of ObdSettingsBlockSize bytes is sent whatever S is; S only chooses
// what is copied in and back and what Undo restores.
bool TModuleOBD::WriteBlock(const TSectionNames& S, bool FromUI) {
    if (!GetModuleCompatible()) return false;
    const auto Open = OpenGates();
    // Taken before any copy, so Restore returns both sides to their state before the write.
    const TWriteUndo Undo(*FDevState, *FUIState, S);
    if (FromUI) CopySectionsToDevState(S);
    TBytes Data;
    try {
        TAtomicSectionGuard Guard;
        // If encoding throws, the copied sections are undone before the exception leaves.
        Data = FSettingsCodec.Encode(ObdSettingsBlockSize);
    } catch (...) {
        Undo.Restore();
        throw;
    }
    TAnswerArray A;
    // The reply is the block as the carrier now holds it, judged as a read of it.
    if (!Exchange(ocWriteConfig, Data, A) || !CheckLength(A, ObdMinSettingsReply, "ReadConfig")) {
        Undo.Restore();
        return false;
    }
    {
        TAtomicSectionGuard Guard;
        // The device side now holds what the carrier holds, including values it did not take.
        FSettingsCodec.Decode(ReplyData(A), Open);
    }
    CopySectionsFromDevState(S);
    return true;
}

bool TModuleOBD::DoAction(int Param) {
    if (!GetModuleCompatible()) return false;
    // Param must fit the single action byte; out-of-range values are rejected without sending.
    if (Param < 0 || Param > 0xFF) {
        RegisterError(Format("[OBD] Prepare_DoAction {case}: Param = %d", {Param}));
        return false;
    }
    // An action this program does not know is reported, and still sent: the carrier may.
    if (Param == doACT_OBD_UNKNOWN || Param > ObdLastAction)
        RegisterError(Format("[OBD] Prepare_DoAction {case}: Param = %d", {Param}));
    TBytes Data{static_cast<std::uint8_t>(Param)};
    // Connect also sends the stored protocol's first raw byte, read after the user-interface
    // settings are copied, so a protocol edited on the page is the one sent.
    if (Param == doACT_OBD_CONNECT) {
        CopySectionsToDevState({snOBDSettings});
        TAtomicSectionGuard Guard;
        Data.push_back(FDevState->ProtocolEE->RawData()[0]);
    }
    TAnswerArray A;
    if (!Exchange(ocDoAction, Data, A)) return false;
    // The echo decides, as the carrier answers; a reply without one is short for what was sent.
    const int Echo = A.size() > DataOffset + 1 ? A[DataOffset] : Param;
    const std::optional<TActionReply> Reply = ActionReply(Echo);
    if (!Reply || Echo != Param) {
        RegisterError(Format("[OBD] Decode_DoAction {case}: Param = %d", {Echo}));
        return false;
    }
    const int Len = static_cast<int>(A.size());
    if (Len < Reply->MinReply) {
        RegisterError(Format("[OBD] Decode_DoAction %s: Param = %d, [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Reply->Word, Echo, Len, 4, Len, Reply->MinReply}));
        return false;
    }
    // Unconfirmed actions succeed on echo and length alone.
    if (!Reply->Confirmed) return true;
    const bool Ok = A[DataOffset + 1] == Accepted;
    // A detection started here lets FollowDetection store its protocol when the result arrives.
    if (Ok && Param == doACT_OBD_DETECT_PROTOCOL) FOBDProtocolDetectionStarted = true;
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// Queries

TOBDConnectionStatus TModuleOBD::ConnectionStatus() const {
    // Every query reads the connection state under the guard, so its fields come from one decode.
    TAtomicSectionGuard Guard;
    return DeriveConnectionStatus(FUIState->ConnectionState());
}

bool TModuleOBD::Connected() const {
    TAtomicSectionGuard Guard;
    return ObdConnected(FUIState->ConnectionState());
}

bool TModuleOBD::Disconnected() const {
    TAtomicSectionGuard Guard;
    return ObdDisconnected(FUIState->ConnectionState());
}

bool TModuleOBD::Detecting() const {
    TAtomicSectionGuard Guard;
    return ObdDetecting(FUIState->ConnectionState());
}

bool TModuleOBD::Connecting() const {
    TAtomicSectionGuard Guard;
    return ObdConnecting(FUIState->ConnectionState());
}

TObdStatusPanel TModuleOBD::StatusPanel() const {
    TAtomicSectionGuard Guard;
    const TObdConnectionState S = FUIState->ConnectionState();
    // Status, protocol, delay counter and error counts all come from under the one guard.
    return ObdStatusPanel(DeriveConnectionStatus(S), FUIState->ActualProtocol->IntValue(),
                          FUIState->DelayConnectCounter->Formatted(), S.InitErrors, S.SendErrors, S.RecvErrors);
}

int TModuleOBD::GetDevStateValue_Config1EE() const {
    TAtomicSectionGuard Guard;
    return FDevState->Config1EE->IntValue();
}

// ---------------------------------------------------------------------------------------------
// Recorder

void TModuleOBD::AddRecorderVariables(TVariableRecList& RecList) {
    RecList.SetCategory("OBD");
    auto Add = [&](std::string_view Name, TColor Color, double Min, double Max, bool State = false) {
        // Names the user-interface state lacks are skipped; state variables pass false and true in
        // the last two arguments instead of true and false.
        if (TVariable* V = FUIState->VariableByName(Name)) RecList.Add(V, Min, Max, Color, true, !State, State);
    };
    Add("OBDStFtB1", 0x2020, -100, 99.22);
    Add("OBDLtFtB1", 0x2424, -100, 99.22);
    Add("OBDStFtB2", 0x2828, -100, 99.22);
    Add("OBDLtFtB2", 0x3030, -100, 99.22);
    Add("OBDMAP", 0x4444, 0, 2.55);
    Add("OBDMAF", 0x5050, 0, 655.35);
    Add("OBDLoad", 0x3C3C, 0, 100);
    Add("OBDRPM", 0x3434, 0, 10000);
    Add("OBDSpeed", 0x3838, 0, 255);
    Add("OBDCoolantTemp", 0x4040, -20, 140);
    Add("OBDTimingAdvance", 0x4848, -64, 63.5);
    Add("OBDIntakeAirTemp", 0x4C4C, -20, 70);
    Add("OBDAbslThrottlePos", 0x5454, 0, 100);
    Add("OBDLambda1B1", 0x6464, 0, 1.28);
    Add("OBDLambda2B1", 0x6868, 0, 1.28);
    Add("OBDLambda1B2", 0x6C6C, 0, 1.28);
    Add("OBDLambda2B2", 0x7070, 0, 1.28);
    Add("OBDLambdaUEGOCurrent1Ratio", 0x7474, 0, 2);
    Add("OBDLambdaUEGOCurrent5Ratio", 0x7C7C, 0, 2);
    Add("OBDLambdaUEGOCurrent1", 0x7878, -128, 128);
    Add("OBDLambdaUEGOCurrent5", 0x8080, -128, 128);
    // The seven state variables get consecutive colors, from 0x9696 in steps of 0x0101 up to
    // 0x9C9C.
    TColor StateColor = 0x9696;
    for (const char* Name : {"OBDactionMain", "OBDactionDetect", "OBDactionConnecting", "OBDactionConnected",
                             "OBDactualProtocol", "OBDnumberOfControllers", "OBDnumberOfTroubleCodes"}) {
        Add(Name, StateColor, 0, 127, true);
        StateColor += 0x0101;
    }
    Add("OBDFuelSystemStatusB1", 0x9393, 0, 31);
    Add("OBDFuelSystemStatusB2", 0x9494, 0, 31);
    Add("OBDDistanceTraveledWithMILon", 0x9595, 0, 65535, true);
    Add("OBDFuelPressure", 0x8484, 0, 8);
    Add("OBDFuelRailPressure", 0x8888, 0, 52);
    Add("OBDFuelRailPressureDiesel", 0x8C8C, 0, 250);
    Add("OBDBarometricPressure", 0x9090, 0, 3);
}

}  // namespace kestro
