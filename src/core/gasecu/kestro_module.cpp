#include "core/gasecu/kestro_module.h"

#include <chrono>
#include <cmath>

#include "core/common/date_word.h"
#include "core/common/format.h"
#include "core/common/pc_identifier.h"
#include "core/devices/manager.h"
#include "core/gasecu/config_handlers.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/model_map_corrs.h"
#include "core/gasecu/model_tables.h"
#include "core/gasecu/readings_handlers.h"
#include "core/gasecu/readings_tables.h"

namespace kestro {

#ifndef KESTRO_VERSION
#define KESTRO_VERSION "0.0.0"
#endif

namespace {

constexpr int DataOffset = 3;  // reply data start after preamble, length and command
constexpr int IdentityMinReply = 68;
constexpr int InjTestMinReply = 63 + 4;
constexpr std::uint8_t Accepted = 0xA5;

std::span<const std::uint8_t> ReplyData(const TAnswerArray& A) {
    if (A.size() < DataOffset + 1) return {};
    return std::span<const std::uint8_t>(A.data() + DataOffset, A.size() - DataOffset - 1);
}

TBytes BigEndian16(int V) { return {static_cast<std::uint8_t>((V >> 8) & 0xFF), static_cast<std::uint8_t>(V & 0xFF)}; }

std::int64_t TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class... S>
TSectionNames Sections(S... Names) {
    return TSectionNames{Names...};
}

}  // namespace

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
    TCodecs(TDevStateKestro& Dev, TUIStateKestro& UI, TDeviceInfo& Info)
        : Test(MakeTestCodec(Dev)), Info(MakeInfoCodec(Dev)), Session(MakeSessionCodec(Dev)),
          Readings(MakeReadingsCodec(Dev)), Atd(MakeAtdCodec(Dev)), Changes(MakeChangesCodec(Dev)),
          Config(MakeConfigCodec(Dev)), Calibration(MakeCalibrationCodec(Dev)), Diagnostic(MakeDiagnosticCodec(Dev)),
          Model(MakeModelCodec(Dev)), MapPetrol(TMapBlockCodec::ForMap(Dev, UI, mfPetrol)),
          MapGas(TMapBlockCodec::ForMap(Dev, UI, mfGas)), RpmMapPetrol(TMapBlockCodec::ForRpmMaps(Dev, UI, mfPetrol)),
          RpmMapGas(TMapBlockCodec::ForRpmMaps(Dev, UI, mfGas)), Corrections(Dev), MapCorrsRanges(Dev),
          MapCorrsValues{TMapCorrsValuesCodec(Dev, 1), TMapCorrsValuesCodec(Dev, 2)},
          Adapt{MakeAdaptCodec(Dev, atAdaptCorrsB1), MakeAdaptCodec(Dev, atOBDAdaptTableB1),
                MakeAdaptCodec(Dev, atOBDAdaptTableB2)},
          UIBank1(UI, 1), UIBank2(UI, 2) {
        // The identity's fixed part; what follows depends on the release just received.
        Identity.Add(Info.AppProductFamilyName(), 0);
        Identity.Add(Info.AppCompatBootVersion(), 1);
        Identity.Add(Info.AppMainVersion(), 2);
        Identity.Add(Info.AppReleaseVersion(), 3);
        Identity.Add(Info.AppRevisionVersion(), 4);
        Identity.Add(Info.AppTimeCompilation(), 5);
        Identity.Add(Info.AppDateCompilation(), 13);
        Identity.Add(Info.BootProductFamilyName(), 24);
        Identity.Add(Info.BootCompatAppFamily(), 25);
        Identity.Add(Info.BootMainVersion(), 26);
        Identity.Add(Info.BootReleaseVersion(), 27);
        Identity.Add(Info.BootRevisionVersion(), 28);
        Identity.Add(Info.BootTimeCompilation(), 29);
        Identity.Add(Info.BootDateCompilation(), 37);
        Identity.Add(Info.TesterProductName(), 48);
        Identity.Add(Info.TesterKitType(), 49);
        Identity.Add(Info.TesterApplicationType(), 50);
        Identity.Add(Info.TesterHardwareCylinders(), 51);
        Identity.Add(Info.TesterEmulatorType(), 52);
        Identity.Add(Info.TesterSerialNumber(), 53);
        Identity.Add(Info.TesterProductionYear(), 57);
        Identity.Add(Info.TesterProductionMonth(), 58);
        Identity.Add(Info.TesterProductionDay(), 59);
        InjTestReadings.Add(Dev.Var("RealSystemWorkType"), 0);
        InjTestReadings.Add(Dev.Var("RealSystemState"), 1);
        InjTestReadings.Add(Dev.Var("RealRPM"), 2);
        InjTestReadings.Add(Dev.Var("RealPcol"), 4);
        InjTestReadings.Add(Dev.Var("RealPsys"), 6);
        InjTestReadings.Add(Dev.Var("RealTred"), 8);
    }
    TBlockCodec Identity, InjTestReadings;
    TBlockCodec Test, Info, Session, Readings, Atd, Changes, Config, Calibration, Diagnostic, Model;
    TMapBlockCodec MapPetrol, MapGas, RpmMapPetrol, RpmMapGas;
    TCorrectionBlockCodec Corrections;
    TMapCorrsRangesCodec MapCorrsRanges;
    std::array<TMapCorrsValuesCodec, 2> MapCorrsValues;
    std::array<TBlockCodec, 3> Adapt;
    TMapCorrsBank UIBank1, UIBank2;
};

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
    auto Text = [this](std::string (*Fn)(int, bool)) {
        return TValueToStringConversion([Fn](TVariable& V, std::string& F) { F = Fn(V.IntValue(), false); });
    };
    FDeviceInfo->TesterProductName().SetOnValueToString(Text(&GetProductNameString));
    FDeviceInfo->TesterKitType().SetOnValueToString(Text(&GetKitTypeString));
    FDeviceInfo->TesterHardwareCylinders().SetOnValueToString(Text(&GetHardwareCylindersString));
    FDeviceInfo->TesterEmulatorType().SetOnValueToString(Text(&GetEmulatorTypeString));
    FDeviceInfo->TesterApplicationType().SetOnValueToString([this](TVariable& V, std::string& F) {
        F = GetApplicationTypeString(V.IntValue(), false, FDeviceInfo->TesterProductName().IntValue());
    });
    FCodecs = std::make_unique<TCodecs>(*FDevState, *FUIState, *FDeviceInfo);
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
    FConfigHandlers = std::make_unique<TKestroConfigHandlers>(*FUIState);
    // Text forms go on the device side: merging hands them to the mirrors.
    InstallConfigTextForms(*FDevState, [this] { return GetModuleCompatible(); });
    InstallReadingsTextForms(*FDevState);
    FColors = std::make_unique<TReadingsColors>(
        *FUIState, TColorEnvironment{[this] { return FManager.DeviceCompatible(); }, {}, [this] { return Release(); }});
    FColors->Install();
}

TKestroProtocol& TModuleKestro::Proto() const { return static_cast<TKestroProtocol&>(*Protocol()); }

