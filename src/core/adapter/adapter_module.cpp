/*
 * Implements the second-generation OBD adapter module and the first-generation module that only
 * detects the older box. Every request goes through Exchange, which frames a command byte with the
 * Kestro protocol and accepts only replies that reach the first data byte. GetTest, GetInfo and
 * DoAction decode their replies into the device-state variables under a TAtomicSectionGuard, then
 * copy the touched section into the global UI state. InitCommunication runs GetTest and, when the
 * module is compatible, GetInfo; TimerThreadWorkStep then keeps the link tested and polls the
 * adapter's state. The const queries read the UI state and TDeviceInfo under the same guard, and
 * CodeText turns identity codes into labels.
 */
#include "core/adapter/adapter_module.h"

#include "core/boot/bootloader_module.h"
#include "core/common/format.h"
#include "core/common/scope_exit.h"
#include "core/common/translation.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_texts.h"
#include "core/link/protocol.h"
#include "core/model/section_names.h"

#ifndef KESTRO_VERSION
// Fallback used when the build defines no version; IncompatibleFirmwareSoftware compares the
// adapter's minimum software version against this text.
#define KESTRO_VERSION "0.0.0"
#endif

namespace kestro {

namespace {

// Offset of the first data byte in every reply. Exchange guarantees the reply reaches it, and
// DoAction reads it as the echo of the action sent.
constexpr std::size_t Data0 = 3;
// The reply byte that GoToBootloader and the internal-communication actions compare against to
// decide acceptance.
constexpr std::uint8_t Accepted = 0xA5;
// Command codes passed to MakeCommand; DoAction carries its action as the single data byte.
enum : std::uint8_t { acGetTest = 1, acGetInfo = 2, acGoToBootloader = 3, acDoAction = 4 };

// Stores B as the variable's one-byte raw data.
void SetByte(TVariable& V, std::uint8_t B) { V.SetRawData(TBytes{B}, true); }

// The checksum closes every reply: a field is data only when it lies before it.
bool Holds(const TAnswerArray& A, std::size_t Pos) { return Pos + 1 < A.size(); }

// The long and the short label of one code.
struct TCodeTexts {
    const char* Long;
    const char* Short;
};

// Code indexes Texts directly. A negative code or one past the end formats Other with the code, so
// Code 5 in a three-entry table gives "ERROR[5]". Code 2 among the product names gives "Orvel_2"
// long or "Orvel" short.
std::string CodeText(int Code, bool Short, std::initializer_list<TCodeTexts> Texts, const char* Other) {
    if (Code >= 0 && static_cast<std::size_t>(Code) < Texts.size()) {
        const TCodeTexts& T = Texts.begin()[Code];
        return Short ? T.Short : T.Long;
    }
    return Format(Other, {Code});
}

// Code 0 of the product, kit, application and empty-code tables.
constexpr TCodeTexts Production{"PRODUCTION", "PROD"};

// Upper-cases only ASCII letters of the release's formatted text, so later comparisons against "B"
// and "C" do not depend on the case the adapter sent.
std::string UpperLetter(const TVariable& Release) {
    std::string S = Release.Formatted();
    for (char& C : S)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return S;
}

}  // namespace

std::string GetAdapterProductNameString(int Code, bool Short) {
    return CodeText(Code, Short, {Production, {"*1*", "*1*"}, {"Orvel_2", "Orvel"}}, "ERROR[%d]");
}
std::string GetAdapterKitTypeString(int Code, bool Short) {
    return CodeText(Code, Short, {Production, {"STANDARD", "STANDARD"}}, "ERROR[%d]");
}
std::string GetAdapterApplicationTypeString(int Code, bool Short) {
    return CodeText(Code, Short, {Production, {"OBDv2", "OBDv2"}}, "ERROR[%d]");
}
// Code 1 maps to an empty label; GetFullInfo and the caption use this table for the emulator type
// and the hardware cylinders.
std::string GetAdapterEmptyCodeString(int Code, bool Short) {
    return CodeText(Code, Short, {Production, {"", ""}}, "ERROR[%d]");
}
// Unlike the identity tables, code 0 here means unknown and any other unlisted code shows as "---"
// without the number.
std::string GetAdapterDeviceTypeString(int Code, bool Short) {
    return CodeText(Code, Short, {{"UNKNOWN", "UNK"}, {"XDG128", "XDG"}}, "---");
}
std::string GetAdapterOptionsString(int Code, bool Short) {
    return CodeText(Code, Short, {{"UNKNOWN", "UNK"}, {"AdOBD_ver1", "AdOBDv1"}}, "---");
}

// Creates every variable in its section by qualified name. The two helper bytes are bool-byte
// variables because the UI state derives masked flags from them.
TDevStateAdapter::TDevStateAdapter(TGlobalDevState& Parent) : TBaseDevState(Parent) {
    const auto Byte = [this](TSectionName S, const char* Name) { return TByteVariable::Create(this, QualifiedName(S, Name)); };
    TestAdapterMainVersion = Byte(snAdapterTest, "TestAdapterMainVersion");
    TestAdapterReleaseVersion = Byte(snAdapterTest, "TestAdapterReleaseVersion");
    TestAdapterCompatBootVersion = Byte(snAdapterTest, "TestAdapterCompatBootVersion");
    TestAdapterProductFamilyName = Byte(snAdapterTest, "TestAdapterProductFamilyName");
    TestAdapterApplicationType = Byte(snAdapterTest, "TestAdapterApplicationType");
    TestAdapterSupportedModules = Byte(snAdapterTest, "TestAdapterSupportedModules");
    TestAdapterOBDMainVersion = Byte(snAdapterTest, "TestAdapterOBDMainVersion");
    TestAdapterOBDReleaseVersion = Byte(snAdapterTest, "TestAdapterOBDReleaseVersion");
    TestAdapterOBDRevisionVersion = Byte(snAdapterTest, "TestAdapterOBDRevisionVersion");
    TestAdapterVexaMainVersion = Byte(snAdapterTest, "TestAdapterVexaMainVersion");
    TestAdapterVexaReleaseVersion = Byte(snAdapterTest, "TestAdapterVexaReleaseVersion");
    TestAdapterVexaRevisionVersion = Byte(snAdapterTest, "TestAdapterVexaRevisionVersion");
    AdapterDeviceType = Byte(snAdapterInfo, "AdapterDeviceType");
    AdapterSoftOptions = Byte(snAdapterInfo, "AdapterSoftOptions");
    AdapterHardwareOptions = Byte(snAdapterInfo, "AdapterHardwareOptions");
    AdapterHardwareVersion = Byte(snAdapterInfo, "AdapterHardwareVersion");
    AdapterHelper1 = TBoolByteVariable::Create(this, QualifiedName(snIntState, "AdapterHelper1"));
    AdapterHelper2 = TBoolByteVariable::Create(this, QualifiedName(snIntState, "AdapterHelper2"));
    AdapterNrOfDetectionECU = Byte(snIntState, "AdapterNrOfDetectionECU");
    AdapterTestModeGlobalResult = Byte(snTestMode, "AdapterTestModeGlobalResult");
    AdapterTestModeStatus = Byte(snTestMode, "AdapterTestModeStatus");
    AdapterTestModeNrOfCanErr = Byte(snTestMode, "AdapterTestModeNrOfCanErr");
    AdapterTestModeKlineResult = Byte(snTestMode, "AdapterTestModeKlineResult");
    AdapterTestModeCanResult = Byte(snTestMode, "AdapterTestModeCanResult");
    AdapterTestModeLlineResult = Byte(snTestMode, "AdapterTestModeLlineResult");
    AdapterTestModeVexaResult = Byte(snTestMode, "AdapterTestModeVexaResult");
    // Both versions display through TDeviceInfo's formatters rather than as plain numbers.
    TestAdapterReleaseVersion->SetOnValueToString(&TDeviceInfo::FormatReleaseVersionAsString);
    TestAdapterMainVersion->SetOnValueToString(&TDeviceInfo::FormatMainVersionAsString);
    // Wraps a code-to-text function into a display conversion that uses the long label of the
    // variable's integer value.
    const auto Long = [](std::string (*Fn)(int, bool)) {
        return TValueToStringConversion([Fn](TVariable& V, std::string& F) { F = Fn(V.IntValue(), false); });
    };
    AdapterDeviceType->SetOnValueToString(Long(&GetAdapterDeviceTypeString));
    // All three option bytes share the options table.
    for (TVariable* V : {AdapterSoftOptions, AdapterHardwareOptions, AdapterHardwareVersion})
        V->SetOnValueToString(Long(&GetAdapterOptionsString));
}

// Each flag is a masked view of one bit of a helper byte that the GET_STATE reply fills: bits 0x01
// to 0x10 of Helper1 and 0x01 to 0x40 of Helper2.
TUIStateAdapter::TUIStateAdapter(TGlobalUIState& Parent) : TModuleUIState<TDevStateAdapter>(Parent) {
    const auto Flag = [this](TBoolByteVariable& Source, const char* Name, std::uint8_t Mask) {
        return TBoolByteVariable::CreateMasked(this, QualifiedName(snIntState, Name), {}, Source, Mask);
    };
    IsAllowInternalCommunicationWithECU = Flag(*AdapterHelper1, "IsAllowInternalCommunicationWithECU", 0x01);
    IsSendingInternalDataToECU = Flag(*AdapterHelper1, "IsSendingInternalDataToECU", 0x02);
    IsWaitingForInternalResponseFromECU = Flag(*AdapterHelper1, "IsWaitingForInternalResponseFromECU", 0x04);
    IsOBDsettingsChanged = Flag(*AdapterHelper1, "IsOBDsettingsChanged", 0x08);
    IsOBDrequestToReinit = Flag(*AdapterHelper1, "IsOBDrequestToReinit", 0x10);
    IsGasECUversionDetected = Flag(*AdapterHelper2, "IsGasECUversionDetected", 0x01);
    IsGasECUversionDetecting = Flag(*AdapterHelper2, "IsGasECUversionDetecting", 0x02);
    IsBreltpresent = Flag(*AdapterHelper2, "IsBreltpresent", 0x04);
    IsLumrapresent = Flag(*AdapterHelper2, "IsLumrapresent", 0x08);
    IsInvalidECU = Flag(*AdapterHelper2, "IsInvalidECU", 0x10);
    IsWaitingForGasECU = Flag(*AdapterHelper2, "IsWaitingForGasECU", 0x20);
    IsWaitingForConfigsFromECU = Flag(*AdapterHelper2, "IsWaitingForConfigsFromECU", 0x40);
}

// Order matters here. The dev state exists before the UI state links to it, and the device info is
// built on the linked UI state. The loop below treats UI-state variables past the dev-state count
// as the ones only this side holds.
TModuleAdapter::TModuleAdapter(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol)
    : TBaseModule(Manager, AProtocol) {
    FDevState = std::make_unique<TDevStateAdapter>(Manager.InternalDevState());
    FUIState = std::make_unique<TUIStateAdapter>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
    FDeviceInfo = std::make_unique<TDeviceInfo>(*this, *FUIState);
    FDeviceInfo->SetUpgraderFileExtension("*.upy");
    // The identity exists on this side only; filling it is no user edit.
    for (int I = FDevState->VariableCount(); I < FUIState->VariableCount(); ++I)
        if (FUIState->Variables(I)->Section() == SectionText(snDevInfo)) FUIState->Variables(I)->SetLocalVariable(true);
    // The identity variables display with short labels, as the caption shows them.
    FDeviceInfo->AppMainVersion().SetOnValueToString(&TDeviceInfo::FormatMainVersionAsString);
    FDeviceInfo->AppReleaseVersion().SetOnValueToString(&TDeviceInfo::FormatReleaseVersionAsString);
    const auto Short = [](std::string (*Fn)(int, bool)) {
        return TValueToStringConversion([Fn](TVariable& V, std::string& F) { F = Fn(V.IntValue(), true); });
    };
    FDeviceInfo->TesterProductName().SetOnValueToString(Short(&GetAdapterProductNameString));
    FDeviceInfo->TesterKitType().SetOnValueToString(Short(&GetAdapterKitTypeString));
    FDeviceInfo->TesterApplicationType().SetOnValueToString(Short(&GetAdapterApplicationTypeString));
    FDeviceInfo->TesterHardwareCylinders().SetOnValueToString(Short(&GetAdapterEmptyCodeString));
    FDeviceInfo->TesterEmulatorType().SetOnValueToString(Short(&GetAdapterEmptyCodeString));
}

TModuleAdapter::~TModuleAdapter() = default;

// Assumes the protocol is a TKestroProtocol; each caller checks Protocol() for null before calling
// this.
TKestroProtocol& TModuleAdapter::Proto() const { return static_cast<TKestroProtocol&>(*Protocol()); }

void TModuleAdapter::RegisterError(const std::string& Text) { FManager.RegisterSessionCommandError(Text); }

// Copies one section from the dev state into the global UI state, for both read-only and
// write-only variables.
void TModuleAdapter::CopyFromDevState(TSectionName Section) {
    auto& UI = static_cast<TGlobalUIState&>(*FUIState->Parent());
    UI.CopyFromDevState(SectionText(Section), {vcopyReadOnly, vcopyWriteOnly});
}

// Returns false when there is no protocol, when SkipBecauseOfError reports the exchange, or when
// the reply stops before Data0. A true result therefore lets callers read A[Data0] without a size
// check.
bool TModuleAdapter::Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer) {
    if (!Protocol()) return false;
    TCommandArray Frame = Proto().MakeCommand(Command, Data);
    bool IsErrorFrame = false;
    int Written = 0;
    const bool Ok = Proto().SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Answer, Written);
    return !SkipBecauseOfError(Ok, IsErrorFrame) && Answer.size() > Data0;
}

