// The reply decoders of the OBD function's module, of the OBD Adapter's module and of the Vexa
// function's module, through their public operations only. As in the device set, the adapter sits
// behind the Gas ECU (or alone), the OBD function behind one of the two and the Vexa function
// behind the Gas ECU; a stand-in plays the Gas ECU, and a fake of what the
// application logic reports gives the carriers' release letters from the input. A protocol that
// touches no port hands each request a reply made from the input: silence, a refusal (error
// frame), a frame of the length the command normally has, or a valid frame of any length.
//
// Whatever the replies say, no operation may fault or raise, and every variable keeps its size
// and a value it can hold; the one refusal allowed is an EVariableError from a write of the
// settings block when this input has made a user edit the block cannot carry.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/adapter/adapter_module.h"
#include "core/common/format.h"
#include "core/devices/manager.h"
#include "core/link/crc16.h"
#include "core/link/protocol.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_trouble_codes.h"
#include "core/vexa/vexa_module.h"
#include "fuzz_state.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;
using fuzz::Hex;
using fuzz::TFuzzInput;

constexpr std::uint8_t ErrorMarker = 0xEE, ErrorLength = 6;
constexpr int MaxOperations = 48;

// A reply frame around Data: preamble, length, the command echoed, data, checksum. Exactly as
// long as it says, so that a read past it is a read past the buffer.
TBytes Frame(std::uint8_t Preamble, std::uint8_t Command, const TBytes& Data) {
    TBytes F;
    F.reserve(Data.size() + 4);
    F.push_back(Preamble);
    F.push_back(static_cast<std::uint8_t>(Data.size() + 4));
    F.push_back(Command);
    F.insert(F.end(), Data.begin(), Data.end());
    F.push_back(Checksum8(F.data(), F.size()));
    return F;
}

// The data a command's reply normally carries, with the last extension of every release.
std::size_t NormalLength(std::uint8_t Command) {
    switch (Command) {
        case 1: return 12;    // the adapter's test block
        case 2: return 70;    // its identity, release C
        case 3: return 1;     // to the bootloader
        case 4: return 11;    // an action (its state's reply is the longest)
        case 176: return 2;   // an OBD action
        case 177: return 72;  // readings with the extension
        case 178: return 42;  // trouble codes and freeze frame
        case 179:
        case 180: return 34;  // the settings block
        case 182: return 79;  // extended readings
        case 183: return 104;  // debug state
        case 208: return 1;    // a Vexa action's echo
        case 209: return 22;   // the Vexa readings
        case 210:
        case 211: return 38;   // its configuration block
        case 212:
        case 213:
        case 214:
        case 215: return 66;   // a rectangular table
        default: return 1;
    }
}

// The line as the frame layer leaves it after validation. Base: the request form (8-bit sum or
// CRC-16), whose size limit MakeCommand applies.
template <class Base>
class TFuzzProtocol : public Base {
public:
    TFuzzProtocol(TComMultiPort* Port, std::uint8_t PreambPC, std::uint8_t PreambMK)
        : Base(Port, PreambPC, PreambMK, ErrorMarker, ErrorLength) {}

    void Start(TFuzzInput& In, std::vector<TBytes>& Scripted) {
        FIn = &In;
        FScripted = &Scripted;
    }

    bool SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                        int& WrittenNum) override {
        FUZZ_CHECK(DataLength >= 4 && static_cast<std::size_t>(DataLength) == Command.size() &&
                       Command[0] == this->PreambPC() && Command[1] == DataLength,
                   "a module sent a malformed request: " + Hex(Command));
        WrittenNum = DataLength;
        IsErrorFrame = false;
        const std::uint8_t Code = Command[2];
        const std::uint8_t Reply = this->PreambMK();
        if (!FScripted->empty()) {
            Answer = Frame(Reply, Code, FScripted->front());
            FScripted->erase(FScripted->begin());
            this->ReportCompatible(true);
            return true;
        }
        // Silence once the input is spent, so a loop of requests ends.
        const std::uint8_t Mode = FIn->Empty() ? 0 : FIn->Byte();
        switch (Mode % 16) {
            case 0:
                Answer.assign(5, 0);
                this->ReportCompatible(false);
                return false;
            case 1:
                Answer = Frame(Reply, ErrorMarker, FIn->Bytes(ErrorLength - 4));
                IsErrorFrame = true;
                break;
            case 2: {
                // An action's reply echoes it: the echo is what makes the rest of it read.
                TBytes Data = FIn->Bytes(NormalLength(Code));
                if ((Code == 4 || Code == 176 || Code == 208) && DataLength > 4) Data[0] = Command[3];
                Answer = Frame(Reply, Code, Data);
                break;
            }
            default: {
                // Any length a length byte can give, the command echoed as the frame layer demands.
                const std::size_t Length = std::max<std::uint8_t>(FIn->Byte(), 5);
                Answer = Frame(Reply, Code, FIn->Bytes(Length - 4));
            }
        }
        this->ReportCompatible(true);
        return true;
    }