std::string TModuleKestro::Release() const {
    TAtomicSectionGuard Guard;
    return FDeviceInfo->AppReleaseVersion().Formatted();
}

void TModuleKestro::RegisterError(const std::string& Text) { FManager.RegisterSessionCommandError(Text); }

bool TModuleKestro::Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer) {
    if (!Protocol()) return false;
    TCommandArray Frame = Proto().MakeCommand(Command, Data);
    bool IsErrorFrame = false;
    int Written = 0;
    const bool Ok = Proto().SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Answer, Written);
    return !SkipBecauseOfError(Ok, IsErrorFrame);
}

bool TModuleKestro::CheckLength(const TAnswerArray& A, int Min, const std::string& Decoder, int Block) {
    if (static_cast<int>(A.size()) >= Min) return true;
    const int Len = static_cast<int>(A.size());
    if (Block < 0)
        RegisterError(Format("[Kestro] Decode_%s: [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Decoder, Len, DataOffset, Len, Min}));
    else
        RegisterError(Format("[Kestro] Decode_%s: Block = %d, [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Decoder, Block, Len, DataOffset, Len, Min}));
    return false;
}

void TModuleKestro::CopySectionsFromDevState(const TSectionNames& S) {
    auto& UI = static_cast<TGlobalUIState&>(*FUIState->Parent());
    for (int I = 1; I < snCount; ++I)
        if (S.Has(static_cast<TSectionName>(I)))
            UI.CopyFromDevState(SectionText(static_cast<TSectionName>(I)), {vcopyReadOnly, vcopyWriteOnly});
}

void TModuleKestro::CopySectionsToDevState(const TSectionNames& S) {
    auto& UI = static_cast<TGlobalUIState&>(*FUIState->Parent());
    for (int I = 1; I < snCount; ++I)
        if (S.Has(static_cast<TSectionName>(I)))
            UI.CopyToDevState(SectionText(static_cast<TSectionName>(I)), {vcopyReadOnly, vcopyWriteOnly});
}

bool TModuleKestro::Read(std::uint8_t Command, const TBytes& Request, int Min, const std::string& Decoder,
                         const TDecodeFn& Decode, const TSectionNames& Copy, int Block) {
    if (!Compatible()) return false;
    TAnswerArray A;
    if (!Exchange(Command, Request, A)) return false;
    // A short reply decodes nothing and is no success: the variables keep what they had.
    if (!CheckLength(A, Min, Decoder, Block)) return false;
    bool Ok = true;
    if (Decode) {
        TAtomicSectionGuard Guard;
        Ok = Decode(ReplyData(A));
    }
    if (Ok) CopySectionsFromDevState(Copy);
    return Ok;
}

bool TModuleKestro::Write(std::uint8_t Command, const std::function<TBytes()>& Encode, int Min,
                          const std::string& Decoder, const TDecodeFn& Decode, const TSectionNames& S, int Block) {
    if (!Compatible()) return false;
    // What to put back if the controller does not take the values: the device side as the
    // controller has it, and the user's marks of values not yet written.
    std::vector<std::pair<TVariable*, TBytes>> DevBefore;
    std::vector<TVariable*> DirtyBefore;
    {
        TAtomicSectionGuard Guard;
        for (int I = 0; I < FDevState->VariableCount(); ++I) {
            TVariable* D = FDevState->Variables(I);
            if (!S.Has(SectionFromText(D->Section()))) continue;
            DevBefore.emplace_back(D, D->RawData());
            if (FUIState->Variables(I)->Dirty()) DirtyBefore.push_back(FUIState->Variables(I));
        }
    }
    auto Restore = [&] {
        TAtomicSectionGuard Guard;
        for (auto& [V, Raw] : DevBefore) V->SetRawData(Raw, true);
        for (TVariable* V : DirtyBefore) V->SetDirty(true);
    };
    CopySectionsToDevState(S);
    TBytes Data;
    try {
        TAtomicSectionGuard Guard;
        Data = Encode();
    } catch (...) {
        Restore();
        throw;
    }
    TAnswerArray A;
    bool Ok = Exchange(Command, Data, A) && CheckLength(A, Min, Decoder, Block);
    if (Ok && Decode) {
        TAtomicSectionGuard Guard;
        Ok = Decode(ReplyData(A));
    }
    if (!Ok) {
        Restore();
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
        Ok = Exchange(0x01, {}, A);
    } catch (...) {
        Proto().SetRepeatCommandIfError(Saved);
        throw;
    }
    Proto().SetRepeatCommandIfError(Saved);
    if (!Ok) return false;
    // The block grows with the release it reports of itself; it must hold all of it.
    const std::string TestRelease = TestBlockRelease(ReplyData(A));
    const int Min = DataOffset + 1 + (ReleaseKnows(TestRelease, "B") ? TestBlockSizeB : TestBlockSizeA);
    if (!CheckLength(A, Min, "GetTest")) return false;
    {
        TAtomicSectionGuard Guard;
        DecodeTestBlock(FCodecs->Test, ReplyData(A));
    }
    CopySectionsFromDevState(Sections(snAppTest));
    SetPresentInSession(true);
    NotifyModulePresent();
    return true;
}

bool TModuleKestro::DecodeIdentity(std::span<const std::uint8_t> Data) {
    TDeviceInfo& I = *FDeviceInfo;
    FCodecs->Identity.Decode(Data, "A");
    FCodecs->Info.Decode(Data, "A");
    I.HardwareType().SetRawData({Data[63]}, true);
    I.TesterServiceMode().SetIntValue(0);
    I.TesterNoPetrolAdd().SetIntValue(0);
    const std::string Rel = I.AppReleaseVersion().Formatted();
    if (ReleaseKnows(Rel, "D") && Data.size() > 68) {
        I.TesterServiceMode().SetRawData({Data[64]}, true);
        I.MinSoftVer_Major().SetRawData({Data[65]}, true);
        I.MinSoftVer_Minor().SetRawData({Data[66]}, true);
        I.MinSoftVer_Release().SetRawData({Data[67]}, true);
        I.MinSoftVer_Build().SetRawData({Data[68]}, true);
    }
    if (ReleaseKnows(Rel, "F") && Data.size() > 69) I.TesterNoPetrolAdd().SetRawData({Data[69]}, true);
    return true;
}

bool TModuleKestro::GetInfo() {
    return Read(0x02, {}, IdentityMinReply, "GetInfo", [this](auto D) { return DecodeIdentity(D); },
                Sections(snAppInfo));
}

bool TModuleKestro::GoToBootloader() {
    if (!Compatible()) return false;
    TAnswerArray A;
    return Exchange(0x03, {}, A) && A.size() > DataOffset && A[DataOffset] == Accepted;
}

bool TModuleKestro::GetSessionVariables() {
    return Read(0x05, {}, SessionReplyMin, "GetSessionVariables",
                [this](auto D) { return FCodecs->Session.Decode(D, Release()), true; }, Sections(snAppSession));
}

bool TModuleKestro::GetReadings() {
    TBytes Request(8);
    const std::uint32_t Pc = GetSystemVolumeSerialNumber();
    const std::uint32_t Time = EncodeTimeAndDate(LocalDateTimeParts());
    for (int I = 0; I < 4; ++I) {
        Request[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(Pc >> (24 - 8 * I));
        Request[static_cast<std::size_t>(4 + I)] = static_cast<std::uint8_t>(Time >> (24 - 8 * I));
    }
    const bool Ok = Read(0x06, Request, ReadingsReplyMin, "GetReadings",
                         [this](auto D) {
                             FCodecs->Readings.Decode(D, Release());
                             FEstimatedGasTimes->Apply();
                             return true;
                         },
                         Sections(snAppReadings));
    if (Ok) {
        {
            std::lock_guard Lock(FPollLock);
            ++FReadingsPolls;
        }
        FPollDone.notify_all();
    }
    return Ok;
}

std::uint64_t TModuleKestro::WaitForReadingsPoll(std::uint64_t Seen, std::chrono::milliseconds Limit) const {
    std::unique_lock Lock(FPollLock);
    FPollDone.wait_for(Lock, Limit, [&] { return FReadingsPolls != Seen; });
    return FReadingsPolls;
}

bool TModuleKestro::GetATDreadings() {
    const int Min = DataOffset + 1 + (ReleaseKnows(Release(), "C") ? AtdBlockSizeC : AtdBlockSizeA);
    return Read(0x20, {}, Min, "GetATDreadings", [this](auto D) { return FCodecs->Atd.Decode(D, Release()), true; },
                Sections(snAppATDvalues));
}

bool TModuleKestro::GetChangesList() {
    return Read(0x25, {}, ChangesReplyMin, "GetChangesList",
                [this](auto D) {
                    FCodecs->Changes.Decode(D, Release());
                    if (ChangeHistoryShowsEmptyDevice(*FDevState)) FManager.SetEmptyDevice(true);
                    return true;
                },
                Sections(snAppChanges));
}

// ---------------------------------------------------------------------------------------------
// Settings blocks

bool TModuleKestro::ReadConfiguration(const TSectionNames& S) {
    return Read(0x07, {}, ConfigMinReplyLength, "ReadConfiguration",
                [this](auto D) { return FCodecs->Config.Decode(D, Release()), true; }, S);
}

bool TModuleKestro::WriteConfiguration(const TSectionNames& S) {
    return Write(0x08, [this] { return FCodecs->Config.Encode(Release(), ConfigDataSize); }, ConfigMinReplyLength,
                 "ReadConfiguration", [this](auto D) { return FCodecs->Config.Decode(D, Release()), true; }, S);
}

bool TModuleKestro::ReadCalibrationParams(const TSectionNames& S) {
    return Read(0x09, {}, CalibrationMinReplyLength, "ReadCalibrationParams",
                [this](auto D) { return FCodecs->Calibration.Decode(D, Release()), true; }, S);
}

bool TModuleKestro::WriteCalibrationParams(const TSectionNames& S) {
    return Write(0x0A, [this] { return EncodeCalibrationWrite(FCodecs->Calibration, Release()); },
                 CalibrationMinReplyLength, "ReadCalibrationParams",
                 [this](auto D) { return FCodecs->Calibration.Decode(D, Release()), true; }, S);
}

bool TModuleKestro::ReadDiagnosticParams(const TSectionNames& S) {
    return Read(0x18, {}, DiagnosticMinReplyLength, "ReadDiagnosticParams",
                [this](auto D) { return FCodecs->Diagnostic.Decode(D, Release()), true; }, S);
}

bool TModuleKestro::WriteDiagnosticParams(const TSectionNames& S) {
    return Write(0x19, [this] { return FCodecs->Diagnostic.Encode(Release(), DiagnosticDataSize); },
                 DiagnosticMinReplyLength, "ReadDiagnosticParams",
                 [this](auto D) { return FCodecs->Diagnostic.Decode(D, Release()), true; }, S);
}

// The error records, freeze frames and injector test results are decoded by the diagnostics;
// the exchange and its length rule are the session's. The injector test reply starts with the
// readings the work step needs to see the test end.
bool TModuleKestro::ReadActualEepromErrors() {
    return Read(0x1A, {}, 66, "ReadActualEepromErrors", {}, Sections(snAppErrors));
}

bool TModuleKestro::GetFreezeFrames() { return Read(0x1C, {}, 60, "GetFreezeFrames", {}, Sections(snAppFreezeFrame)); }

bool TModuleKestro::GetGasInjEffTestReadings() {
    return Read(0x28, {}, InjTestMinReply, "GetGasInjEffTestReadings",
                [this](auto D) { return FCodecs->InjTestReadings.Decode(D, "A"), true; },
                Sections(snAppReadings, snAppGasInjTest));
}

bool TModuleKestro::ChangeBaudRate(int) {
    // Fast communication is not offered by this controller family: never sent.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Model, maps and corrections

bool TModuleKestro::ReadModel() {
    const bool Ok = Read(0x0B, {}, ModelMinReply, "ReadModel",
                         [this](auto D) { return FCodecs->Model.Decode(D, Release()), true; }, Sections(snAppModel));
    if (Ok) {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalModelManualChange").SetIntValue(0);
    }
    return Ok;
}

bool TModuleKestro::WriteModel() {
    return Write(0x0C, [this] { return FCodecs->Model.Encode(Release(), ModelBlockSize); }, ModelMinReply, "ReadModel",
                 [this](auto D) { return FCodecs->Model.Decode(D, Release()), true; }, Sections(snAppModel));
}

namespace {
bool BlockIn(int Block, int Count) { return Block >= 0 && Block < Count; }
}  // namespace

bool TModuleKestro::ReadMapPetrolBlock(int Block) {
    if (!BlockIn(Block, MapBlockCount)) return false;
    return Read(0x0D, {static_cast<std::uint8_t>(Block)}, MapMinReply, "ReadMapPetrol",
                [this, Block](auto D) { return !D.empty() && D[0] == Block && FCodecs->MapPetrol.Decode(D); },
                Sections(snAppMapPetrol), Block);
}

bool TModuleKestro::WriteMapPetrolBlock(int Block) {
    if (!BlockIn(Block, MapBlockCount)) return false;
    return Write(0x0E, [this, Block] { return FCodecs->MapPetrol.Encode(Block); }, MapMinReply, "ReadMapPetrol",
                 [this](auto D) { return FCodecs->MapPetrol.Decode(D); }, Sections(snAppMapPetrol), Block);
}

bool TModuleKestro::GetMapGasBlock(int Block) {
    if (!BlockIn(Block, MapBlockCount)) return false;
    return Read(0x0F, {static_cast<std::uint8_t>(Block)}, MapMinReply, "GetMapGas",
                [this, Block](auto D) { return !D.empty() && D[0] == Block && FCodecs->MapGas.Decode(D); },
                Sections(snAppMapGas), Block);
}

bool TModuleKestro::TestWriteMapGasBlock(int Block) {
    if (!BlockIn(Block, MapBlockCount)) return false;
    return Write(0x26, [this, Block] { return FCodecs->MapGas.Encode(Block); }, MapMinReply, "GetMapGas",
                 [this](auto D) { return FCodecs->MapGas.Decode(D); }, Sections(snAppMapGas), Block);
}

bool TModuleKestro::ReadRpmMapPetrolBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;
    return Read(0x1D, {static_cast<std::uint8_t>(Block)}, RpmMapMinReply, "ReadRpmMapPetrol",
                [this, Block](auto D) { return !D.empty() && D[0] == Block && FCodecs->RpmMapPetrol.Decode(D); },
                Sections(RpmMapSection(mfPetrol, Block)), Block);
}

bool TModuleKestro::WriteRpmMapPetrolBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;
    return Write(0x1E, [this, Block] { return FCodecs->RpmMapPetrol.Encode(Block); }, RpmMapMinReply,
                 "ReadRpmMapPetrol", [this](auto D) { return FCodecs->RpmMapPetrol.Decode(D); },
                 Sections(RpmMapSection(mfPetrol, Block)), Block);
}

bool TModuleKestro::GetRpmMapGasBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;
    return Read(0x1F, {static_cast<std::uint8_t>(Block)}, RpmMapMinReply, "GetRpmMapGas",
                [this, Block](auto D) { return !D.empty() && D[0] == Block && FCodecs->RpmMapGas.Decode(D); },
                Sections(RpmMapSection(mfGas, Block)), Block);
}

bool TModuleKestro::TestWriteRpmMapGasBlock(int Block) {
    if (!BlockIn(Block, RpmMapCount)) return false;
    return Write(0x27, [this, Block] { return FCodecs->RpmMapGas.Encode(Block); }, RpmMapMinReply, "GetRpmMapGas",
                 [this](auto D) { return FCodecs->RpmMapGas.Decode(D); }, Sections(RpmMapSection(mfGas, Block)), Block);
}

bool TModuleKestro::ReadCorrectionBlock(int Block) {
    if (!BlockIn(Block, CorrectionTableCount)) return false;
    return Read(0x10, {static_cast<std::uint8_t>(Block)}, CorrectionMinReply, "ReadCorrection",
                [this, Block](auto D) { return !D.empty() && D[0] == Block && FCodecs->Corrections.Decode(D, Release()); },
                Sections(CorrectionSection(static_cast<TCorrectionTable>(Block))), Block);
}

bool TModuleKestro::WriteCorrectionBlock(int Block) {
    if (!BlockIn(Block, CorrectionTableCount)) return false;
    return Write(0x11, [this, Block] { return FCodecs->Corrections.Encode(Block, Release()); }, CorrectionMinReply,
                 "ReadCorrection", [this](auto D) { return FCodecs->Corrections.Decode(D, Release()); },
                 Sections(CorrectionSection(static_cast<TCorrectionTable>(Block))), Block);
}

bool TModuleKestro::ReadMapCorrsRanges() {
    const bool Ok = Read(0x12, {}, MapCorrsRangesMinReply, "ReadMapCorrsRanges",
                         [this](auto D) { return FCodecs->MapCorrsRanges.Decode(D, Release()); },
                         Sections(snAppMapCorrsRanges));
    if (Ok) {
        // The local ranges exist on this side only: they follow the raw ones just copied.
        TAtomicSectionGuard Guard;
        FCodecs->UIBank1.UpdateLocalValues(Release());
        FCodecs->UIBank2.UpdateLocalValues(Release());
    }
    return Ok;
}

bool TModuleKestro::WriteMapCorrsRanges() {
    if (!Compatible()) return false;
    {
        TAtomicSectionGuard Guard;
        FCodecs->UIBank1.UpdateRawValues(Release());
        FCodecs->UIBank2.UpdateRawValues(Release());
    }
    return Write(0x13, [this] { return FCodecs->MapCorrsRanges.Encode(Release()); }, MapCorrsRangesMinReply,
                 "ReadMapCorrsRanges", [this](auto D) { return FCodecs->MapCorrsRanges.Decode(D, Release()); },
                 Sections(snAppMapCorrsRanges));
}

bool TModuleKestro::ReadMapCorrsValuesBlock(int Bank, int Block) {
    if ((Bank != 1 && Bank != 2) || !BlockIn(Block, MapCorrsValuesBlockCount)) return false;
    auto& Codec = FCodecs->MapCorrsValues[static_cast<std::size_t>(Bank - 1)];
    return Read(static_cast<std::uint8_t>(Bank == 1 ? 0x14 : 0x15), {static_cast<std::uint8_t>(Block)},
                MapCorrsValuesMinReply, Bank == 1 ? "ReadMapCorrsValuesB1" : "ReadMapCorrsValuesB2",
                [this, &Codec, Block](auto D) { return !D.empty() && D[0] == Block && Codec.Decode(D, Release()); },
                Sections(MapCorrsValuesSection(Bank)), Block);
}

bool TModuleKestro::WriteMapCorrsValuesBlock(int Bank, int Block) {
    if ((Bank != 1 && Bank != 2) || !BlockIn(Block, MapCorrsValuesBlockCount)) return false;
    auto& Codec = FCodecs->MapCorrsValues[static_cast<std::size_t>(Bank - 1)];
    return Write(static_cast<std::uint8_t>(Bank == 1 ? 0x16 : 0x17),
                 [this, &Codec, Block] { return Codec.Encode(Block, Release()); }, MapCorrsValuesMinReply,
                 Bank == 1 ? "ReadMapCorrsValuesB1" : "ReadMapCorrsValuesB2",
                 [this, &Codec](auto D) { return Codec.Decode(D, Release()); }, Sections(MapCorrsValuesSection(Bank)),
                 Block);
}

bool TModuleKestro::ReadAdaptCorrsB1() {
    return Read(0x21, {}, AdaptMinReply, "ReadAdaptCorrsB1",
                [this](auto D) { return FCodecs->Adapt[atAdaptCorrsB1].Decode(D, Release()), true; },
                Sections(snAppAdaptCorrsB1));
}

bool TModuleKestro::WriteAdaptCorrsB1() {
    return Write(0x23, [this] { return FCodecs->Adapt[atAdaptCorrsB1].Encode(Release(), AdaptBlockSize); },
                 AdaptMinReply, "ReadAdaptCorrsB1",
                 [this](auto D) { return FCodecs->Adapt[atAdaptCorrsB1].Decode(D, Release()), true; },
                 Sections(snAppAdaptCorrsB1));
}

bool TModuleKestro::ReadOBDAdaptTable(int Bank) {
    if ((Bank != 1 && Bank != 2) || !ReleaseKnows(Release(), "C")) return false;
    const auto Table = Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2;
    return Read(static_cast<std::uint8_t>(Bank == 1 ? 0x29 : 0x2A), {}, AdaptMinReply,
                Bank == 1 ? "ReadOBDAdaptTableB1" : "ReadOBDAdaptTableB2",
                [this, Table](auto D) { return FCodecs->Adapt[Table].Decode(D, Release()), true; },
                Sections(AdaptSection(Table)));
}

bool TModuleKestro::WriteOBDAdaptTable(int Bank) {
    if ((Bank != 1 && Bank != 2) || !ReleaseKnows(Release(), "C")) return false;
    const auto Table = Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2;
    return Write(static_cast<std::uint8_t>(Bank == 1 ? 0x2B : 0x2C),
                 [this, Table] { return FCodecs->Adapt[Table].Encode(Release(), AdaptBlockSize); }, AdaptMinReply,
                 Bank == 1 ? "ReadOBDAdaptTableB1" : "ReadOBDAdaptTableB2",
                 [this, Table](auto D) { return FCodecs->Adapt[Table].Decode(D, Release()), true; },
                 Sections(AdaptSection(Table)));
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
        V = std::min(UI.Var(MapFilledCountName(Fuel)).IntValue(), MapPointCount);
        if (ReadAll) {
            ReadAll = false;
            LocalIdx.SetIntValue(0);
        } else {
            if (V < LocalIdx.IntValue()) LocalIdx.SetIntValue(0);
            if (LocalIdx.IntValue() == V) return true;
        }
    }
    for (int B = 0; B < MapBlockCount; ++B) {
        const int First = MapPointsPerBlock * B;
        const int Local = LocalIdx.IntValue();
        if (Local < First || Local >= First + MapPointsPerBlock) continue;
        if (!(M.*ReadBlock)(B)) return false;
        TAtomicSectionGuard Guard;
        LocalIdx.SetIntValue(std::min(V, First + MapPointsPerBlock));
    }
    // Points the controller no longer has are cleared.
    bool Cleared = false;
    {
        TAtomicSectionGuard Guard;
        for (int P = LocalIdx.IntValue() + 1; P < MapPointCount; ++P) {
            TMapPointVars Vars = MapPointVars(Dev, Fuel, P);
            for (TVariable* X : {Vars.Tb, Vars.RpmClass, Vars.PcolClass})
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
    if (!Compatible()) return false;
    return IncrementalMapRead(*this, *FUIState, *FDevState, FReadAllPetrolMapBlocks, mfPetrol,
                              &TModuleKestro::ReadMapPetrolBlock);
}

bool TModuleKestro::GetMapGas() {
    if (!Compatible()) return false;
    return IncrementalMapRead(*this, *FUIState, *FDevState, FReadAllGasMapBlocks, mfGas, &TModuleKestro::GetMapGasBlock);
}

bool TModuleKestro::GetRotateMapPetrol() {
    if (FRotatePetrolMapIdx > MAP_BLOCK_3) FRotatePetrolMapIdx = MAP_BLOCK_0;
    if (FUIState->Var("RealSystemState").IntValue() != 3) return false;
    if (!ReadMapPetrolBlock(FRotatePetrolMapIdx)) return false;
    {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalLastPetrolMapPointIdx").SetIntValue(std::min(FUIState->Var(MapFilledCountName(mfPetrol)).IntValue(), 255));
    }
    ++FRotatePetrolMapIdx;
    return true;
}

bool TModuleKestro::GetRotateMapGas() {
    if (FRotateGasMapIdx > MAP_BLOCK_3) FRotateGasMapIdx = MAP_BLOCK_0;
    if (FUIState->Var("RealSystemState").IntValue() != 5) return false;
    if (!GetMapGasBlock(FRotateGasMapIdx)) return false;
    {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalLastGasMapPointIdx").SetIntValue(std::min(FUIState->Var(MapFilledCountName(mfGas)).IntValue(), 255));
    }
    ++FRotateGasMapIdx;
    return true;
}

bool TModuleKestro::WriteMapPetrol() { return MapBlocks(&TModuleKestro::WriteMapPetrolBlock, MapBlockCount); }
bool TModuleKestro::TestWriteMapGas() { return MapBlocks(&TModuleKestro::TestWriteMapGasBlock, MapBlockCount); }
bool TModuleKestro::ReadRpmMapPetrol() { return MapBlocks(&TModuleKestro::ReadRpmMapPetrolBlock, RpmMapCount); }
bool TModuleKestro::WriteRpmMapPetrol() { return MapBlocks(&TModuleKestro::WriteRpmMapPetrolBlock, RpmMapCount); }
bool TModuleKestro::GetRpmMapGas() { return MapBlocks(&TModuleKestro::GetRpmMapGasBlock, RpmMapCount); }
bool TModuleKestro::TestWriteRpmMapGas() { return MapBlocks(&TModuleKestro::TestWriteRpmMapGasBlock, RpmMapCount); }

bool TModuleKestro::ReadCorrections() {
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
    return GetReadings() && Ok;
}

bool TModuleKestro::ReadParametersAfterAutoVerify() {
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

bool TModuleKestro::ReadSections(const TSectionNames& S) {
    bool Ok = true;
    auto Any = [&S](const TSectionNames& Of) { return !(S & Of).Empty(); };
    if (Any(KestroConfigSections())) Ok = ReadConfiguration(KestroConfigSections()) && Ok;
    if (Any(KestroCalibrationSections())) Ok = ReadCalibrationParams(KestroCalibrationSections()) && Ok;
    if (Any(KestroDiagnosticSections())) Ok = ReadDiagnosticParams(KestroDiagnosticSections()) && Ok;
    if (S.Has(snAppModel)) Ok = ReadModel() && Ok;
    return Ok;
}

bool TModuleKestro::WriteSections(const TSectionNames& S) {
    bool Ok = true;
    auto Of = [&S](const TSectionNames& Block) { return S & Block; };
    if (!Of(KestroConfigSections()).Empty()) Ok = WriteConfiguration(Of(KestroConfigSections())) && Ok;
    if (!Of(KestroCalibrationSections()).Empty()) Ok = WriteCalibrationParams(Of(KestroCalibrationSections())) && Ok;
    if (!Of(KestroDiagnosticSections()).Empty()) Ok = WriteDiagnosticParams(Of(KestroDiagnosticSections())) && Ok;
    if (S.Has(snAppModel)) Ok = WriteModel() && Ok;
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// Actions

bool TModuleKestro::DoAction(int Param) {
    if (!Compatible()) return false;
    // Outside the known codes nothing is sent: the controller would take it for another command.
    if (Param <= doACT_UNKNOWN || Param > KestroLastAction) {
        RegisterError(Format("[Kestro] Prepare_DoAction {case}: Param = %d", {Param}));
        return false;
    }
    auto& UIGlobal = static_cast<TGlobalUIState&>(*FUIState->Parent());
    auto RawByte = [this](const char* Name) { return FDevState->Var(Name).RawData()[0]; };
    TBytes Data{static_cast<std::uint8_t>(Param)};
    switch (Param) {
        case doACT_APP_autoCalibration_START:
        case doACT_APP_autoSetupWithAutoCalibration_START: {
            const auto& P = FAutoCalibrationParams;
            const TBytes Offset = BigEndian16(static_cast<int>(std::trunc(P.InitialOffset * 187)));
            const TBytes MinTime = BigEndian16(static_cast<int>(std::trunc(P.MinInjTime * 187)));
            Data.insert(Data.end(), Offset.begin(), Offset.end());
            Data.push_back(static_cast<std::uint8_t>((P.OptionAllCylinders ? 1 : 0) | (P.OptionMazdaCar ? 2 : 0)));
            Data.insert(Data.end(), MinTime.begin(), MinTime.end());
            break;
        }
        case doACT_APP_gasInjectorsTest_START: Data.push_back(FGasInjsTestSelectedCylindersMask); break;
        case doACT_APP_setGasEmulatorState:
        case doACT_APP_setGasValveState:
        case doACT_APP_setGasTransistorEmulatorState: {
            UIGlobal.CopyToDevState(SectionText(snAppReadings), {vcopyReadOnly, vcopyWriteOnly});
            TAtomicSectionGuard Guard;
            Data.push_back(RawByte(Param == doACT_APP_setGasEmulatorState       ? "RealEmulatorsOnOffMask"
                                   : Param == doACT_APP_setGasValveState        ? "RealValvePin"
                                                                                 : "RealTransistorEmulatorOnOffMask"));
            break;
        }
        case doACT_APP_lockDevice:
        case doACT_APP_unLockDevice: {
            const TBytes Code = BigEndian16(FDeviceLockCode);
            Data.insert(Data.end(), Code.begin(), Code.end());
            break;
        }
        case doACT_APP_writeSoftwareMarkers: {
            UIGlobal.CopyToDevState(SectionText(snSoftMarkers), {vcopyReadOnly, vcopyWriteOnly});
            TAtomicSectionGuard Guard;
            Data.push_back(RawByte("SoftwareMarkers"));
            break;
        }
        case doACT_APP_setNextInspection: {
            UIGlobal.CopyToDevState(SectionText(snAppChanges), {vcopyReadOnly, vcopyWriteOnly});
            TAtomicSectionGuard Guard;
            Data.push_back(RawByte("InspectionTimeDistRatio"));
            const TBytes& D = FDevState->Var("NextInspectionDistance").RawData();
            Data.insert(Data.end(), D.begin(), D.end());
            break;
        }
        case doACT_APP_setGasRelayEmulatorState: Data.push_back(FRelayEmulatorOnOffMask); break;
        case doACT_APP_determineCamshaftRpmDivider: {
            const TBytes Rpm = BigEndian16(FSetRpmFromCamshaft);
            Data.insert(Data.end(), Rpm.begin(), Rpm.end());
            break;
        }
        default: break;
    }
    TAnswerArray A;
    if (!Exchange(0x04, Data, A)) return false;

    auto Short = [&](int Min, const char* Word) {
        if (static_cast<int>(A.size()) >= Min) return false;
        RegisterError(Format("[Kestro] Decode_DoAction %s: Param = %d, [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Word, Param, A.size(), 4, A.size(), Min}));
        return true;
    };
    bool Ok = false;
    switch (Param) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 17: case 18: case 21: case 22: case 33:
            Ok = !Short(6, "{1B}") && A[4] == Accepted;
            break;
        case doACT_APP_lockDevice:
            Ok = !Short(5, "{doACT_APP_LockDevice}");
            FManager.SetRefreshHardwareLockRequired(true);
            break;
        case doACT_APP_unLockDevice:
            Ok = !Short(6, "{doACT_APP_unLockDevice}") && A[4] == 0;
            FManager.SetRefreshHardwareLockRequired(true);
            break;
        case doACT_APP_readSoftwareMarkers:
        case doACT_APP_writeSoftwareMarkers:
            if ((Ok = !Short(6, "{doACT_APP_xSoftwareMarkers}"))) {
                {
                    TAtomicSectionGuard Guard;
                    FDevState->Var("SoftwareMarkers").SetRawData({A[4]}, true);
                }
                CopySectionsFromDevState(Sections(snSoftMarkers));
            }
            break;
        case doACT_APP_GET_STATE:
            if ((Ok = !Short(15, "{doACT_APP_GET_STATE}"))) {
                const std::uint8_t G = A[7];
                FIsTestModeRequest = G & 1;
                FIsTestModeInit = G & 2;
                FIsTestModeInitCanErr = G & 4;
                FIsTestModeActive = G & 8;
                FIsNormalModeActive = G & 128;
                {
                    TAtomicSectionGuard Guard;
                    const char* Names[] = {"KestroTestModeGlobalResult", "KestroTestModeStatus", "KestroTestModeNrOfCanErr",
                                           "KestroTestModeKlineResult", "KestroTestModeCanResult",
                                           "KestroTestModeLlineResult", "KestroTestModeVexaResult"};
                    for (int I = 0; I < 7; ++I) FDevState->Var(Names[I]).SetRawData({A[static_cast<std::size_t>(7 + I)]}, true);
                }
                CopySectionsFromDevState(Sections(snTestMode));
            }
            break;
        case 40: case 41: case 42: case 43: case 44:
            if ((Ok = !Short(6, "{TEST_MODE}"))) FTestModeInitResult = A[4];
            break;
        case doACT_APP_getGasRelayEmulatorState:
            if ((Ok = !Short(6, "{doACT_APP_getGasRelayEmulatorState}"))) FRelayEmulatorOnOffMask = A[4];
            break;
        case doACT_APP_getRpmWithoutAverage:
            // The value takes two bytes: the reply must carry both.
            if ((Ok = !Short(7, "{doACT_APP_getRpmWithoutAverage}"))) FRpmWithoutAverage = static_cast<std::uint16_t>(A[4] << 8 | A[5]);
            break;
        default:
            Ok = !Short(5, "{0B}");
            break;
    }
    FWriteSettingsPerformed = true;
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// Session

void TModuleKestro::InitCommunication() {
    FTick1 = FTick2 = FTick3 = FTick4 = 0;
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    GetTest(false);
    if (Compatible()) ReadInitParameters();
}

void TModuleKestro::ReadInitParameters() {
    {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalLastPetrolMapPointIdx").SetIntValue(0);
        FUIState->Var("LocalLastGasMapPointIdx").SetIntValue(0);
    }
    FReadAllPetrolMapBlocks = FReadAllGasMapBlocks = true;
    FRotatePetrolMapIdx = FRotateGasMapIdx = MAP_BLOCK_0;
    GetInfo();
    GetSessionVariables();
    if (!FManager.TesterSkipExecute()) {
        GetReadings();
        ReadConfiguration(KestroConfigSections());
        ReadCalibrationParams(KestroCalibrationSections());
        ReadModel();
        ReadMapPetrol();
        GetMapGas();
        ReadCorrections();
        ReadDiagnosticParams(KestroDiagnosticSections());
        ReadActualEepromErrors();
        GetFreezeFrames();
        ReadRpmMapPetrol();
        GetRpmMapGas();
        ReadAdaptCorrsB1();
        GetChangesList();
        if (ReleaseKnows(Release(), "B")) {
            GetGasInjEffTestReadings();
            ReadMapCorrsRanges();
            ReadMapCorrsValues(1);
            ReadMapCorrsValues(2);
        }
        if (ReleaseKnows(Release(), "C")) {
            ReadOBDAdaptTable(1);
            ReadOBDAdaptTable(2);
        }
    }
    FWriteSettingsPerformed = false;
    FTestModeInitResult = 0;
    FIsTestModeRequest = FIsTestModeInit = FIsTestModeInitCanErr = FIsTestModeActive = FIsNormalModeActive = false;
}

bool TModuleKestro::RealFlag(const TVariable* Flag) const {
    TAtomicSectionGuard Guard;
    return Flag->IntValue() != 0;
}

bool TModuleKestro::WorkTypeGasInjsEfficiencyTestActive() const {
    TAtomicSectionGuard Guard;
    return GetModuleCompatible() && FFlags.WorkType->IntValue() == 3;
}

void TModuleKestro::TimerThreadWorkStep() {
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    if (!Compatible()) return;
    if (WorkTypeGasInjsEfficiencyTestActive()) {
        GetGasInjEffTestReadings();
        return;
    }
    const TThreadOptions Options = FManager.ThreadOptions();
    if (Options.Has(optRealVariables)) {
        FTick4 = FTick1;
        FTick1 = TickMs();
        GetReadings();
        FTick2 = TickMs();
        FTick3 = FTick2 - FTick1;
    }
    auto Refresh = [this] { FManager.SetForceRefreshUIRequired(true); };
    if (RealFlag(FFlags.Configuration)) {
        ReadConfiguration(KestroConfigSections());
        Refresh();
    }
    if (FManager.TimerThreadShortExit()) return;
    if (RealFlag(FFlags.Model)) {
        ReadModel();
        Refresh();
    }
    if (RealFlag(FFlags.AutoVerify)) {
        ReadParametersAfterAutoVerify();
        Refresh();
    }
    if (Options.Has(optErrorsCodes) && RealFlag(FFlags.Errors)) {
        ReadActualEepromErrors();
        GetFreezeFrames();
        FManager.SetUpdateUIRequired(true);
    }
    if (RealFlag(FFlags.PetrolMapCleared)) {
        FReadAllPetrolMapBlocks = true;
        ReadMapPetrol();
        ReadRpmMapPetrol();
        Refresh();
    }
    if (RealFlag(FFlags.GasMapCleared)) {
        FReadAllGasMapBlocks = true;
        GetMapGas();
        GetRpmMapGas();
        Refresh();
    }
    if (RealFlag(FFlags.MapAdaptation)) {
        ReadCalibrationParams(KestroCalibrationSections());
        ReadAdaptCorrsB1();
        Refresh();
    }
    const std::string Rel = Release();
    if (ReleaseKnows(Rel, "C") && RealFlag(FFlags.ObdAdapt)) {
        ReadCalibrationParams(KestroCalibrationSections());
        ReadOBDAdaptTable(1);
        ReadOBDAdaptTable(2);
        Refresh();
    }
    const bool Rotating = ReleaseKnows(Rel, "F");
    if (Options.Has(optMapPetrol)) Rotating ? GetRotateMapPetrol() : ReadMapPetrol();
    if (Options.Has(optMapGas)) Rotating ? GetRotateMapGas() : GetMapGas();
    for (int B = 0; B < RpmMapCount; ++B)
        if (Options.Has(static_cast<TTimerThreadOption>(optMapPetrol2000 + B))) ReadRpmMapPetrolBlock(B);
    for (int B = 0; B < RpmMapCount; ++B)
        if (Options.Has(static_cast<TTimerThreadOption>(optMapGas2000 + B))) GetRpmMapGasBlock(B);
    if (ReleaseKnows(Rel, "C")) {
        if (Options.Has(optOBDAdaptTableB1)) ReadOBDAdaptTable(1);
        if (Options.Has(optOBDAdaptTableB2)) ReadOBDAdaptTable(2);
    }
    if (Options.Has(optMapAdaptCorrs)) ReadAdaptCorrsB1();
    if (RealFlag(FFlags.PsysCorrs)) ReadCorrectionBlock(CORRECTION_BLOCK_Psys);
    if (Options.Has(optGetChangesList) && FWriteSettingsPerformed && GetChangesList()) {
        FWriteSettingsPerformed = false;
        FManager.SetUpdateUIRequired(true);
    }
}

void TModuleKestro::WriteAllParameters(TDataTransferOptions O) {
    const bool All = O.Has(dtoAllOptions);
    const std::string Rel = Release();
    if (All || O.Has(dtoSettings)) {
        WriteConfiguration(KestroConfigSections());
        WriteCalibrationParams(KestroCalibrationSections());
        WriteCorrections();
        WriteDiagnosticParams(KestroDiagnosticSections());
        if (ReleaseKnows(Rel, "B")) {
            WriteMapCorrsRanges();
            WriteMapCorrsValues(1);
            WriteMapCorrsValues(2);
        }
        WriteAdaptCorrsB1();
        if (ReleaseKnows(Rel, "C")) {
            WriteOBDAdaptTable(1);
            WriteOBDAdaptTable(2);
        }
    }
    if (All || O.Has(dtoModel)) {
        WriteModel();
        WriteCalibrationParams(Sections(snAppCalibrModel));
    }
    if (All || O.Has(dtoPetrolMaps)) {
        WriteMapPetrol();
        WriteRpmMapPetrol();
    }
    if (All) {
        DoAction(doACT_APP_clearMapGas);
        DoAction(doACT_APP_clearAllGasRpmMaps);
    }
}

void TModuleKestro::SetFactorySettings() {
    WriteAllParameters({dtoSettings, dtoModel});
    for (int A : {doACT_APP_clearMapPetrol, doACT_APP_clearMapGas, doACT_APP_clearAllPetrolRpmMaps,
                  doACT_APP_clearAllGasRpmMaps})
        DoAction(A);
}

void TModuleKestro::SetStandardSettings(const TSectionNames& S) {
    auto Wants = [&S](TSectionName N) { return S.Empty() || S.Has(N); };
    TAtomicSectionGuard Guard;
    if (Wants(snAppBasic)) {
        FUIState->Var("ConfigGasInjectors").ResetDefault(true);
        FUIState->Var("ConfigReducerTempSensor").ResetDefault(true);
    }
    if (Wants(snAppPanel)) FUIState->Var("ConfigGasLevelSensor").ResetDefault(true);
    if (Wants(snAppModel)) {
        const double Idle[2][2] = {{3, 4}, {6, 7}};
        for (int I = 0; I < 2; ++I) {
            FUIState->Var(IdlePointName(I) + "Tb").SetDoubleValue(Idle[I][0]);
            FUIState->Var(IdlePointName(I) + "Tg").SetDoubleValue(Idle[I][1]);
        }
        const double Model[7][2] = {{0, 1.0}, {2.0, 2.5}, {4.0, 5.0}, {8, 9}, {12, 13}, {15, 16}, {25, 26}};
        for (int I = 0; I < 7; ++I) {
            FUIState->Var(ModelPointName(I) + "Tb").SetDoubleValue(Model[I][0]);
            FUIState->Var(ModelPointName(I) + "Tg").SetDoubleValue(Model[I][1]);
        }
    }
}

void TModuleKestro::PrepareFileSections(TSectionNames& S) {
    S |= KestroConfigSections();
    S |= KestroCalibrationSections();
    for (TSectionName N : {snAppModel, snAppMapPetrol, snAppMapGas, snAppCorrPsys, snAppCorrTgas, snAppCorrTred,
                           snAppCorrRpm, snAppCorrPcol, snAppMapCorrsRanges, snAppMapCorrsValuesB1,
                           snAppMapCorrsValuesB2, snAppDiagnInjsTest, snAppErrors, snAppAdaptCorrsB1,
                           snAppOBDAdaptTableB1, snAppOBDAdaptTableB2})
        S.Include(N);
    for (int M = 0; M < RpmMapCount; ++M) {
        S.Include(RpmMapSection(mfPetrol, M));
        S.Include(RpmMapSection(mfGas, M));
    }
}

void TModuleKestro::AddRecorderVariables(TVariableRecList& RecList) {
    auto Add = [&](const std::string& Name, TColor Color, double Min, double Max, bool Visible = true, bool Permanent = false) {
        if (TVariable* V = FUIState->VariableByName(Name)) RecList.Add(V, Min, Max, Color, !Permanent, Visible, Permanent);
    };
    RecList.SetCategory("Readings");
    Add("RealSystemState", 6316128, 0, 5, false, true);
    Add("RealSystemWorkType", 10526880, 0, 4, false, true);
    Add("RealAvgTb", 4210906, 0, 30);
    Add("RealAvgTg", 4250176, 0, 30);
    Add("RealPsys", 8421376, 0, 3);
    Add("RealPcol", 8388736, 0, 3);
    Add("RealTgas", 16711935, -30, 120);
    Add("RealTred", 16711680, -30, 120);
    Add("RealRPM", 8388608, 0, 8000);
    Add("RealSupplyVoltage", 34816, 0, 20);
    Add("RealLoadTb", 96, 0, 100);
    Add("RealLoadTg", 16384, 0, 100);
    Add("RealEngineLoad", 6307840, 0, 100);
    Add("RealPred", 16744576, 0, 3, false);
    Add("RealTempPCB", 8421631, 0, 150);
    Add("RealRpmInt", 8454016, 0, 400);
    RecList.SetCategory("Readings (petrol)");
    for (int C = 1; C <= 8; ++C) Add(RealTimePetrolName(C), 255, 0, 30);
    RecList.SetCategory("Readings (gas)");
    for (int C = 1; C <= 8; ++C) Add(RealTimeLPGName(C), 65280, 0, 30);
}

TKestroIdentity TModuleKestro::Identity() const {
    TAtomicSectionGuard Guard;
    const TDeviceInfo& I = *FDeviceInfo;
    auto Ui = [this](const char* Name) { return FUIState->Var(Name).IntValue(); };
    TKestroIdentity Id;
    Id.ProductCode = I.TesterProductName().IntValue();
    Id.KitType = I.TesterKitType().IntValue();
    Id.ApplicationType = I.TesterApplicationType().IntValue();
    Id.HardwareCylinders = I.TesterHardwareCylinders().IntValue();
    Id.EmulatorType = I.TesterEmulatorType().IntValue();
    Id.SerialNumber = I.TesterSerialNumber().IntValue();
    Id.ProductionYear = I.TesterProductionYear().IntValue();
    Id.ProductionMonth = I.TesterProductionMonth().IntValue();
    Id.ProductionDay = I.TesterProductionDay().IntValue();
    Id.HardwareType = I.HardwareType().IntValue();
    Id.DeviceType = Ui("AppDeviceType");
    Id.SoftwareOptions = Ui("AppSoftOptions");
    Id.HardwareOptions = Ui("AppHardwareOptions");
    Id.HardwareVersion = Ui("AppHardwareVersion");
    Id.AppRelease = I.AppReleaseVersion().Formatted();
    Id.AppVersionMainRelease = AppVersionText(I.AppMainVersion(), I.AppReleaseVersion(), I.AppRevisionVersion(), foMainRelease);
    Id.MinSoftVer = {I.MinSoftVer_Major().IntValue(), I.MinSoftVer_Minor().IntValue(), I.MinSoftVer_Release().IntValue(),
                     I.MinSoftVer_Build().IntValue()};
    Id.TestRelease = FUIState->Var("TestAppReleaseVersion").Formatted();
    Id.ObdVersion = {Ui("TestAppOBDMainVersion"), Ui("TestAppOBDReleaseVersion"), Ui("TestAppOBDRevisionVersion")};
    Id.VexaVersion = {Ui("TestAppVexaMainVersion"), Ui("TestAppVexaReleaseVersion"), Ui("TestAppVexaRevisionVersion")};
    return Id;
}

bool TModuleKestro::CheckProductNameValid(std::string& SupportedPN) const {
    return kestro::CheckProductNameValid(Identity().ProductCode, SupportedPN);
}

bool TModuleKestro::CheckApplicationTypeValid(std::string& SupportedAT) const {
    return kestro::CheckApplicationTypeValid(Identity().ApplicationType, SupportedAT);
}

bool TModuleKestro::IncompatibleFirmwareSoftware(std::string& StrF, std::string& StrS) const {
    return kestro::IncompatibleFirmwareSoftware(GetModuleCompatible(), Identity(), KESTRO_VERSION, StrF, StrS);
}

std::string TModuleKestro::GetFullVersionString() const { return kestro::GetFullVersionString(Identity()); }

std::string TModuleKestro::GetFullSN(bool UseSeparators) const {
    const TKestroIdentity Id = Identity();
    return kestro::GetFullSN(Id.SerialNumber, Id.ProductCode, Id.ProductionMonth, Id.ProductionYear, UseSeparators);
}

std::string TModuleKestro::GetFullInfo(TFullInfoType InfoType) const {
    return kestro::GetFullInfo(InfoType, Identity(), TVariable::Translator());
}

std::string TModuleKestro::GetBankInjectorsString(int BankNum) const {
    std::array<bool, 8> Flags{};
    int Cylinders;
    {
        TAtomicSectionGuard Guard;
        for (int N = 1; N <= 8; ++N) Flags[static_cast<std::size_t>(N - 1)] = FUIState->Var(Bank2InjectorFlagName(N)).IntValue() != 0;
        Cylinders = FUIState->Var("ConfigCylindersCount").IntValue();
    }
    return kestro::GetBankInjectorsString(BankNum, Cylinders, Flags, TVariable::Translator());
}

std::string TModuleKestro::GetAppFirmwareVersion(TVersionAppFormatOption Option) {
    TAtomicSectionGuard Guard;
    return AppVersionText(FDeviceInfo->AppMainVersion(), FDeviceInfo->AppReleaseVersion(),
                          FDeviceInfo->AppRevisionVersion(), Option);
}

std::string TModuleKestro::GetBootFirmwareVersion(TVersionBootFormatOption Option) {
    TAtomicSectionGuard Guard;
    return BootVersionText(FDeviceInfo->BootMainVersion(), FDeviceInfo->BootReleaseVersion(),
                           FDeviceInfo->BootRevisionVersion(), Option);
}

}  // namespace kestro