// ---------------------------------------------------------------------------------------------
// Identification and the connection

bool TModuleAdapter::SendTest(TAnswerArray& A, bool RepeatCommandIfError) {
    // Repeat-on-error is switched only for this one exchange; the scope guard restores the saved
    // setting on every return path.
    if (!Protocol()) return false;
    const bool Saved = Proto().RepeatCommandIfError();
    Proto().SetRepeatCommandIfError(RepeatCommandIfError);
    const TScopeExit Restore([this, Saved] { Proto().SetRepeatCommandIfError(Saved); });
    return Exchange(acGetTest, {}, A);
}

// With a parent module that is not compatible, the test is refused, except while the bootloader is
// restarting the application. Then the Gas ECU may not yet answer while the adapter already does.
bool TModuleAdapter::GetTest(bool RepeatCommandIfError) {
    const bool Restarting = FBootloader && FBootloader->PrepareApplicationInProgress();
    if (FParent && !Restarting && !Parent()->ModuleCompatible()) return false;
    TAnswerArray A;
    if (!SendTest(A, RepeatCommandIfError)) return false;
    {
        TAtomicSectionGuard Guard;
        TByteVariable* Fields[] = {FDevState->TestAdapterMainVersion,      FDevState->TestAdapterReleaseVersion,
                                   FDevState->TestAdapterCompatBootVersion, FDevState->TestAdapterProductFamilyName,
                                   FDevState->TestAdapterApplicationType,   FDevState->TestAdapterSupportedModules,
                                   FDevState->TestAdapterOBDMainVersion,    FDevState->TestAdapterOBDReleaseVersion,
                                   FDevState->TestAdapterOBDRevisionVersion, FDevState->TestAdapterVexaMainVersion,
                                   FDevState->TestAdapterVexaReleaseVersion, FDevState->TestAdapterVexaRevisionVersion};
        // Fields fill from positions 3 to 14 only where Holds allows. A 10-byte reply sets the
        // first six fields and leaves the rest at their earlier values.
        for (std::size_t I = 0; I < std::size(Fields); ++I)
            if (Holds(A, Data0 + I)) SetByte(*Fields[I], A[Data0 + I]);
    }
    // Only after a decoded test is the module marked present and the modules reconfigured around
    // it.
    SetPresentInSession(true);
    CopyFromDevState(snAdapterTest);
    FManager.ReconfigureModules(GetModuleName(), false);
    return true;
}

