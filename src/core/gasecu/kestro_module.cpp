// The Gas ECU module: construction, the exchange and its length rule, and every command with
// the block it reads or writes.
#include "core/gasecu/kestro_module.h"

#include <chrono>

#include "core/common/format.h"
#include "core/common/readings_stamp.h"
#include "core/devices/manager.h"
#include "core/gasecu/config_handlers.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/model_map_corrs.h"
#include "core/gasecu/model_tables.h"
#include "core/gasecu/readings_handlers.h"
#include "core/gasecu/readings_tables.h"

namespace kestro {

namespace {

constexpr int DataOffset = 3;  // reply data start after preamble, length and command

// Gives the reply's data bytes, from DataOffset up to but not including the frame's last byte. A
// frame shorter than four bytes gives an empty span; a 70-byte frame gives 66 bytes, indices 3 to
// 68.
std::span<const std::uint8_t> ReplyData(const TAnswerArray& A) {
    if (A.size() < DataOffset + 1) return {};
    return std::span<const std::uint8_t>(A.data() + DataOffset, A.size() - DataOffset - 1);
}

// Builds a section set from any number of names, for calls that copy sections other than the one
// in the command's row.
template <class... S>
TSectionNames Sections(S... Names) {
    return TSectionNames{Names...};
}

// True for 0..Count-1. With Count 4, blocks 0 to 3 pass, and -1 and 4 fail before any request is
// built.
bool BlockIn(int Block, int Count) { return Block >= 0 && Block < Count; }

// A reply may end before the last group its release knows: the groups that arrived are taken.
bool DecodeArrived(const TBlockCodec& Codec, std::span<const std::uint8_t> Data, std::string_view Release) {
    Codec.Decode(Data, Release);
    // The codec's own result is not looked at: once the length check has passed, the read counts
    // as a success and its sections are copied.
    return true;
}

// The identity reply (command 2): where each field of the device identity sits, and from
// which release. A release's fields are taken only when all of them arrived.
struct TIdentityField {
    std::string_view Field;  // after the module's prefix in the identity's names
    int Offset;
    std::string_view FirstRelease = "A";
};
// Offsets are positions in the reply data. Rows marked D or F go into codecs of their own, which
// are decoded only when the controller's release knows that letter. Those fields are therefore
// taken only from a release that has them.
constexpr TIdentityField IdentityTable[] = {
    {"AppProductFamilyName", 0},     {"AppCompatBootVersion", 1},    {"AppMainVersion", 2},
    {"AppReleaseVersion", 3},        {"AppRevisionVersion", 4},      {"AppTimeCompilation", 5},
    {"AppDateCompilation", 13},      {"BootProductFamilyName", 24},  {"BootCompatAppFamily", 25},
    {"BootMainVersion", 26},         {"BootReleaseVersion", 27},     {"BootRevisionVersion", 28},
    {"BootTimeCompilation", 29},     {"BootDateCompilation", 37},    {"TesterProductName", 48},
    {"TesterKitType", 49},           {"TesterApplicationType", 50},  {"TesterHardwareCylinders", 51},
    {"TesterEmulatorType", 52},      {"TesterSerialNumber", 53},     {"TesterProductionYear", 57},
    {"TesterProductionMonth", 58},   {"TesterProductionDay", 59},    {"HardwareType", 63},
    {"TesterServiceMode", 64, "D"},  {"MinSoftVer_Major", 65, "D"},  {"MinSoftVer_Minor", 66, "D"},
    {"MinSoftVer_Release", 67, "D"}, {"MinSoftVer_Build", 68, "D"},  {"TesterNoPetrolAdd", 69, "F"},
};
// The byte that holds the release letter, at the same position as AppReleaseVersion in the table
// above.
constexpr int IdentityReleaseOffset = 3;

}  // namespace

// Each group is built once, on first use, and handed out by reference; ReadSections and
// WriteSections test requests against these groups.
const TSectionNames& KestroConfigSections() {
    static const TSectionNames S{snAppBasic, snAppStrategies, snAppPanel, snAppNozzle, snAppBank, snAppConfExtd};
    return S;
}
const TSectionNames& KestroCalibrationSections() {
    static const TSectionNames S{snAppCalibrModel, snAppCalibrMap, snAppCalibrCorrsMap};
    return S;
}
const TSectionNames& KestroDiagnosticSections() {
    static const TSectionNames S{snAppDiagnErrors, snAppDiagnInjsTest, snAppDiagnTests};
    return S;
}

// Codecs over the device-side state, built once.
struct TModuleKestro::TCodecs {
    // Every codec is bound to the device-side state, and some also to the UI state, for the life
    // of the module. The identity codecs alone are filled in the body, from IdentityTable.
    TCodecs(TDevStateKestro& Dev, TUIStateKestro& UI, const std::string& IdentityPrefix)
        : Test(MakeTestCodec(Dev)), Info(MakeInfoCodec(Dev)), Session(MakeSessionCodec(Dev)),
          Readings(MakeReadingsCodec(Dev)), Atd(MakeAtdCodec(Dev)), Changes(MakeChangesCodec(Dev)),
          Config(MakeConfigCodec(Dev)), Calibration(MakeCalibrationCodec(Dev)), Diagnostic(MakeDiagnosticCodec(Dev)),
          Model(MakeModelCodec(Dev)), MapPetrol(TMapBlockCodec::ForMap(Dev, UI, mfPetrol)),
          MapGas(TMapBlockCodec::ForMap(Dev, UI, mfGas)), RpmMapPetrol(TMapBlockCodec::ForRpmMaps(Dev, UI, mfPetrol)),
          RpmMapGas(TMapBlockCodec::ForRpmMaps(Dev, UI, mfGas)), Corrections(Dev), MapCorrsRanges(Dev),
          MapCorrsValues{TMapCorrsValuesCodec(Dev, 1), TMapCorrsValuesCodec(Dev, 2)},
          Adapt{MakeAdaptCodec(Dev, atAdaptCorrsB1), MakeAdaptCodec(Dev, atOBDAdaptTableB1),
                MakeAdaptCodec(Dev, atOBDAdaptTableB2)},
          UIBank1(UI, 1), UIBank2(UI, 2), InjTestReadings(MakeGasInjTestCodec(Dev)) {
        for (const auto& F : IdentityTable) {
            // A row whose first release is neither A nor D goes to IdentityF. The variable is
            // looked up as the module's prefix followed by the field name.
            TBlockCodec& Group = F.FirstRelease == "A" ? Identity : F.FirstRelease == "D" ? IdentityD : IdentityF;
            Group.Add(UI.RequireVariable(IdentityPrefix + std::string(F.Field)), F.Offset);
        }
    }
    TBlockCodec Identity, IdentityD, IdentityF;
    TBlockCodec Test, Info, Session, Readings, Atd, Changes, Config, Calibration, Diagnostic, Model;
    TMapBlockCodec MapPetrol, MapGas, RpmMapPetrol, RpmMapGas;
    TCorrectionBlockCodec Corrections;
    TMapCorrsRangesCodec MapCorrsRanges;
    std::array<TMapCorrsValuesCodec, 2> MapCorrsValues;
    std::array<TBlockCodec, 3> Adapt;
    TMapCorrsBank UIBank1, UIBank2;
    TBlockCodec InjTestReadings;
};

// The order of steps matters. The UI state needs the device state set into it before DeviceInfo is
// built over it, and the codecs need both states and the identity variables. The flag pointers
// need the UI variables, and InstallHandlers runs last because it reaches into the codecs.
TModuleKestro::TModuleKestro(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol)
    : TBaseModule(Manager, AProtocol) {
    FDevState = std::make_unique<TDevStateKestro>(Manager.InternalDevState());
    FUIState = std::make_unique<TUIStateKestro>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
    FDeviceInfo = std::make_unique<TDeviceInfo>(*this, *FUIState);
    FDeviceInfo->SetUpgraderFileExtension("*.up4");
    // The identity exists on this side only; filling it is no user edit.
    for (int I = FDevState->VariableCount(); I < FUIState->VariableCount(); ++I)
        if (FUIState->Variables(I)->Section() == SectionText(snDevInfo)) FUIState->Variables(I)->SetLocalVariable(true);
    FDeviceInfo->AppMainVersion().SetOnValueToString(&TDeviceInfo::FormatMainVersionAsString);
    FDeviceInfo->AppReleaseVersion().SetOnValueToString(&TDeviceInfo::FormatReleaseVersionAsString);
    // Wraps a text function of (value, flag) into a text form that always passes false as the
    // flag.
    auto Text = [](std::string (*Fn)(int, bool)) {
        return TValueToStringConversion([Fn](TVariable& V, std::string& F) { F = Fn(V.IntValue(), false); });
    };
    FDeviceInfo->TesterProductName().SetOnValueToString(Text(&GetProductNameString));
    FDeviceInfo->TesterKitType().SetOnValueToString(Text(&GetKitTypeString));
    FDeviceInfo->TesterHardwareCylinders().SetOnValueToString(Text(&GetHardwareCylindersString));
    FDeviceInfo->TesterEmulatorType().SetOnValueToString(Text(&GetEmulatorTypeString));
    // The application type's text also depends on the product name, which is read from the same
    // DeviceInfo when the text is asked for.
    FDeviceInfo->TesterApplicationType().SetOnValueToString([this](TVariable& V, std::string& F) {
        F = GetApplicationTypeString(V.IntValue(), false, FDeviceInfo->TesterProductName().IntValue());
    });
    FCodecs = std::make_unique<TCodecs>(*FDevState, *FUIState, GetModuleName());
    // The change notifications the work step reads on every step, found once.
    FFlags.Configuration = &FUIState->Var("RealConfigurationChanged");
    FFlags.Model = &FUIState->Var("RealModelWasAutoChanged");
    FFlags.AutoVerify = &FUIState->Var("RealAutoVerifyChanged");
    FFlags.Errors = &FUIState->Var("RealErrorsStateChanged");
    FFlags.PetrolMapCleared = &FUIState->Var("RealPetrolMapWasAutoCleared");
    FFlags.GasMapCleared = &FUIState->Var("RealGasMapWasAutoCleared");
    FFlags.MapAdaptation = &FUIState->Var("RealMapAdaptationChanged");
    FFlags.ObdAdapt = &FUIState->Var("RealOBDadaptWasChanged");
    FFlags.PsysCorrs = &FUIState->Var("RealPsysCorrsWasAutoChanged");
    FFlags.WorkType = &FUIState->Var("RealSystemWorkType");
    FEstimatedGasTimes = std::make_unique<TEstimatedGasTimes>(*FDevState);
    InstallHandlers();
}

TModuleKestro::~TModuleKestro() = default;

void TModuleKestro::InstallHandlers() {
    // The configuration handlers call back into CalculateAutoVerifyPcolRange. The map-correction
    // follower asks Release() each time, so it sees the release that GetInfo learns later.
    FConfigHandlers = std::make_unique<TKestroConfigHandlers>(*FUIState, [this] { CalculateAutoVerifyPcolRange(); });
    FMapCorrsLocals =
        std::make_unique<TMapCorrsLocalsFollower>(FCodecs->UIBank1, FCodecs->UIBank2, [this] { return Release(); });
    // Text forms go on the device side: merging hands them to the mirrors.
    InstallConfigTextForms(*FDevState, [this] { return GetModuleCompatible(); });
    InstallReadingsTextForms(*FDevState);
    InstallErrorSettingLimits(*FDevState);
    // A local variable has no device side to take its form from.
    InstallLocalReadingsTextForms(*FUIState);
    // The color environment reads device compatibility and the release through callbacks, so it
    // follows changes made after installation.
    FColors = std::make_unique<TReadingsColors>(
        *FUIState, TColorEnvironment{[this] { return FManager.DeviceCompatible(); }, {}, [this] { return Release(); }});
    FColors->Install();
}

// Exchange and GetTest call it only after checking that Protocol() is non-null.
TKestroProtocol& TModuleKestro::Proto() const { return static_cast<TKestroProtocol&>(*Protocol()); }

// Returns a copy taken under the atomic section; it stays empty until DecodeIdentity has accepted
// a release letter.
std::string TModuleKestro::Release() const {
    TAtomicSectionGuard Guard;
    return FRelease;
}

void TModuleKestro::RegisterError(const std::string& Text) { FManager.RegisterSessionCommandError(Text); }

// A command is sent only to a compatible controller. A command not laid out by release goes ahead
// without one. Any other command needs a known release that knows the command's first release, so
// an OBD table read, first in C, is refused while the release is empty.
bool TModuleKestro::Ready(const TKestroCommand& Cmd) const {
    if (!Compatible()) return false;
    if (!Cmd.ByRelease) return true;
    const std::string Rel = Release();
    return !Rel.empty() && ReleaseKnows(Rel, Cmd.FirstRelease);
}

// Builds the frame for Command and Data, sends it and waits for Answer. It gives false when there
// is no protocol; otherwise the result is what SkipBecauseOfError makes of the send result and the
// error-frame flag.
bool TModuleKestro::Exchange(TKestroCommandCode Command, const TBytes& Data, TAnswerArray& Answer) {
    if (!Protocol()) return false;
    TCommandArray Frame = Proto().MakeCommand(Command, Data);
    bool IsErrorFrame = false;
    int Written = 0;
    const bool Ok = Proto().SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Answer, Written);
    return !SkipBecauseOfError(Ok, IsErrorFrame);
}

