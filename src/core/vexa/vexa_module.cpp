/*
 * Connects the Vexa function to the program through command exchanges on the carrier's link. Reads
 * send a command, check the reply's length, decode its bytes into the device-side variables
 * through a block codec, then copy the named sections to the UI side. Writes go the other way: UI
 * sections are copied to the device side and encoded into a fixed-size block. The block is sent,
 * and the echoed reply is decoded like a read; on failure a write undo puts both sides back. The
 * constructor fills the four codecs once from the device state's field lists; every later exchange
 * reuses them.
 */
#include "core/vexa/vexa_module.h"

#include "core/common/format.h"
#include "core/common/readings_stamp.h"
#include "core/devices/manager.h"
#include "core/link/protocol.h"
#include "core/model/block_codec.h"

namespace kestro {

namespace {

// Command bytes of the Vexa frames; each read has its matching write at the next value.
enum : std::uint8_t {
    vcDoAction = 208,
    vcGetReadings = 209,
    vcReadConfig = 210,
    vcWriteConfig = 211,
    vcReadLam1EmuRect = 212,
    vcWriteLam1EmuRect = 213,
    vcReadLam2EmuRect = 214,
    vcWriteLam2EmuRect = 215,
};

constexpr std::size_t DataOffset = 3;  // reply data start after preamble, length and command
// The action echo is read at DataOffset, so a reply must reach past it before A[DataOffset] may be
// indexed.
constexpr int MinActionReply = 5;

// Registers each variable at its byte offset, so one codec both decodes and encodes the same
// positions.
void AddFields(TObdBlockCodec& Codec, std::span<const TDevStateVexa::TField> Fields) {
    for (const TDevStateVexa::TField& F : Fields) Codec.Add(*F.Variable, F.Offset);
}

// A gate predicate that lets every field through; it is static so the returned reference stays
// valid after the call.
const std::function<bool(TObdGate)>& AllGates() {
    static const std::function<bool(TObdGate)> All = [](TObdGate) { return true; };
    return All;
}

// Any Lambda other than 2 is treated as lambda 1, matching the 0/1 table index used by the
// callers.
const char* RectOperation(int Lambda) { return Lambda == 2 ? "ReadLam2EmuRect" : "ReadLam1EmuRect"; }

}  // namespace

// Built once on first use; the rectangular-table sections are not here because they travel in
// blocks of their own.
const TSectionNames& TModuleVexa::ConfigSections() {
    static const TSectionNames S{snVexaSettings, snVexaLam1Emulation, snVexaLam2Emulation};
    return S;
}

// The device state must exist before the UI state is pointed at it and before its field lists fill
// the codecs; codec 0 serves lambda 1 and codec 1 serves lambda 2.
TModuleVexa::TModuleVexa(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol)
    : TCarriedModule(Manager, AProtocol, "Vexa") {
    FDevState = std::make_unique<TDevStateVexa>(Manager.InternalDevState());
    FUIState = std::make_unique<TUIStateVexa>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
    AddFields(FReadingsCodec, FDevState->ReadingsFields());
    AddFields(FConfigCodec, FDevState->ConfigFields());
    AddFields(FRectCodec[0], FDevState->RectFields(1));
    AddFields(FRectCodec[1], FDevState->RectFields(2));
}

TModuleVexa::~TModuleVexa() = default;

bool TModuleVexa::CheckMinReleaseKestro(std::string_view MinRelease) const {
    // With no query installed, or an empty answer, the release is unknown and the check fails.
    const std::string R = FGasEcuRelease ? FGasEcuRelease() : std::string();
    return !R.empty() && ReleaseKnows(ReleaseLetter(R), MinRelease);
}

// ---------------------------------------------------------------------------------------------
// The connection, the work step and whole settings

void TModuleVexa::ReadInitParameters() {
    // Order: readings first, then the configuration block, then the tables, which are only asked
    // for when the release supports them.
    if (!GetModuleCompatible() || FManager.TesterSkipExecute()) return;
    GetReadings();
    ReadConfig(ConfigSections());
    if (RectTablesAvailable()) {
        ReadLam1EmuRect();
        ReadLam2EmuRect();
    }
}

void TModuleVexa::TimerThreadWorkStep() {
    // While the bootloader runs, the module is marked incompatible, so every command returns false
    // without sending.
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    if (!GetModuleCompatible() || !FManager.ThreadOptions().Has(optVexaRealVariables)) return;
    // The poller decides when to call; a successful GetReadings reports back through
    // ReadingsPolled.
    TimedReadingsPoll([this] { GetReadings(); });
}

void TModuleVexa::PrepareFileSections(TSectionNames& Sections) {
    // The settings file holds the configuration sections and both rectangular tables.
    for (TSectionName S : {snVexaSettings, snVexaLam1Emulation, snVexaLam2Emulation, snVexaLam1EmuRect, snVexaLam2EmuRect})
        Sections.Include(S);
}

void TModuleVexa::SetFactorySettings() { WriteAllParameters({dtoSettings}); }

void TModuleVexa::SetStandardSettings(const TSectionNames& Sections) {
    // An empty set means every section, so both curves are reset.
    if (Sections.Empty() || Sections.Has(snVexaLam1Emulation)) FUIState->ResetCurve(1);
    if (Sections.Empty() || Sections.Has(snVexaLam2Emulation)) FUIState->ResetCurve(2);
}

void TModuleVexa::WriteAllParameters(TDataTransferOptions DataOptions) {
    // Only the settings or all-options transfer writes anything; other options leave the device
    // untouched.
    if (!DataOptions.Has(dtoSettings) && !DataOptions.Has(dtoAllOptions)) return;
    WriteConfig(ConfigSections());
    if (RectTablesAvailable()) {
        WriteLam1EmuRect();
        WriteLam2EmuRect();
    }
}

bool TModuleVexa::WriteSections(const TSectionNames& Sections) {
    bool Ok = true;
    // Only the sections the configuration block carries trigger a block write; table sections are
    // written on their own.
    const TSectionNames Config = Sections & ConfigSections();
    // Ok stays on the right of && so each write is still attempted after an earlier one failed.
    if (!Config.Empty()) Ok = WriteConfig(Config) && Ok;
    if (Sections.Has(snVexaLam1EmuRect)) Ok = WriteLam1EmuRect() && Ok;
    if (Sections.Has(snVexaLam2EmuRect)) Ok = WriteLam2EmuRect() && Ok;
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// Exchanges

bool TModuleVexa::Decode(const TAnswerArray& A, int Minimum, const char* Operation, const TObdBlockCodec& Codec,
                         const TSectionNames& Sections) {
    // A short reply decodes nothing: the variables keep what they had.
    if (!CheckLength(A, Minimum, Operation)) return false;
    {
        // Decoding under the guard keeps readers from seeing a block that is only half updated.
        TAtomicSectionGuard Guard;
        Codec.Decode(ReplyData(A), AllGates());
    }
    // Only after decoding are the sections mirrored to the UI side, so a short reply changes
    // neither side.
    CopySectionsFromDevState(Sections);
    return true;
}

bool TModuleVexa::GetReadings() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    if (!Exchange(vcGetReadings, ReadingsRequestStamp(), A) ||
        !Decode(A, VexaMinReadingsReply, "GetReadings", FReadingsCodec, {snVexaReadings}))
        return false;
    // Only a reply that decoded counts as a completed poll.
    ReadingsPolled();
    return true;
}

bool TModuleVexa::ReadConfig(const TSectionNames& Sections) {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    return Exchange(vcReadConfig, {}, A) && Decode(A, VexaMinConfigReply, "ReadConfig", FConfigCodec, Sections);
}

bool TModuleVexa::WriteConfig(const TSectionNames& Sections) {
    return WriteBlock(vcWriteConfig, VexaConfigBlockSize, VexaMinConfigReply, "ReadConfig", FConfigCodec, Sections);
}

bool TModuleVexa::ReadLamEmuRect(int Lambda) {
    if (!GetModuleCompatible() || !RectTablesAvailable()) return false;
    // Index 0 or 1 into FRectCodec, and the choice between the lambda 1 and lambda 2 commands.
    const std::size_t L = Lambda == 2 ? 1 : 0;
    TAnswerArray A;
    return Exchange(L ? vcReadLam2EmuRect : vcReadLam1EmuRect, {}, A) &&
           Decode(A, VexaMinRectReply, RectOperation(Lambda), FRectCodec[L], {VexaLambda(Lambda).RectSection});
}

bool TModuleVexa::WriteLamEmuRect(int Lambda) {
    if (!RectTablesAvailable()) return false;
    const std::size_t L = Lambda == 2 ? 1 : 0;
    return WriteBlock(L ? vcWriteLam2EmuRect : vcWriteLam1EmuRect, VexaRectBlockSize, VexaMinRectReply,
                      RectOperation(Lambda), FRectCodec[L], {VexaLambda(Lambda).RectSection});
}

bool TModuleVexa::WriteBlock(std::uint8_t Command, int Size, int Minimum, const char* Operation,
                             const TObdBlockCodec& Codec, const TSectionNames& S) {
    if (!GetModuleCompatible()) return false;
    // The snapshot is taken before the copy, so Restore can undo both the device side and the
    // user's edit marks.
    const TWriteUndo Undo(*FDevState, *FUIState, S);
    CopySectionsToDevState(S);
    TBytes Data;
    try {
        TAtomicSectionGuard Guard;
        // Encoding can throw when a value does not fit its bytes; both sides are then restored and
        // the error passed on.
        Data = Codec.Encode(Size);
    } catch (...) {
        Undo.Restore();
        throw;
    }
    TAnswerArray A;
    // The reply is the block as the device now holds it, judged as a read of it.
    if (!Exchange(Command, Data, A) || !Decode(A, Minimum, Operation, Codec, S)) {
        Undo.Restore();
        return false;
    }
    return true;
}

bool TModuleVexa::DoAction(int Param) {
    if (!GetModuleCompatible()) return false;
    // The action code travels as one byte, so anything outside 0-255 is refused before sending.
    if (Param < 0 || Param > 0xFF) {
        RegisterError(Format("[Vexa] Prepare_DoAction {case}: Param = %d", {Param}));
        return false;
    }
    // An action this program does not know is reported, and still sent: the device may.
    if (Param == doACT_Vexa_UNKNOWN || Param > doACT_Vexa_STOP_XGATE_PWM_DUTY)
        RegisterError(Format("[Vexa] Prepare_DoAction {case}: Param = %d", {Param}));
    TBytes Data{static_cast<std::uint8_t>(Param)};
    // Only the start-PWM action carries the two duty bytes after its code.
    if (Param == doACT_Vexa_START_XGATE_PWM_DUTY) {
        Data.push_back(FXgatePwm1Duty);
        Data.push_back(FXgatePwm2Duty);
    }
    TAnswerArray A;
    if (!Exchange(vcDoAction, Data, A)) return false;
    const int Len = static_cast<int>(A.size());
    // Replies too short to hold the echo are logged with their length and rejected.
    if (Len < MinActionReply) {
        RegisterError(Format("[Vexa] Decode_DoAction {0B}: Param = %d, [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Param, Len, 4, Len, MinActionReply}));
        return false;
    }
    const int Echo = A[DataOffset];
    // An echo outside the known actions is rejected even when it equals Param.
    if (Echo == doACT_Vexa_UNKNOWN || Echo > doACT_Vexa_STOP_XGATE_PWM_DUTY) {
        RegisterError(Format("[Vexa] Decode_DoAction {case}: Param = %d", {Echo}));
        return false;
    }
    // An echo of another action is no answer to this one.
    return Echo == Param;
}

// ---------------------------------------------------------------------------------------------
// Recorder

void TModuleVexa::AddRecorderVariables(TVariableRecList& RecList) {
    // An unset query counts as not standalone, so the channels are added.
    if (FAdapterStandalone && FAdapterStandalone()) return;
    RecList.SetCategory("In/Out");
    auto Add = [&](TVarName Name, TColor Color, double Max, bool Visible, bool Permanent) {
        // Names with no UI variable are skipped without error.
        if (TVariable* V = FUIState->VariableByName(Name)) RecList.Add(V, 0, Max, Color, true, Visible, Permanent);
    };
    static constexpr TColor InputColors[] = {0x1080FF, 0x2080FF, 0x3080FF, 0x4080FF};
    for (int I = 1; I <= VexaInputs; ++I) Add(kv::RealAnalogInput(I), InputColors[I - 1], 5, true, false);
    Add(kv::RealAnalogOutput(1), 0x20C0FF, 5, true, false);
    Add(kv::RealAnalogOutput(2), 0x40C0FF, 5, true, false);
    // The 12 V pin is a 0/1 channel: hidden by default but permanent.
    Add(kv::Out12vPin, 0x80C0FF, 1, false, true);
}

void TModuleVexa::IsVariableRecordable(TVariable& Variable, bool& Available) {
    // Only readings are judged; outputs are refused, while every other variable keeps the
    // availability the caller passed in.
    if (Variable.Section() != SectionText(snVexaReadings)) return;
    for (int O = 1; O <= VexaOutputs; ++O)
        if (Variable.Name() == kv::RealAnalogOutput(O)) Available = false;
}

}  // namespace kestro