private:
    TFuzzInput* FIn = nullptr;
    std::vector<TBytes>* FScripted = nullptr;
};

// The Gas ECU as the others see it: there, or not.
class TGasEcuStandIn : public TBaseModule {
public:
    TGasEcuStandIn(TManager& Manager, TGlobalUIState& UI) : TBaseModule(Manager, nullptr) {
        FDevState = std::make_unique<TBaseDevState>(Manager.InternalDevState());
        FUIState = std::make_unique<TModuleUIState<TBaseDevState>>(UI);
        FUIState->SetDevState(FDevState.get());
    }
    void AddRecorderVariables(TVariableRecList&) override {}
    void IsVariableRecordable(TVariable&, bool&) override {}
    std::string GetModuleName() const override { return "Kestro"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void InitCommunication() override {}
    void PrepareFileSections(TSectionNames&) override {}
    void ReadInitParameters() override {}
    void TimerThreadWorkStep() override {}
    void WriteAllParameters(TDataTransferOptions) override {}

private:
    std::unique_ptr<TBaseDevState> FDevState;
    std::unique_ptr<TModuleUIState<TBaseDevState>> FUIState;
};

struct TSession;

// What the application logic reports of the carriers: the letters the input chose, and the
// adapter's actions sent to the adapter module as the device set sends them.
class TFuzzCarriers : public IObdCarriers {
public:
    explicit TFuzzCarriers(TSession& S) : FSession(S) {}
    std::string GasEcu, Adapter;
    bool Standalone = false;
    std::string GasEcuRelease() const override { return GasEcu; }
    std::string AdapterRelease() const override { return Adapter; }
    bool AdapterStandalone() const override { return Standalone; }
    bool AdapterDoAction(std::uint8_t Action) override;
    void RecorderRefresh() override {}

private:
    TSession& FSession;
};

// The manager, the global user-interface state and the modules, built once.
struct TSession {
    TManager Manager;
    TGlobalUIState UI;
    TFuzzProtocol<TAdapterProtocol> AdapterProtocol{&Manager.ComPort(), 0xC4, 0xD4};
    TFuzzProtocol<TAdapterProtocol> ObdCrc{&Manager.ComPort(), 0xC4, 0xD4};
    TFuzzProtocol<TKestroProtocol> ObdSum{&Manager.ComPort(), 0xC3, 0xD3};
    TFuzzProtocol<TKestroProtocol> VexaSum{&Manager.ComPort(), 0xC3, 0xD3};
    std::unique_ptr<TGasEcuStandIn> GasEcu;
    std::unique_ptr<TModuleAdapter> Adapter;
    std::unique_ptr<TModuleOBD> Obd;
    std::unique_ptr<TModuleVexa> Vexa;
    TFuzzCarriers Carriers{*this};
    std::vector<TBytes> Scripted;
    std::vector<std::unique_ptr<fuzz::TListSnapshot>> AsBuilt;
    // Every variable of the two modules, both sides, with its size as built and the bound of
    // its value where its kind leaves one to check.
    struct TBuilt {
        TVariable* Variable;
        int Size;
        bool Double;
        std::int32_t MaxBits;  // a bit set's largest value; 0: no bit set
    };
    std::vector<TBuilt> Variables;