// Requires a compatible module. A short reply is rejected as a whole and marks the module
// incompatible, instead of decoding a partial identity.
bool TModuleAdapter::GetInfo() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    if (!Exchange(acGetInfo, {}, A)) return false;
    const int Len = static_cast<int>(A.size());
    // The logged length appears twice, beside the fixed offset 3 and the expected 68.
    if (A.size() < AdapterInfoReplyLength) {
        // A short identity would pass for a valid one with zeros: the adapter stays unknown.
        RegisterError(Format("[Adapter] Decode_GetInfo: [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Len, 3, Len, static_cast<int>(AdapterInfoReplyLength)}));
        SetInternalModuleCompatible(false);
        return false;
    }
    {
        TAtomicSectionGuard Guard;
        TDeviceInfo& I = *FDeviceInfo;
        DecodeDeviceIdentity(A, I);
        const auto Byte = [&](std::size_t Pos, TVariable& V) {
            if (Holds(A, Pos)) SetByte(V, A[Pos]);
        };
        Byte(63, *FDevState->AdapterDeviceType);
        Byte(64, *FDevState->AdapterSoftOptions);
        Byte(65, *FDevState->AdapterHardwareOptions);
        Byte(66, *FDevState->AdapterHardwareVersion);
        // The size check above guarantees index 66, so it is read without Holds. The same byte
        // feeds both the hardware version and the hardware type.
        SetByte(I.HardwareType(), A[66]);
        // Reset before the optional read, so an adapter older than release B reports service mode
        // off rather than a stale value.
        SetByte(I.TesterServiceMode(), 0);
        const std::string Rel = UpperLetter(I.AppReleaseVersion());
        std::size_t Next = 67;
        // Compares the upper-cased release as text: "B", "C" and later letters pass, while "A" and
        // an empty release do not. The service mode and minimum-software bytes exist only from B
        // on.
        if (Rel >= "B") {
            Byte(67, I.TesterServiceMode());
            Byte(68, I.MinSoftVer_Major());
            Byte(69, I.MinSoftVer_Minor());
            Byte(70, I.MinSoftVer_Release());
            Byte(71, I.MinSoftVer_Build());
            Next = 72;
        }
        // Reset for the same reason. From release C the byte follows the B block at position 72.
        SetByte(I.TesterNoPetrolAdd(), 0);
        if (Rel >= "C") Byte(Next, I.TesterNoPetrolAdd());
    }
    // The identity lives in the device-info section and the adapter's own bytes in the info
    // section; both are copied.
    CopyFromDevState(snDevInfo);
    CopyFromDevState(snAdapterInfo);
    return true;
}

// Acceptance rests solely on the first data byte equalling Accepted.
bool TModuleAdapter::GoToBootloader() {
    if (!GetModuleCompatible()) return false;
    TAnswerArray A;
    return Exchange(acGoToBootloader, {}, A) && A[Data0] == Accepted;
}

bool TModuleAdapter::DoAction(TDoActionAdapter Param) {
    if (!GetModuleCompatible()) return false;
    if (Param == doACT_ADAPTER_UNKNOWN || Param > doACT_ADAPTER_allowReturnUartTo9600)
        RegisterError(Format("[A] Prepare_DoAction {case}: Param = %d", {int{Param}}));
    TAnswerArray A;
    if (!Exchange(acDoAction, {Param}, A)) return false;
    // The switch decodes by the action echoed in the reply, not by Param.
    const int Echo = A[Data0], Len = static_cast<int>(A.size());
    // Returns true, after logging, when the reply is shorter than Min. Min counts the data read
    // plus the checksum: GET_STATE reads up to A[13], so it needs 15 bytes.
    const auto Short = [&](const char* Case, int Min) {
        if (Len >= Min) return false;
        RegisterError(Format(std::string("[A] Decode_DoAction {") + Case +
                                 "}: Param = %d, [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Echo, Len, 4, Len, Min}));
        return true;
    };
    switch (Echo) {
        case doACT_ADAPTER_ALLOW_INTERNAL_COMM_WITH_ECU:
        case doACT_ADAPTER_BLOCK_INTERNAL_COMM_WITH_ECU:
            if (Short("INTERNAL_COMM", 6)) return false;
            return A[4] == Accepted;
        case doACT_ADAPTER_GET_STATE: {
            if (Short("doACT_ADAPTER_GET_STATE", 15)) return false;
            {
                TAtomicSectionGuard Guard;
                // The helper bytes feed the masked flags of the UI state once the section is
                // copied.
                SetByte(*FDevState->AdapterHelper1, A[4]);
                SetByte(*FDevState->AdapterHelper2, A[5]);
                SetByte(*FDevState->AdapterNrOfDetectionECU, A[6]);
            }
            CopyFromDevState(snIntState);
            // Single bits become the test-mode flags. G = 0x81 sets the request flag and normal
            // mode and clears the others. The whole byte is also kept as the global result.
            const std::uint8_t G = A[7];
            FIsTestModeRequest = (G & 0x01) != 0;
            FIsTestModeInit = (G & 0x02) != 0;
            FIsTestModeInitCanErr = (G & 0x04) != 0;
            FIsTestModeActive = (G & 0x08) != 0;
            FIsNormalModeActive = (G & 0x80) != 0;
            {
                TAtomicSectionGuard Guard;
                SetByte(*FDevState->AdapterTestModeGlobalResult, G);
                TByteVariable* Rest[] = {FDevState->AdapterTestModeStatus,     FDevState->AdapterTestModeNrOfCanErr,
                                         FDevState->AdapterTestModeKlineResult, FDevState->AdapterTestModeCanResult,
                                         FDevState->AdapterTestModeLlineResult, FDevState->AdapterTestModeVexaResult};
                // Positions 8 to 13 map in order onto the six remaining test-mode results.
                for (std::size_t I = 0; I < std::size(Rest); ++I) SetByte(*Rest[I], A[8 + I]);
            }
            CopyFromDevState(snTestMode);
            return true;
        }
        case doACT_ADAPTER_TEST_MODE_INIT_1:
        case doACT_ADAPTER_TEST_MODE_INIT_2:
        case doACT_ADAPTER_TEST_MODE_INIT_3:
        case doACT_ADAPTER_TEST_MODE_REQUEST:
        case doACT_ADAPTER_TEST_MODE_EXIT:
            if (Short("TEST_MODE", 6)) return false;
            // The first data byte after the echo is kept as the result of the test-mode step, read
            // through TestModeInitResult.
            FTestModeInitResult = A[4];
            return true;
        case doACT_ADAPTER_RESET_EEPROM_FIRMWARE:
        case doACT_ADAPTER_blockReturnUartTo9600:
        case doACT_ADAPTER_allowReturnUartTo9600:
            // These actions return no data; an echo plus checksum within five bytes suffices.
            return !Short("0B", 5);
        default:
            // An echo outside the known actions is logged and fails.
            RegisterError(Format("[A] Decode_DoAction {case}: Param = %d", {Echo}));
            return false;
    }
}

// In bootloader mode the application cannot answer, so the module is marked incompatible without
// sending anything.
void TModuleAdapter::InitCommunication() {
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    // The first test runs without repeats; the identity is read only when the module is compatible
    // afterwards.
    if (GetTest(false) && GetModuleCompatible()) ReadInitParameters();
}

// Runs on the timer thread. A module that is not compatible sends nothing.
void TModuleAdapter::TimerThreadWorkStep() {
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    if (!GetModuleCompatible()) return;
    if (!FParent) {
        // Alone on the line: the test keeps the link watched.
        TAnswerArray A;
        // Its result is not used; the test only keeps the line exercised when no parent module
        // polls it.
        SendTest(A, true);
    }
    // The state poll is skipped on a short exit and runs only when the thread options include the
    // adapter state.
    if (!FManager.TimerThreadShortExit() && FManager.ThreadOptions().Has(optAdapterState))
        DoAction(doACT_ADAPTER_GET_STATE);
}

// ---------------------------------------------------------------------------------------------
// What the window and the command line ask

TAdapterIdentity TModuleAdapter::Identity() const {
    // One guard over all reads, so the snapshot never mixes values from before and after a decode.
    TAtomicSectionGuard Guard;
    const TDeviceInfo& I = *FDeviceInfo;
    TAdapterIdentity Id;
    Id.MainVersion = I.AppMainVersion().IntValue();
    Id.Release = UpperLetter(I.AppReleaseVersion());
    Id.SupportedModules = FUIState->TestAdapterSupportedModules->IntValue();
    Id.ProductCode = I.TesterProductName().IntValue();
    Id.ApplicationType = I.TesterApplicationType().IntValue();
    Id.ServiceMode = I.TesterServiceMode().IntValue();
    return Id;
}

int TModuleAdapter::SupportedModules() const {
    TAtomicSectionGuard Guard;
    return FUIState->TestAdapterSupportedModules->IntValue();
}

std::string TModuleAdapter::Release() const {
    TAtomicSectionGuard Guard;
    // The test block arrives first; the identity only after it.
    std::string Rel = UpperLetter(FDeviceInfo->AppReleaseVersion());
    // Falls back to the test block's release when the identity's release is not a single letter. A
    // value such as "AB" or "1" in both yields an empty result.
    if (Rel.size() != 1 || Rel[0] < 'A' || Rel[0] > 'Z') Rel = UpperLetter(*FUIState->TestAdapterReleaseVersion);
    if (Rel.size() != 1 || Rel[0] < 'A' || Rel[0] > 'Z') return {};
    return Rel;
}

bool TModuleAdapter::CheckProductNameValid(std::string& SupportedPN) const {
    // Filled before the check, so the caller gets the supported code ("2") whether or not the
    // check passes.
    SupportedPN = std::to_string(AdapterProductCode);
    TAtomicSectionGuard Guard;
    return FDeviceInfo->TesterProductName().IntValue() == AdapterProductCode;
}

bool TModuleAdapter::CheckApplicationTypeValid(std::string& SupportedAT) const {
    SupportedAT = "OBD v2";
    TAtomicSectionGuard Guard;
    return FDeviceInfo->TesterApplicationType().IntValue() == AdapterApplicationType;
}

bool TModuleAdapter::ServiceModeActive() const {
    if (!GetModuleCompatible()) return false;
    TAtomicSectionGuard Guard;
    // Only the value 1 counts as active, and an incompatible module never reports it.
    return FDeviceInfo->TesterServiceMode().IntValue() == 1;
}

bool TModuleAdapter::IncompatibleFirmwareSoftware(std::string& StrF, std::string& StrS) const {
    std::string Rel;
    {
        TAtomicSectionGuard Guard;
        const TDeviceInfo& I = *FDeviceInfo;
        StrF = Format("%s.%s.%s.%s", {I.MinSoftVer_Major().Formatted(), I.MinSoftVer_Minor().Formatted(),
                                      I.MinSoftVer_Release().Formatted(), I.MinSoftVer_Build().Formatted()});
        Rel = UpperLetter(I.AppReleaseVersion());
    }
    StrS = KESTRO_VERSION;
    // As numbers: "10.0" is newer than "9.0", which a comparison of the texts would deny.
    return GetModuleCompatible() && Rel >= "B" && CompareVersions(StrF, StrS) > 0;
}

// Any type other than application or bootloader gives placeholder texts without reading the device
// info.
std::string TModuleAdapter::GetFullInfo(TFullInfoType InfoType) const {
    const TTranslator& Tr = TVariable::Translator();
    const auto T = [&](const std::string& S) { return Tr ? Tr(S) : S; };
    const std::string Serial = T("Serial number:"), Hardware = T("Hardware:");
    constexpr const char* Sep = "  |  ";
    if (InfoType != fitApplication && InfoType != fitBootloader)
        return Serial + " " + T("(unknown)") + Sep + Hardware + " " + T("(unknown)");
    TAtomicSectionGuard Guard;
    const TDeviceInfo& I = *FDeviceInfo;
    const int Month = I.TesterProductionMonth().IntValue(), Year = I.TesterProductionYear().IntValue();
    // The serial is five digits, followed by product code, month and year at two digits each.
    // Serial 42, product 2, month 3 and year 21 give "00042020321".
    std::string S = Serial + Format(" %s%.2d%.2d%.2d", {Format("%.5d", {I.TesterSerialNumber().IntValue()}),
                                                         I.TesterProductName().IntValue(), Month, Year}) +
                    Sep + Hardware +
                    Format(" %s %s %s %.2d/%.2d/%.2d",
                           {I.HardwareType().Formatted(), GetAdapterEmptyCodeString(I.TesterEmulatorType().IntValue(), false),
                            GetAdapterEmptyCodeString(I.TesterHardwareCylinders().IntValue(), false),
                            I.TesterProductionDay().IntValue(), Month, Year});
    // The bootloader line stops after the hardware; the OBD version and option codes follow only
    // for the application.
    if (InfoType == fitBootloader) return S;
    // Built as main.release followed by "r" and the revision, for example "3.1r7".
    const std::string Obd = FUIState->TestAdapterOBDMainVersion->Formatted() + "." +
                            FUIState->TestAdapterOBDReleaseVersion->Formatted() + "r" +
                            FUIState->TestAdapterOBDRevisionVersion->Formatted();
    return S + Format("   %s %s", {Obd, std::string()}) + Sep +
           Format("%d %d %d", {FUIState->AdapterDeviceType->IntValue(), FUIState->AdapterSoftOptions->IntValue(),
                               FUIState->AdapterHardwareOptions->IntValue()});
}

// Interface forwarders to the const versions, which take the guard.
std::string TModuleAdapter::GetAppFirmwareVersion(TVersionAppFormatOption Option) { return AppFirmwareVersion(Option); }

std::string TModuleAdapter::GetBootFirmwareVersion(TVersionBootFormatOption Option) {
    return BootFirmwareVersion(Option);
}

std::string TModuleAdapter::AppFirmwareVersion(TVersionAppFormatOption Option) const {
    TAtomicSectionGuard Guard;
    return AppVersionText(*FDeviceInfo, Option);
}

std::string TModuleAdapter::BootFirmwareVersion(TVersionBootFormatOption Option) const {
    TAtomicSectionGuard Guard;
    return BootVersionText(*FDeviceInfo, Option);
}

std::string TModuleAdapter::ProductText() const {
    TAtomicSectionGuard Guard;
    std::string S = GetAdapterProductNameString(FDeviceInfo->TesterProductName().IntValue(), false) + " " +
                    GetAdapterApplicationTypeString(FDeviceInfo->TesterApplicationType().IntValue(), false);
    while (!S.empty() && S.back() == ' ') S.pop_back();
    return S;
}

// Chooses in priority order: connected, then bootloader, then first generation, then not
// connected. Only the bootloader and first-generation cases set Warning.
TAdapterProductTexts AdapterProductTexts(const TModuleAdapter& A, bool Connected, bool Bootloader,
                                         bool FirstGeneration) {
    TAdapterProductTexts T;
    // Fetched outside the guarded block below, as are ProductText and AppFirmwareVersion further
    // on, since each takes its own guard.
    const std::string Boot = A.BootFirmwareVersion(bfoFull);
    std::string AppDate, AppTime, BootDate, BootTime, Family;
    {
        TAtomicSectionGuard Guard;
        const TDeviceInfo& D = A.DeviceInfo();
        AppDate = D.AppDateCompilation().Formatted();
        AppTime = D.AppTimeCompilation().Formatted();
        BootDate = D.BootDateCompilation().Formatted();
        BootTime = D.BootTimeCompilation().Formatted();
        Family = D.AppProductFamilyName().Formatted();
    }
    if (Connected) {
        // Translated words stay out of the pattern: a "%" in a translation must take no argument.
        T.Version = Format("%s - %s: %s, %s, %s | ",
                           {Family, A.ProductText(), A.AppFirmwareVersion(foFull), AppDate, AppTime}) +
                    Tr("Bootloader:") + Format(" %s, %s, %s", {Boot, BootDate, BootTime});
        T.Info = A.GetFullInfo(fitApplication);
    } else if (Bootloader) {
        T.Version = Tr("Bootloader:") + Format(" %s, %s, %s", {Boot, BootDate, BootTime});
        T.Info = A.GetFullInfo(fitBootloader);
        T.Warning = true;
    } else if (FirstGeneration) {
        T.Version = Tr("Adapter") + " " + TModuleAdapterV1::GetApplicationTypeString(false);
        T.Info = Tr("(unsupported version)");
        T.Warning = true;
    } else {
        T.Version = Tr("(not connected)");
        T.Info = A.GetFullInfo(fitUnknown);
    }
    return T;
}

// ---------------------------------------------------------------------------------------------
// The first-generation adapter

TModuleAdapterV1::TModuleAdapterV1(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol)
    : TBaseModule(Manager, AProtocol) {
    // A plain base dev state, with no variables of its own.
    FDevState = std::make_unique<TBaseDevState>(Manager.InternalDevState());
    FUIState = std::make_unique<TModuleUIState<TBaseDevState>>(ParentUIState);
    FUIState->SetDevState(FDevState.get());
}

TModuleAdapterV1::~TModuleAdapterV1() = default;

bool TModuleAdapterV1::GetTest(bool RepeatCommandIfError) {
    const bool Restarting = FBootloader && FBootloader->PrepareApplicationInProgress();
    if (FParent && !Restarting && !Parent()->ModuleCompatible()) return false;
    // Once the second-generation module is present, this one disables itself and stops probing.
    if (FAdapter && FAdapter->PresentInSession()) {
        SetEnabled(false);
        SetPresentInSession(false);
        return false;
    }
    if (!Protocol()) return false;
    auto& P = static_cast<TTovikProtocol&>(*Protocol());
    const bool Saved = P.RepeatCommandIfError();
    P.SetRepeatCommandIfError(RepeatCommandIfError);
    const TScopeExit Restore([&P, Saved] { P.SetRepeatCommandIfError(Saved); });
    // Preamble, command and a place for the checksum the protocol puts there.
    TCommandArray Frame{P.PreambPC(), 0x01, 0x00};
    TAnswerArray A(TestReplyLength);
    bool IsErrorFrame = false;
    int Written = 0;
    const bool Ok = P.SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, A, Written);
    if (SkipBecauseOfError(Ok, IsErrorFrame)) return false;
    // Any reply not skipped as an error counts as detection, so the module marks itself compatible
    // and present.
    SetInternalModuleCompatible(true);
    SetPresentInSession(true);
    FManager.ReconfigureModules(GetModuleName(), false);
    return true;
}

// Outside bootloader mode it probes only while the second-generation module is absent or
// incompatible, and otherwise disables itself. In bootloader mode, or after disabling itself, it
// marks itself incompatible.
void TModuleAdapterV1::InitCommunication() {
    if (!FManager.BootloaderMode()) {
        if (!FAdapter || !FAdapter->ModuleCompatible()) {
            GetTest(false);
            return;
        }
        SetEnabled(false);
    }
    SetInternalModuleCompatible(false);
}

}  // namespace kestro