// Measures the whole frame, not just its data, against MinReply for the release. A short reply is
// logged through RegisterError, with the block number when Block is 0 or more, and gives false.
// For example, a 40-byte frame against a minimum of 67 logs Len = 40, Expected = 67.
bool TModuleKestro::CheckLength(const TAnswerArray& A, const TKestroCommand& Cmd, const std::string& Rel, int Block) {
    const int Min = Cmd.MinReply(Rel);
    if (static_cast<int>(A.size()) >= Min) return true;
    const int Len = static_cast<int>(A.size());
    const std::string Decoder(Cmd.Decoder);
    if (Block < 0)
        RegisterError(Format("[Kestro] Decode_%s: [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Decoder, Len, DataOffset, Len, Min}));
    else
        RegisterError(Format("[Kestro] Decode_%s: Block = %d, [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Decoder, Block, Len, DataOffset, Len, Min}));
    return false;
}

// Copies each section in S from the device side to the parent global UI state, walking section
// indices 1 to snCount-1, so index 0 is never copied.
void TModuleKestro::CopySectionsFromDevState(const TSectionNames& S) {
    auto& UI = static_cast<TGlobalUIState&>(*FUIState->Parent());
    for (int I = 1; I < snCount; ++I)
        if (S.Has(static_cast<TSectionName>(I)))
            UI.CopyFromDevState(SectionText(static_cast<TSectionName>(I)), {vcopyReadOnly, vcopyWriteOnly});
}

// The reverse of CopySectionsFromDevState: the UI values of each section in S go to the device
// side, ready to be encoded for a write.
void TModuleKestro::CopySectionsToDevState(const TSectionNames& S) {
    auto& UI = static_cast<TGlobalUIState&>(*FUIState->Parent());
    for (int I = 1; I < snCount; ++I)
        if (S.Has(static_cast<TSectionName>(I)))
            UI.CopyToDevState(SectionText(static_cast<TSectionName>(I)), {vcopyReadOnly, vcopyWriteOnly});
}

// The read path that the commands share: check readiness, send Request, check the reply length,
// decode the data inside the atomic section, then copy the sections. A failing step returns false
// before the copy, so the UI keeps its values. A null Decode skips decoding and still copies.
bool TModuleKestro::Read(TKestroCommandCode Code, const TBytes& Request, const TDecodeFn& Decode, TSectionNames Copy,
                         int Block) {
    const TKestroCommand& Cmd = KestroCommand(Code);
    if (!Ready(Cmd)) return false;
    // With no sections given, the reply goes to the section in the command's row; a row with
    // snUnknown and no sections given copies nothing.
    if (Copy.Empty() && Cmd.Section != snUnknown) Copy.Include(Cmd.Section);
    TAnswerArray A;
    if (!Exchange(Code, Request, A)) return false;
    // A short reply decodes nothing and is no success: the variables keep what they had.
    if (!CheckLength(A, Cmd, Release(), Block)) return false;
    bool Ok = true;
    if (Decode) {
        TAtomicSectionGuard Guard;
        Ok = Decode(ReplyData(A));
    }
    if (Ok) CopySectionsFromDevState(Copy);
    return Ok;
}

// Takes an undo snapshot of sections S, copies the UI values to the device side and encodes them.
// The snapshot is restored if encoding throws, sending fails, the reply is short or decoding
// rejects it. Otherwise the echoed values are copied back to the UI.
bool TModuleKestro::Write(TKestroCommandCode Code, const std::function<TBytes()>& Encode, const TDecodeFn& Decode,
                          TSectionNames S, int Block) {
    const TKestroCommand& Cmd = KestroCommand(Code);
    if (!Ready(Cmd)) return false;
    if (S.Empty() && Cmd.Section != snUnknown) S.Include(Cmd.Section);
    const TWriteUndo Undo(*FDevState, *FUIState, S);
    CopySectionsToDevState(S);
    TBytes Data;
    try {
        TAtomicSectionGuard Guard;
        Data = Encode();
    } catch (...) {
        Undo.Restore();
        throw;
    }
    TAnswerArray A;
    // The length check runs only after a successful exchange, and decoding only after both.
    bool Ok = Exchange(Code, Data, A) && CheckLength(A, Cmd, Release(), Block);
    if (Ok && Decode) {
        TAtomicSectionGuard Guard;
        Ok = Decode(ReplyData(A));
    }
    if (!Ok) {
        Undo.Restore();
        return false;
    }
    CopySectionsFromDevState(S);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Identity and session

bool TModuleKestro::GetTest(bool RepeatCommandIfError) {
    if (!Protocol()) return false;
    const bool Saved = Proto().RepeatCommandIfError();
    Proto().SetRepeatCommandIfError(RepeatCommandIfError);
    TAnswerArray A;
    bool Ok;
    try {
        Ok = Exchange(kcGetTest, {}, A);
    } catch (...) {
        Proto().SetRepeatCommandIfError(Saved);
        throw;
    }
    Proto().SetRepeatCommandIfError(Saved);
    if (!Ok) return false;
    // The block grows with the release it reports of itself; it must hold all of it.
    if (!CheckLength(A, KestroCommand(kcGetTest), TestBlockRelease(ReplyData(A)))) return false;
    {
        TAtomicSectionGuard Guard;
        DecodeTestBlock(FCodecs->Test, ReplyData(A));
    }
    CopySectionsFromDevState(Sections(snAppTest));
    // Only a test reply that arrived in full and was decoded marks the module present in the
    // session and reports it.
    SetPresentInSession(true);
    NotifyModulePresent();
    return true;
}

bool TModuleKestro::DecodeIdentity(std::span<const std::uint8_t> Data) {
    TDeviceInfo& I = *FDeviceInfo;
    // The two fields from releases D and F are zeroed first, so a controller that does not send
    // them shows 0 rather than a value left by an earlier one.
    I.TesterServiceMode().SetIntValue(0);
    I.TesterNoPetrolAdd().SetIntValue(0);
    // The release-A identity fields and the info codec are decoded before the release is known.
    FCodecs->Identity.Decode(Data, "A");
    FCodecs->Info.Decode(Data, "A");
    // Every block is laid out by this letter: without one the controller cannot be served.
    const std::string Rel = ReleaseLetter(std::string(1, static_cast<char>(Data[IdentityReleaseOffset])));
    if (Rel.empty()) {
        // The error names the rejected byte as a number.
        RegisterError(Format("[Kestro] Decode_GetInfo: Release = %d", {int{Data[IdentityReleaseOffset]}}));
        return false;
    }
    // D fields are taken from a release that knows D, and F fields from one that knows F. The
    // codecs already split the fields by release, so both decode with A.
    if (ReleaseKnows(Rel, "D")) FCodecs->IdentityD.Decode(Data, "A");
    if (ReleaseKnows(Rel, "F")) FCodecs->IdentityF.Decode(Data, "A");
    // Set last, and only on success. Read runs this inside its atomic section, which Release()
    // also takes.
    FRelease = Rel;
    return true;
}

bool TModuleKestro::GetInfo() {
    // GetInfo is not laid out by release, so Ready lets it through before any release is known.
    return Read(kcGetInfo, {}, [this](auto D) { return DecodeIdentity(D); });
}

bool TModuleKestro::GoToBootloader() {
    if (!Ready(KestroCommand(kcGoToBootloader))) return false;
    TAnswerArray A;
    // Success needs the first data byte to be KestroAccepted; the length is checked here rather
    // than by CheckLength, since the row has no minimum.
    return Exchange(kcGoToBootloader, {}, A) && A.size() > DataOffset && A[DataOffset] == KestroAccepted;
}

bool TModuleKestro::GetSessionVariables() {
    return Read(kcGetSessionVariables, {}, [this](auto D) { return DecodeArrived(FCodecs->Session, D, Release()); });
}

bool TModuleKestro::GetReadings() {
    // Gas times are estimated from the fresh readings within the same atomic section as the
    // decode.
    const bool Ok = Read(kcGetReadings, ReadingsRequestStamp(), [this](auto D) {
        DecodeArrived(FCodecs->Readings, D, Release());
        FEstimatedGasTimes->Apply();
        return true;
    });
    // The poll counter is raised under FPollLock before waiters are woken, so a waiter checking
    // the counter cannot miss this poll.
    if (Ok) {
        {
            std::lock_guard Lock(FPollLock);
            ++FReadingsPolls;
        }
        FPollDone.notify_all();
    }
    return Ok;
}

// Waits until the poll counter differs from Seen or Limit has passed, and returns the counter; a
// return equal to Seen means the wait timed out. A caller passing 5 gets 6 after the next
// successful GetReadings.
std::uint64_t TModuleKestro::WaitForReadingsPoll(std::uint64_t Seen, std::chrono::milliseconds Limit) const {
    std::unique_lock Lock(FPollLock);
    FPollDone.wait_for(Lock, Limit, [&] { return FReadingsPolls != Seen; });
    return FReadingsPolls;
}

bool TModuleKestro::GetATDreadings() {
    return Read(kcGetATDreadings, {}, [this](auto D) { return DecodeArrived(FCodecs->Atd, D, Release()); });
}

bool TModuleKestro::GetChangesList() {
    return Read(kcGetChangesList, {}, [this](auto D) {
        DecodeArrived(FCodecs->Changes, D, Release());
        // A history showing an empty device sets the manager's flag; nothing here clears it.
        if (ChangeHistoryShowsEmptyDevice(*FDevState)) FManager.SetEmptyDevice(true);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Settings blocks

bool TModuleKestro::ReadConfiguration(const TSectionNames& S) {
    return Read(kcReadConfiguration, {}, [this](auto D) { return DecodeArrived(FCodecs->Config, D, Release()); }, S);
}

bool TModuleKestro::WriteConfiguration(const TSectionNames& S) {
    // Encodes ConfigDataSize bytes for the release, and decodes the echoed reply the same way as a
    // read.
    return Write(kcWriteConfiguration, [this] { return FCodecs->Config.Encode(Release(), ConfigDataSize); },
                 [this](auto D) { return DecodeArrived(FCodecs->Config, D, Release()); }, S);
}

bool TModuleKestro::ReadCalibrationParams(const TSectionNames& S) {
    return Read(kcReadCalibrationParams, {}, [this](auto D) { return DecodeArrived(FCodecs->Calibration, D, Release()); }, S);
}

bool TModuleKestro::WriteCalibrationParams(const TSectionNames& S) {
    // The calibration write is built by EncodeCalibrationWrite for the release rather than by the
    // codec's own Encode.
    return Write(kcWriteCalibrationParams, [this] { return EncodeCalibrationWrite(FCodecs->Calibration, Release()); },
                 [this](auto D) { return DecodeArrived(FCodecs->Calibration, D, Release()); }, S);
}

bool TModuleKestro::ReadDiagnosticParams(const TSectionNames& S) {
    return Read(kcReadDiagnosticParams, {}, [this](auto D) { return DecodeArrived(FCodecs->Diagnostic, D, Release()); }, S);
}

bool TModuleKestro::WriteDiagnosticParams(const TSectionNames& S) {
    return Write(kcWriteDiagnosticParams, [this] { return FCodecs->Diagnostic.Encode(Release(), DiagnosticDataSize); },
                 [this](auto D) { return DecodeArrived(FCodecs->Diagnostic, D, Release()); }, S);
}

// The injector test reply starts with the readings the work step needs to see the test end.
bool TModuleKestro::DecodeEepromErrorsBlock(std::span<const std::uint8_t> Data) {
    // Loads the stored error records, lays the groups that arrived over them and stores them back
    // for the release, so groups missing from the reply keep their values.
    const std::string Rel = Release();
    TEepromErrors E = LoadEepromErrors(*FDevState);
    // The groups that arrived are taken, as with every block laid out by release.
    DecodeEepromErrors(Data, Rel, E);
    StoreEepromErrors(*FDevState, E, Rel);
    return true;
}

bool TModuleKestro::ReadActualEepromErrors() {
    return Read(kcReadActualEepromErrors, {}, [this](auto D) { return DecodeEepromErrorsBlock(D); });
}

bool TModuleKestro::WriteEepromErrors() {
    // Encodes only the error settings of the stored records. With no sections named, Write undoes
    // and copies the row's snAppErrors.
    return Write(
        kcWriteEepromErrors, [this] { return EncodeEepromErrorSettings(LoadEepromErrors(*FDevState).Errors); },
        [this](auto D) { return DecodeEepromErrorsBlock(D); });
}

bool TModuleKestro::GetFreezeFrames() {
    return Read(kcGetFreezeFrames, {}, [this](auto D) {
        const std::string Rel = Release();
        TFreezeFrames F = LoadFreezeFrames(*FDevState);
        DecodeFreezeFrames(D, Rel, F);
        StoreFreezeFrames(*FDevState, F, Rel);
        return true;
    });
}

bool TModuleKestro::GetGasInjEffTestReadings() {
    // The row has no section, so both sections are named here: the readings and the injector test
    // results are copied after each poll.
    return Read(kcGetGasInjEffTestReadings, {},
                [this](auto D) { return DecodeArrived(FCodecs->InjTestReadings, D, Release()); },
                Sections(snAppReadings, snAppGasInjTest));
}

bool TModuleKestro::ChangeBaudRate(int) {
    // Fast communication is not offered by this controller family: never sent.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Model, maps and corrections

bool TModuleKestro::ReadModel() {
    const bool Ok = Read(kcReadModel, {}, [this](auto D) { return DecodeArrived(FCodecs->Model, D, Release()); });
    // The manual-change mark is cleared only once the model has been read from the controller.
    if (Ok) {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalModelManualChange").SetIntValue(0);
    }
    return Ok;
}

bool TModuleKestro::WriteModel() {
    return Write(kcWriteModel, [this] { return FCodecs->Model.Encode(Release(), ModelBlockSize); },
                 [this](auto D) { return DecodeArrived(FCodecs->Model, D, Release()); });
}

// Sends the block number as the one request byte, and accepts the reply only when its first data
// byte echoes that number; any other reply fails without decoding or copying. A block out of range
// is refused before anything is sent.
bool TModuleKestro::ReadBlock(TKestroCommandCode Cmd, int Block, int Count, const TDecodeFn& Decode,
                              TSectionNames Copy) {
    if (!BlockIn(Block, Count)) return false;
    return Read(Cmd, {static_cast<std::uint8_t>(Block)},
                [Block, &Decode](auto D) { return !D.empty() && D[0] == Block && Decode(D); }, Copy, Block);
}

bool TModuleKestro::WriteBlock(TKestroCommandCode Cmd, int Block, int Count, const std::function<TBytes()>& Encode,
                               const TDecodeFn& Decode, TSectionNames Sections) {
    if (!BlockIn(Block, Count)) return false;
    return Write(Cmd, Encode, Decode, Sections, Block);
}

bool TModuleKestro::ReadMapPetrolBlock(int Block) {
    return ReadBlock(kcReadMapPetrolBlock, Block, MapBlockCount, [this](auto D) { return FCodecs->MapPetrol.Decode(D); });
}

bool TModuleKestro::WriteMapPetrolBlock(int Block) {
    return WriteBlock(kcWriteMapPetrolBlock, Block, MapBlockCount, [this, Block] { return FCodecs->MapPetrol.Encode(Block); },
                      [this](auto D) { return FCodecs->MapPetrol.Decode(D); });
}

bool TModuleKestro::GetMapGasBlock(int Block) {
    return ReadBlock(kcGetMapGasBlock, Block, MapBlockCount, [this](auto D) { return FCodecs->MapGas.Decode(D); });
}

bool TModuleKestro::TestWriteMapGasBlock(int Block) {
    return WriteBlock(kcTestWriteMapGasBlock, Block, MapBlockCount, [this, Block] { return FCodecs->MapGas.Encode(Block); },
                      [this](auto D) { return FCodecs->MapGas.Decode(D); });
}

bool TModuleKestro::ReadRpmMapPetrolBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;  // before its section is looked up
    return ReadBlock(kcReadRpmMapPetrolBlock, Block, RpmMapCount, [this](auto D) { return FCodecs->RpmMapPetrol.Decode(D); },
                     Sections(RpmMapSection(mfPetrol, Block)));
}

bool TModuleKestro::WriteRpmMapPetrolBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;  // before its section is looked up
    return WriteBlock(kcWriteRpmMapPetrolBlock, Block, RpmMapCount,
                      [this, Block] { return FCodecs->RpmMapPetrol.Encode(Block); },
                      [this](auto D) { return FCodecs->RpmMapPetrol.Decode(D); }, Sections(RpmMapSection(mfPetrol, Block)));
}

bool TModuleKestro::GetRpmMapGasBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;  // before its section is looked up
    return ReadBlock(kcGetRpmMapGasBlock, Block, RpmMapCount, [this](auto D) { return FCodecs->RpmMapGas.Decode(D); },
                     Sections(RpmMapSection(mfGas, Block)));
}

bool TModuleKestro::TestWriteRpmMapGasBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;  // before its section is looked up
    return WriteBlock(kcTestWriteRpmMapGasBlock, Block, RpmMapCount,
                      [this, Block] { return FCodecs->RpmMapGas.Encode(Block); },
                      [this](auto D) { return FCodecs->RpmMapGas.Decode(D); }, Sections(RpmMapSection(mfGas, Block)));
}

bool TModuleKestro::ReadCorrectionBlock(int Block) {
    if (!BlockIn(Block, CorrectionTableCount)) return false;  // before its section is looked up
    return ReadBlock(kcReadCorrectionBlock, Block, CorrectionTableCount,
                     [this](auto D) { return FCodecs->Corrections.Decode(D, Release()); },
                     Sections(CorrectionSection(static_cast<TCorrectionTable>(Block))));
}

bool TModuleKestro::WriteCorrectionBlock(int Block) {
    if (!BlockIn(Block, CorrectionTableCount)) return false;  // before its section is looked up
    return WriteBlock(kcWriteCorrectionBlock, Block, CorrectionTableCount,
                      [this, Block] { return FCodecs->Corrections.Encode(Block, Release()); },
                      [this](auto D) { return FCodecs->Corrections.Decode(D, Release()); },
                      Sections(CorrectionSection(static_cast<TCorrectionTable>(Block))));
}

bool TModuleKestro::ReadMapCorrsRanges() {
    // The local ranges follow the raw ones as they are copied (TMapCorrsLocalsFollower).
    return Read(kcReadMapCorrsRanges, {}, [this](auto D) { return FCodecs->MapCorrsRanges.Decode(D, Release()); });
}

// Ready is checked before the raw values are touched, so a refused write changes nothing. Both
// banks' raw values are brought up to date on this side before Write copies and encodes the
// ranges.
bool TModuleKestro::WriteMapCorrsRanges() {
    if (!Ready(KestroCommand(kcWriteMapCorrsRanges))) return false;
    {
        TAtomicSectionGuard Guard;
        FCodecs->UIBank1.UpdateRawValues(Release());
        FCodecs->UIBank2.UpdateRawValues(Release());
    }
    return Write(kcWriteMapCorrsRanges, [this] { return FCodecs->MapCorrsRanges.Encode(Release()); },
                 [this](auto D) { return FCodecs->MapCorrsRanges.Decode(D, Release()); });
}

bool TModuleKestro::ReadMapCorrsValuesBlock(int Bank, int Block) {
    if (Bank != 1 && Bank != 2) return false;
    // Bank 1 uses codec 0 and bank 2 uses codec 1; any other bank was refused above.
    auto& Codec = FCodecs->MapCorrsValues[static_cast<std::size_t>(Bank - 1)];
    return ReadBlock(Bank == 1 ? kcReadMapCorrsValuesB1Block : kcReadMapCorrsValuesB2Block, Block,
                     MapCorrsValuesBlockCount, [this, &Codec](auto D) { return Codec.Decode(D, Release()); });
}

bool TModuleKestro::WriteMapCorrsValuesBlock(int Bank, int Block) {
    if (Bank != 1 && Bank != 2) return false;
    auto& Codec = FCodecs->MapCorrsValues[static_cast<std::size_t>(Bank - 1)];
    return WriteBlock(Bank == 1 ? kcWriteMapCorrsValuesB1Block : kcWriteMapCorrsValuesB2Block, Block,
                      MapCorrsValuesBlockCount, [this, &Codec, Block] { return Codec.Encode(Block, Release()); },
                      [this, &Codec](auto D) { return Codec.Decode(D, Release()); });
}

bool TModuleKestro::ReadAdaptCorrsB1() {
    return Read(kcReadAdaptCorrsB1, {}, [this](auto D) { return DecodeArrived(FCodecs->Adapt[atAdaptCorrsB1], D, Release()); });
}

bool TModuleKestro::WriteAdaptCorrsB1() {
    return Write(kcWriteAdaptCorrsB1, [this] { return FCodecs->Adapt[atAdaptCorrsB1].Encode(Release(), AdaptBlockSize); },
                 [this](auto D) { return DecodeArrived(FCodecs->Adapt[atAdaptCorrsB1], D, Release()); });
}

bool TModuleKestro::ReadOBDAdaptTable(int Bank) {
    if (Bank != 1 && Bank != 2) return false;
    const auto Table = Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2;
    return Read(Bank == 1 ? kcReadOBDAdaptTableB1 : kcReadOBDAdaptTableB2, {},
                [this, Table](auto D) { return DecodeArrived(FCodecs->Adapt[Table], D, Release()); });
}

bool TModuleKestro::WriteOBDAdaptTable(int Bank) {
    if (Bank != 1 && Bank != 2) return false;
    const auto Table = Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2;
    return Write(Bank == 1 ? kcWriteOBDAdaptTableB1 : kcWriteOBDAdaptTableB2,
                 [this, Table] { return FCodecs->Adapt[Table].Encode(Release(), AdaptBlockSize); },
                 [this, Table](auto D) { return DecodeArrived(FCodecs->Adapt[Table], D, Release()); });
}

// ---------------------------------------------------------------------------------------------
// Composite operations

bool TModuleKestro::MapBlocks(bool (TModuleKestro::*Op)(int), int Count) {
    for (int B = 0; B < Count; ++B)
        if (!(this->*Op)(B)) return false;
    return true;
}

// The incremental read of one base map: only the block where new points arrived.
static bool IncrementalMapRead(TModuleKestro& M, TUIStateKestro& UI, TDevStateKestro& Dev, bool& ReadAll,
                               TMapFuel Fuel, bool (TModuleKestro::*ReadBlock)(int)) {
    TVariable& LocalIdx = UI.Var(Fuel == mfPetrol ? "LocalLastPetrolMapPointIdx" : "LocalLastGasMapPointIdx");
    int V;
    {
        TAtomicSectionGuard Guard;
        // The filled count is capped at MapPointCount.
        V = std::min(UI.Var(MapFilledCountName(Fuel)).IntValue(), MapPointCount);
        if (ReadAll) {
            ReadAll = false;
            LocalIdx.SetIntValue(0);
        } else {
            // A filled count below the index means the controller's map has shrunk, so reading
            // starts again from 0. An unchanged count needs no request at all.
            if (V < LocalIdx.IntValue()) LocalIdx.SetIntValue(0);
            if (LocalIdx.IntValue() == V) return true;
        }
    }
    // The index moves as blocks are read, so one pass can read several blocks in a row. Were a
    // block 10 points, with index 12 and V 25, block 0 would be skipped. Block 1 would be read and
    // the index set to 20, then block 2 read and the index set to 25, and block 3 skipped.
    for (int B = 0; B < MapBlockCount; ++B) {
        const int First = MapPointsPerBlock * B;
        const int Local = LocalIdx.IntValue();
        if (Local < First || Local >= First + MapPointsPerBlock) continue;
        if (!(M.*ReadBlock)(B)) return false;
        TAtomicSectionGuard Guard;
        // Capped at V, so the index never passes the filled count.
        LocalIdx.SetIntValue(std::min(V, First + MapPointsPerBlock));
    }
    // Points the controller no longer has are cleared: the wire fields on the device side, the
    // values computed from them on this side.
    bool Cleared = false;
    {
        TAtomicSectionGuard Guard;
        // Only variables holding something other than zero are cleared, and the map section is
        // copied to the UI only when one was.
        for (int P = LocalIdx.IntValue() + 1; P < MapPointCount; ++P) {
            const TMapPointVars Wire = MapPointVars(Dev, Fuel, P);
            const TMapPointVars Local = MapPointVars(UI, Fuel, P);
            for (TVariable* X : {Wire.Tb, Wire.RpmClass, Wire.PcolClass, Local.LocalRpm, Local.LocalPcol})
                if (X && !X->RawDataContainsOnly(0)) {
                    X->Clear(true);
                    Cleared = true;
                }
        }
    }
    if (Cleared)
        static_cast<TGlobalUIState&>(*UI.Parent()).CopyFromDevState(SectionText(MapSection(Fuel)), {vcopyReadOnly, vcopyWriteOnly});
    return true;
}

bool TModuleKestro::ReadMapPetrol() {
    if (!Ready(KestroCommand(kcReadMapPetrolBlock))) return false;
    return IncrementalMapRead(*this, *FUIState, *FDevState, FReadAllPetrolMapBlocks, mfPetrol,
                              &TModuleKestro::ReadMapPetrolBlock);
}

bool TModuleKestro::GetMapGas() {
    if (!Ready(KestroCommand(kcGetMapGasBlock))) return false;
    return IncrementalMapRead(*this, *FUIState, *FDevState, FReadAllGasMapBlocks, mfGas, &TModuleKestro::GetMapGasBlock);
}

// Reads one base-map block per call, cycling from MAP_BLOCK_0 to MAP_BLOCK_3, and only while the
// controller fills the petrol map. The index advances only after a good read, so a failed block is
// tried again on the next call. The last-point index is set to the filled count, capped at 255.
bool TModuleKestro::GetRotateMapPetrol() {
    if (FRotatePetrolMapIdx > MAP_BLOCK_3) FRotatePetrolMapIdx = MAP_BLOCK_0;
    if (FUIState->Var("RealSystemState").IntValue() != kssPetrolMap) return false;
    if (!ReadMapPetrolBlock(FRotatePetrolMapIdx)) return false;
    {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalLastPetrolMapPointIdx").SetIntValue(std::min(FUIState->Var(MapFilledCountName(mfPetrol)).IntValue(), 255));
    }
    ++FRotatePetrolMapIdx;
    return true;
}

// As GetRotateMapPetrol, for the gas map while the controller fills it.
bool TModuleKestro::GetRotateMapGas() {
    if (FRotateGasMapIdx > MAP_BLOCK_3) FRotateGasMapIdx = MAP_BLOCK_0;
    if (FUIState->Var("RealSystemState").IntValue() != kssGasMap) return false;
    if (!GetMapGasBlock(FRotateGasMapIdx)) return false;
    {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalLastGasMapPointIdx").SetIntValue(std::min(FUIState->Var(MapFilledCountName(mfGas)).IntValue(), 255));
    }
    ++FRotateGasMapIdx;
    return true;
}

// Whole-table operations: every block or RPM map in order, stopping at the first failure.
bool TModuleKestro::WriteMapPetrol() { return MapBlocks(&TModuleKestro::WriteMapPetrolBlock, MapBlockCount); }
bool TModuleKestro::TestWriteMapGas() { return MapBlocks(&TModuleKestro::TestWriteMapGasBlock, MapBlockCount); }
bool TModuleKestro::ReadRpmMapPetrol() { return MapBlocks(&TModuleKestro::ReadRpmMapPetrolBlock, RpmMapCount); }
bool TModuleKestro::WriteRpmMapPetrol() { return MapBlocks(&TModuleKestro::WriteRpmMapPetrolBlock, RpmMapCount); }
bool TModuleKestro::GetRpmMapGas() { return MapBlocks(&TModuleKestro::GetRpmMapGasBlock, RpmMapCount); }
bool TModuleKestro::TestWriteRpmMapGas() { return MapBlocks(&TModuleKestro::TestWriteRpmMapGasBlock, RpmMapCount); }

bool TModuleKestro::ReadCorrections() {
    // Releases before C have only the tables below CORRECTION_BLOCK_Tred, so that index is the
    // count; from C on, every table is handled.
    const int Count = ReleaseKnows(Release(), "C") ? CorrectionTableCount : CORRECTION_BLOCK_Tred;
    return MapBlocks(&TModuleKestro::ReadCorrectionBlock, Count);
}

bool TModuleKestro::WriteCorrections() {
    const int Count = ReleaseKnows(Release(), "C") ? CorrectionTableCount : CORRECTION_BLOCK_Tred;
    return MapBlocks(&TModuleKestro::WriteCorrectionBlock, Count);
}

bool TModuleKestro::ReadMapCorrsValues(int Bank) {
    for (int B = 0; B < MapCorrsValuesBlockCount; ++B)
        if (!ReadMapCorrsValuesBlock(Bank, B)) return false;
    return true;
}

bool TModuleKestro::WriteMapCorrsValues(int Bank) {
    for (int B = 0; B < MapCorrsValuesBlockCount; ++B)
        if (!WriteMapCorrsValuesBlock(Bank, B)) return false;
    return true;
}

// Each read is written as Ok = Read() && Ok, so it runs even after an earlier one failed, and the
// result is false if any failed. The gas map is read in full rather than incrementally, and the
// OBD tables are read only from release C.
bool TModuleKestro::ReadParametersAfterAutoSetup() {
    FReadAllGasMapBlocks = true;
    bool Ok = ReadConfiguration(KestroConfigSections());
    Ok = ReadCalibrationParams(KestroCalibrationSections()) && Ok;
    Ok = ReadModel() && Ok;
    Ok = GetMapGas() && Ok;
    Ok = GetRpmMapGas() && Ok;
    Ok = ReadAdaptCorrsB1() && Ok;
    if (ReleaseKnows(Release(), "C")) {
        Ok = ReadOBDAdaptTable(1) && Ok;
        Ok = ReadOBDAdaptTable(2) && Ok;
    }
    // Readings are polled last, after the parameters.
    return GetReadings() && Ok;
}

bool TModuleKestro::ReadParametersAfterAutoVerify() {
    // Both base maps are read in full rather than incrementally.
    FReadAllPetrolMapBlocks = true;
    FReadAllGasMapBlocks = true;
    bool Ok = ReadCalibrationParams(KestroCalibrationSections());
    Ok = ReadModel() && Ok;
    Ok = ReadMapPetrol() && Ok;
    Ok = GetMapGas() && Ok;
    Ok = ReadRpmMapPetrol() && Ok;
    Ok = GetRpmMapGas() && Ok;
    Ok = ReadAdaptCorrsB1() && Ok;
    return GetReadings() && Ok;
}

// A group is read whole when the request touches any of its sections, so asking for snAppPanel
// alone reads the whole configuration block.
bool TModuleKestro::ReadSections(const TSectionNames& S) {
    bool Ok = true;
    auto Any = [&S](const TSectionNames& Of) { return !(S & Of).Empty(); };
    if (Any(KestroConfigSections())) Ok = ReadConfiguration(KestroConfigSections()) && Ok;
    if (Any(KestroCalibrationSections())) Ok = ReadCalibrationParams(KestroCalibrationSections()) && Ok;
    if (Any(KestroDiagnosticSections())) Ok = ReadDiagnosticParams(KestroDiagnosticSections()) && Ok;
    if (S.Has(snAppModel)) Ok = ReadModel() && Ok;
    return Ok;
}

// Writes only the requested sections of each group, in a fixed order: configuration, calibration,
// the Psys, Tgas, Rpm and Pcol corrections, map correction ranges and values, Tred, diagnostics,
// errors, then the model. As with the reads, a failure does not stop the writes after it.
bool TModuleKestro::WriteSections(const TSectionNames& S) {
    bool Ok = true;
    auto Of = [&S](const TSectionNames& Block) { return S & Block; };
    auto Block = [&](TCorrectionBlockKestro B, TSectionName Section) {
        if (S.Has(Section)) Ok = WriteCorrectionBlock(B) && Ok;
    };
    if (!Of(KestroConfigSections()).Empty()) Ok = WriteConfiguration(Of(KestroConfigSections())) && Ok;
    if (!Of(KestroCalibrationSections()).Empty()) Ok = WriteCalibrationParams(Of(KestroCalibrationSections())) && Ok;
    Block(CORRECTION_BLOCK_Psys, snAppCorrPsys);
    Block(CORRECTION_BLOCK_Tgas, snAppCorrTgas);
    Block(CORRECTION_BLOCK_Rpm, snAppCorrRpm);
    Block(CORRECTION_BLOCK_Pcol, snAppCorrPcol);
    if (S.Has(snAppMapCorrsRanges)) Ok = WriteMapCorrsRanges() && Ok;
    if (S.Has(snAppMapCorrsValuesB1)) Ok = WriteMapCorrsValues(1) && Ok;
    if (S.Has(snAppMapCorrsValuesB2)) Ok = WriteMapCorrsValues(2) && Ok;
    Block(CORRECTION_BLOCK_Tred, snAppCorrTred);
    const bool Diagnostics = !Of(KestroDiagnosticSections()).Empty();
    if (Diagnostics) Ok = WriteDiagnosticParams(Of(KestroDiagnosticSections())) && Ok;
    if (S.Has(snAppErrors)) Ok = WriteEepromErrors() && Ok;
    if (S.Has(snAppModel)) Ok = WriteModel() && Ok;
    // A requested change-history section sets the next inspection on releases that know
    // KestroInspectionRelease. The history is read back only when diagnostics were written too.
    if (S.Has(snAppChanges)) {
        if (ReleaseKnows(Release(), KestroInspectionRelease)) Ok = DoAction(doACT_APP_setNextInspection) && Ok;
        if (Diagnostics) Ok = GetChangesList() && Ok;
    }
    return Ok;
}

}  // namespace kestro