    TSession() {
        Manager.SetUIState(&UI);
        GasEcu = std::make_unique<TGasEcuStandIn>(Manager, UI);
        Adapter = std::make_unique<TModuleAdapter>(Manager, UI, &AdapterProtocol);
        Obd = std::make_unique<TModuleOBD>(Manager, UI, &ObdCrc);
        Adapter->SetParent(GasEcu.get());
        Obd->SetParent(Adapter.get());
        Obd->SetCarriers(&Carriers);
        Obd->SetOnOBDConnectInvokeLater([] {});
        Vexa = std::make_unique<TModuleVexa>(Manager, UI, &VexaSum);
        Vexa->SetParent(GasEcu.get());
        Vexa->SetGasEcuRelease([this] { return Carriers.GasEcu; });
        Manager.MergeVariables();
        for (TVariableList* L : Lists()) {
            AsBuilt.push_back(std::make_unique<fuzz::TListSnapshot>(*L));
            for (int I = 0; I < L->VariableCount(); ++I) {
                TVariable* V = L->Variables(I);
                const bool Bits = dynamic_cast<TBoolVariable*>(V) != nullptr;
                Variables.push_back({V, V->DataLength(), dynamic_cast<TDoubleVariable*>(V) != nullptr,
                                     Bits ? (V->DataLength() == 1 ? 0xFF : 0xFFFF) : 0});
            }
        }
    }
    ~TSession() {
        Vexa.reset();
        Obd.reset();
        Adapter.reset();
        GasEcu.reset();
    }

    std::vector<TVariableList*> Lists() const {
        return {Adapter->UIState().DevState(), &Adapter->UIState(), &Obd->DevState(), &Obd->UIState(),
                &Vexa->DevState(),             &Vexa->UIState()};
    }
};

bool TFuzzCarriers::AdapterDoAction(std::uint8_t Action) {
    TModuleAdapter& A = *FSession.Adapter;
    return A.ModuleCompatible() && A.DoAction(static_cast<TDoActionAdapter>(Action));
}

// The OBD sections, now and then with the adapter's.
TSectionNames SectionsFrom(TFuzzInput& In) {
    static const TSectionName Names[] = {snOBDAllows,       snOBDReadings, snOBDSettings, snOBDErrors,
                                         snOBDExtdReadings, snOBDDebug,    snAdapterTest, snAdapterInfo};
    const std::uint8_t Bits = In.Byte();
    TSectionNames S;
    for (int N = 0; N < 8; ++N)
        if (Bits >> N & 1) S.Include(Names[N]);
    return S;
}

// The Vexa sections, any of them.
TSectionNames VexaSectionsFrom(TFuzzInput& In) {
    static const TSectionName Names[] = {snVexaReadings,      snVexaSettings,    snVexaLam1Emulation,
                                         snVexaLam2Emulation, snVexaLam1EmuRect, snVexaLam2EmuRect};
    const std::uint8_t Bits = In.Byte();
    TSectionNames S;
    for (int N = 0; N < 6; ++N)
        if (Bits >> N & 1) S.Include(Names[N]);
    return S;
}

// Each variable as the window and the command line show it.
void ShowAll(const TSession& S) {
    TAtomicSectionGuard Guard;
    for (const auto& B : S.Variables) {
        (void)B.Variable->Formatted();
        B.Variable->GetColor(0);
    }
}

void ShowObd(const TModuleOBD& O) {
    O.ConnectionStatus();
    O.Connected();
    O.Disconnected();
    O.Detecting();
    O.Connecting();
    const TObdStatusPanel P = O.StatusPanel();
    (void)P;
    O.GetDevStateValue_Config1EE();
}

void ShowAdapter(TModuleAdapter& A) {
    std::string X, Y;
    A.CheckProductNameValid(X);
    A.CheckApplicationTypeValid(X);
    A.IncompatibleFirmwareSoftware(X, Y);
    A.ServiceModeActive();
    A.Identity();
    A.SupportedModules();
    A.Release();
    A.ProductText();
    for (auto T : {fitUnknown, fitApplication, fitBootloader}) A.GetFullInfo(T);
    for (auto O : {foFull, foMainRelease, foMainVersion, foMain, foMainVerRelease}) A.GetAppFirmwareVersion(O);
    for (auto O : {bfoFull, bfoVersion, bfoMain}) A.GetBootFirmwareVersion(O);
    for (int Case = 0; Case < 4; ++Case) AdapterProductTexts(A, Case == 0, Case == 1, Case == 2);
}

struct TOperation {
    const char* Name;
    std::function<bool(TSession&, TFuzzInput&)> Run;
    bool Writes = false;  // may write the settings block
};

#define OP(Name, Body) {Name, [](TSession & S, TFuzzInput & In) { (void)In; return Body; }}
#define WRITE(Name, Body) {Name, [](TSession & S, TFuzzInput & In) { (void)In; return Body; }, true}

// Whatever the errors block and the states hold, the texts name five-character codes only.
bool ShowErrors(TModuleOBD& O) {
    const TObdErrorsSnapshot S = ObdErrorsSnapshot(O.UIState());
    const TObdExplain Explain = [](const std::string& Code) {
        FUZZ_CHECK(Code.size() == 5, "a code of " + std::to_string(Code.size()) + " characters: " + Code);
        return Code;
    };
    ObdTroubleCodesText(S, Explain);
    ObdFreezeFrameText(S, Explain);
    ObdClearErrorsText(S.Clear);
    ObdTroubleCodesReport(S, Explain, {}, true);
    return true;
}

// The corpus names operations by position: add new ones at the end.
const std::vector<TOperation>& Operations() {
    static const std::vector<TOperation> Ops = {
        OP("Adapter.GetTest", S.Adapter->GetTest(In.Bool())),
        OP("Adapter.GetInfo", S.Adapter->GetInfo()),
        OP("Adapter.DoAction", S.Adapter->DoAction(static_cast<TDoActionAdapter>(In.Byte()))),
        OP("Adapter.GoToBootloader", S.Adapter->GoToBootloader()),
        OP("Adapter.InitCommunication", (S.Adapter->InitCommunication(), true)),
        OP("Adapter.ReadInitParameters", (S.Adapter->ReadInitParameters(), true)),
        OP("Adapter.TimerThreadWorkStep", (S.Adapter->TimerThreadWorkStep(), true)),
        OP("OBD.DoAction", S.Obd->DoAction(In.Word() % 262 - 2)),
        OP("OBD.GetReadings", S.Obd->GetReadings()),
        OP("OBD.GetAllErrorsTables", S.Obd->GetAllErrorsTables()),
        OP("OBD.ReadConfig", S.Obd->ReadConfig(SectionsFrom(In))),
        WRITE("OBD.WriteConfig", S.Obd->WriteConfig(SectionsFrom(In))),
        OP("OBD.GetExtdReadings", S.Obd->GetExtdReadings()),
        OP("OBD.GetDebugState", S.Obd->GetDebugState()),
        WRITE("OBD.InitCommunication", (S.Obd->InitCommunication(), true)),
        WRITE("OBD.ReadInitParameters", (S.Obd->ReadInitParameters(), true)),
        OP("OBD.TimerThreadWorkStep", (S.Obd->TimerThreadWorkStep(), true)),
        WRITE("OBD.WriteSections", S.Obd->WriteSections(SectionsFrom(In))),
        WRITE("OBD.WriteAllParameters",
              (S.Obd->WriteAllParameters(
                   TDataTransferOptions({static_cast<TDataTransferOption>(In.Pick(dtoAllOptions + 1))})),
               true)),
        WRITE("OBD.SetFactorySettings", (S.Obd->SetFactorySettings(), true)),
        OP("OBD.Files", ([&S] {
               TSectionNames Sections;
               S.Obd->PrepareFileSections(Sections);
               TVariableRecList L;
               S.Obd->AddRecorderVariables(L);
               return true;
           }())),
        OP("OBD.Texts", (ShowObd(*S.Obd), ShowAll(S), true)),
        OP("Adapter.Texts", (ShowAdapter(*S.Adapter), true)),
        OP("OBD.StartReadErrors", S.Obd->StartReadErrors()),
        OP("OBD.StartClearErrors", S.Obd->StartClearErrors()),
        OP("OBD.ErrorsTexts", ShowErrors(*S.Obd)),
        OP("Vexa.DoAction", S.Vexa->DoAction(In.Word() % 262 - 2)),
        OP("Vexa.GetReadings", S.Vexa->GetReadings()),
        OP("Vexa.ReadConfig", S.Vexa->ReadConfig(VexaSectionsFrom(In))),
        WRITE("Vexa.WriteConfig", S.Vexa->WriteConfig(VexaSectionsFrom(In))),
        OP("Vexa.ReadLamEmuRect", S.Vexa->ReadLamEmuRect(In.Pick(2) + 1)),
        WRITE("Vexa.WriteLamEmuRect", S.Vexa->WriteLamEmuRect(In.Pick(2) + 1)),
        OP("Vexa.InitCommunication", (S.Vexa->InitCommunication(), true)),
        OP("Vexa.TimerThreadWorkStep", (S.Vexa->TimerThreadWorkStep(), true)),
        WRITE("Vexa.WriteSections", S.Vexa->WriteSections(VexaSectionsFrom(In))),
        WRITE("Vexa.WriteAllParameters", (S.Vexa->WriteAllParameters({dtoSettings}), true)),
        OP("Vexa.SetStandardSettings", (S.Vexa->SetStandardSettings(VexaSectionsFrom(In)), true)),
        OP("Vexa.Curves", ([&S] {
               for (int L = 1; L <= 2; ++L) {
                   const auto P = S.Vexa->UIState().Curve(L);
                   for (double X = -1; X <= 6; X += 0.5)
                       FUZZ_CHECK(!std::isnan(VexaLinearOutput(P, X)), "a curve gives no number");
               }
               return true;
           }())),
    };
    return Ops;
}

#undef OP
#undef WRITE

// A user edit of an OBD or Vexa setting or value, as typed; a value the variable refuses is no
// edit.
bool Edit(TVariableList& UI, TFuzzInput& In) {
    TVariable& V = *UI.Variables(In.Word() % UI.VariableCount());
    const bool AsInt = In.Bool();
    const double Value = AsInt ? static_cast<std::int16_t>(In.Word()) : In.Double();
    try {
        TAtomicSectionGuard Guard;
        if (AsInt)
            V.SetIntValue(static_cast<std::int32_t>(Value));
        else
            V.SetDoubleValue(Value);
        V.SetDirty(true);
    } catch (const EVariableError&) {
        return false;
    }
    return true;
}

// Every variable as large as it was built, holding a value its kind can hold.
void CheckVariables(const TSession& S, const char* After) {
    TAtomicSectionGuard Guard;
    for (const auto& B : S.Variables) {
        const TVariable& V = *B.Variable;
        FUZZ_CHECK(V.DataLength() == B.Size, Format("after %s, %s holds %d bytes instead of %d",
                                                    {After, V.Name(), V.DataLength(), B.Size}));
        if (B.Double)
            FUZZ_CHECK(std::isfinite(V.DoubleValue()),
                       Format("after %s, %s holds %s", {After, V.Name(), std::to_string(V.DoubleValue())}));
        if (B.MaxBits)
            FUZZ_CHECK(V.IntValue() >= 0 && V.IntValue() <= B.MaxBits,
                       Format("after %s, %s holds %d", {After, V.Name(), V.IntValue()}));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TSession S;
    TFuzzInput In(Data, Size);
    TModuleAdapter& A = *S.Adapter;
    TModuleOBD& O = *S.Obd;
    for (const auto& Snapshot : S.AsBuilt) Snapshot->Restore();
    S.Manager.ClearSessionErrors();
    S.Manager.SetDeviceCompatible(true);
    S.Scripted.clear();
    S.AdapterProtocol.Start(In, S.Scripted);
    S.ObdCrc.Start(In, S.Scripted);
    S.ObdSum.Start(In, S.Scripted);
    S.VexaSum.Start(In, S.Scripted);

    // The carriers: their letters, the adapter alone or behind the Gas ECU, and where the OBD
    // function runs. Alone, the adapter carries it and no Gas ECU answers.
    const int GasEcuPick = In.Pick(10), AdapterPick = In.Pick(4);
    const std::uint8_t Flags = In.Byte();
    const bool Standalone = Flags & 0x02;
    const bool BehindAdapter = Standalone || (Flags & 0x01);
    S.Carriers.GasEcu = Standalone || GasEcuPick == 9 ? "" : std::string(1, static_cast<char>('A' + GasEcuPick));
    // Behind a Gas ECU that does not answer, no adapter answers either.
    const bool AdapterReached = Standalone || !S.Carriers.GasEcu.empty();
    S.Carriers.Adapter =
        AdapterPick == 0 || !AdapterReached ? "" : std::string(1, static_cast<char>('A' + AdapterPick - 1));
    S.Carriers.Standalone = Standalone;
    S.Manager.SetTimerThreadShortExit(Flags & 0x04);
    TThreadOptions Thread;
    const TTimerThreadOption Options[] = {optAdapterState, optOBDRealVariables, optOBDExtdRealVariables,
                                          optOBDDebugState};
    for (int B = 0; B < 4; ++B)
        if (Flags >> (4 + B) & 1) Thread.Include(Options[B]);
    if (Flags & 0x08) Thread.Include(optVexaRealVariables);
    S.Manager.SetThreadOptions(Thread);

    S.GasEcu->SetInternalModuleCompatible(!S.Carriers.GasEcu.empty());
    A.SetParent(Standalone ? nullptr : S.GasEcu.get());
    A.SetEnabled(true);
    A.SetInternalModuleCompatible(false);
    A.SetPresentInSession(false);
    O.SetParent(BehindAdapter ? static_cast<TBaseModule*>(&A) : S.GasEcu.get());
    O.SetProtocol(BehindAdapter ? static_cast<TDataProtocol*>(&S.ObdCrc) : &S.ObdSum);
    O.SetUsedWith(!BehindAdapter, BehindAdapter);
    O.SetEnabled(true);
    O.SetInternalModuleCompatible(false);
    O.SetMemOBDClearRequired(false);
    O.SetInternalReadErrorsStarted(false);
    O.SetInternalReadErrorsFinished(false);
    O.SetInternalClearErrorsStarted(false);
    O.SetInternalClearErrorsFinished(false);
    O.SetLastErrorCodesAction(obdUI_ACTION_UNKNOWN);

    // An adapter the input names answers its test and identity with that release, carrying the
    // OBD function; the rest of both comes from the input.
    if (!S.Carriers.Adapter.empty()) {
        const auto Letter = static_cast<std::uint8_t>(S.Carriers.Adapter[0]);
        TBytes Test = In.Bytes(NormalLength(1));
        Test[1] = Letter;
        Test[5] |= 0x01;
        TBytes Identity = In.Bytes(NormalLength(2));
        Identity[3] = Letter;
        Identity[48] = AdapterProductCode;
        Identity[50] = AdapterApplicationType;
        S.Scripted = {Test, Identity};
        A.InitCommunication();
        S.Scripted.clear();
        FUZZ_CHECK(A.Release() == S.Carriers.Adapter,
                   "identity of release " + S.Carriers.Adapter + " taken as \"" + A.Release() + "\"");
    }
    // The function is there while its carrier is; what it holds is read by the operations.
    TModuleVexa& V = *S.Vexa;
    V.SetEnabled(!Standalone);
    V.SetInternalModuleCompatible(false);
    V.SetPresentInSession(false);
    S.Manager.SetTesterSkipExecute(true);
    O.InitCommunication();
    if (V.Enabled()) V.InitCommunication();
    S.Manager.SetTesterSkipExecute(false);
    CheckVariables(S, "connecting");

    bool Edited = false;
    for (int N = 0; N < MaxOperations && !In.Empty(); ++N) {
        if (In.Pick(8) == 0) {
            Edited = Edit(In.Bool() ? static_cast<TVariableList&>(S.Vexa->UIState()) : O.UIState(), In) || Edited;
            continue;
        }
        const TOperation& Op = Operations()[In.Byte() % Operations().size()];
        try {
            Op.Run(S, In);
        } catch (const EVariableError& E) {
            FUZZ_CHECK(Op.Writes && Edited, std::string(Op.Name) + " raised: " + E.what());
        } catch (const std::exception& E) {
            FUZZ_CHECK(false, std::string(Op.Name) + " raised: " + E.what());
        }
        FUZZ_CHECK(S.Manager.SessionCommandErrorsCount() <= static_cast<int>(TManager::MaxSessionErrors),
                   "the session error log outgrew its limit");
        CheckVariables(S, Op.Name);
    }
    return 0;
}
