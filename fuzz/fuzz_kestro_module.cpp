// The Gas ECU module's reply decoders, through its public operations only. A protocol that
// touches no port hands the module, for each request, a reply frame made from the input: silence,
// a refusal (error frame) or a valid frame of any length whose data the input gives. Each input
// connects first with a valid identity (release letter A..I from the input), then runs a string
// of operations with their arguments from the input.
//
// Whatever the replies say, no operation may fault or raise; the one refusal allowed is an
// EVariableError from a write when this input has made a user edit the block cannot carry.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/format.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/link/crc16.h"
#include "fuzz_state.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;
using fuzz::Hex;
using fuzz::TFuzzInput;

constexpr std::uint8_t RequestPreamble = 0xC3, ReplyPreamble = 0xD3, ErrorMarker = 0xEE, ErrorLength = 6;
constexpr int MaxOperations = 48;

// A reply frame around Data: preamble, length, the command echoed, data, checksum.
TBytes Frame(std::uint8_t Command, const TBytes& Data) {
    TBytes F(Data.size() + 3);
    F[0] = ReplyPreamble;
    F[1] = static_cast<std::uint8_t>(Data.size() + 4);
    F[2] = Command;
    std::copy(Data.begin(), Data.end(), F.begin() + 3);
    F.push_back(Checksum8(F.data(), F.size()));
    return F;
}

// The line as the frame layer leaves it after validation: the module sees a valid reply, a
// refusal, or nothing.
class TFuzzProtocol : public TKestroProtocol {
public:
    explicit TFuzzProtocol(TComMultiPort* Port) : TKestroProtocol(Port, RequestPreamble, ReplyPreamble, ErrorMarker, ErrorLength) {}

    void Start(TFuzzInput& In) {
        FIn = &In;
        FScripted.clear();
        FExchanges = 0;
    }
    // Data of the next replies, before the input's.
    void Script(TBytes Data) { FScripted.push_back(std::move(Data)); }
    int Exchanges() const { return FExchanges; }

    bool SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                        int& WrittenNum) override {
        FUZZ_CHECK(DataLength >= 4 && static_cast<std::size_t>(DataLength) == Command.size() &&
                       Command[0] == RequestPreamble && Command[1] == DataLength,
                   "the module sent a malformed request: " + Hex(Command));
        ++FExchanges;
        WrittenNum = DataLength;
        IsErrorFrame = false;
        const std::uint8_t Code = Command[2];
        if (!FScripted.empty()) {
            Answer = Frame(Code, FScripted.front());
            FScripted.erase(FScripted.begin());
            ReportCompatible(true);
            return true;
        }
        // Silence once the input is spent, so a loop of requests ends.
        const std::uint8_t Mode = FIn->Empty() ? 0 : FIn->Byte();
        if (Mode % 16 == 0) {
            Answer.assign(5, 0);
            ReportCompatible(false);
            return false;
        }
        if (Mode % 16 == 1) {
            Answer = Frame(ErrorMarker, FIn->Bytes(ErrorLength - 4));
            IsErrorFrame = true;
        } else {
            // Any length a length byte can give, the command echoed as the frame layer demands.
            const std::size_t Length = std::max<std::uint8_t>(FIn->Byte(), 5);
            Answer = Frame(Code, FIn->Bytes(Length - 4));
        }
        ReportCompatible(true);
        return true;
    }

private:
    TFuzzInput* FIn = nullptr;
    std::vector<TBytes> FScripted;
    int FExchanges = 0;
};

// The manager, the global user-interface state and the module, built once.
struct TSession {
    TManager Manager;
    TGlobalUIState UI;
    TFuzzProtocol Protocol{&Manager.ComPort()};
    std::unique_ptr<TModuleKestro> Module;
    std::unique_ptr<fuzz::TListSnapshot> DevAsBuilt, UIAsBuilt;

    TSession() {
        Manager.SetUIState(&UI);
        Module = std::make_unique<TModuleKestro>(Manager, UI, &Protocol);
        Manager.MergeVariables();
        DevAsBuilt = std::make_unique<fuzz::TListSnapshot>(Module->DevState());
        UIAsBuilt = std::make_unique<fuzz::TListSnapshot>(Module->UIState());
    }
    ~TSession() { Module.reset(); }
};

TSectionNames SectionsFrom(TFuzzInput& In) {
    const std::uint64_t Bits = In.Qword();
    TSectionNames S;
    for (int N = snAppTest; N <= snAppOBDAdaptTableB2; ++N)
        if (Bits >> (N - snAppTest) & 1) S.Include(static_cast<TSectionName>(N));
    return S;
}

// Out of range now and then: the guards are part of what is tested.
int BlockFrom(TFuzzInput& In) { return In.Pick(8) - 1; }
int BankFrom(TFuzzInput& In) { return In.Pick(4); }

struct TOperation {
    const char* Name;
    std::function<bool(TModuleKestro&, TFuzzInput&)> Run;
    bool Writes = false;
};

using M = TModuleKestro;
#define OP(Name, Body) {Name, [](M & K, TFuzzInput & In) { (void)In; return Body; }}
#define WRITE(Name, Body) {Name, [](M & K, TFuzzInput & In) { (void)In; return Body; }, true}

// The corpus names operations by position: add new ones at the end.
const std::vector<TOperation>& Operations() {
    static const std::vector<TOperation> Ops = {
        OP("GetTest", K.GetTest(In.Bool())),
        OP("GetInfo", K.GetInfo()),
        OP("GoToBootloader", K.GoToBootloader()),
        OP("GetSessionVariables", K.GetSessionVariables()),
        OP("GetReadings", K.GetReadings()),
        OP("GetATDreadings", K.GetATDreadings()),
        OP("GetChangesList", K.GetChangesList()),
        OP("ReadConfiguration", K.ReadConfiguration(SectionsFrom(In))),
        OP("ReadCalibrationParams", K.ReadCalibrationParams(SectionsFrom(In))),
        OP("ReadDiagnosticParams", K.ReadDiagnosticParams(SectionsFrom(In))),
        OP("ReadActualEepromErrors", K.ReadActualEepromErrors()),
        OP("GetFreezeFrames", K.GetFreezeFrames()),
        OP("GetGasInjEffTestReadings", K.GetGasInjEffTestReadings()),
        OP("ReadModel", K.ReadModel()),
        OP("ReadMapPetrolBlock", K.ReadMapPetrolBlock(BlockFrom(In))),
        OP("GetMapGasBlock", K.GetMapGasBlock(BlockFrom(In))),
        OP("ReadRpmMapPetrolBlock", K.ReadRpmMapPetrolBlock(BlockFrom(In))),
        OP("GetRpmMapGasBlock", K.GetRpmMapGasBlock(BlockFrom(In))),
        OP("ReadCorrectionBlock", K.ReadCorrectionBlock(BlockFrom(In))),
        OP("ReadMapCorrsRanges", K.ReadMapCorrsRanges()),
        {"ReadMapCorrsValuesBlock", [](M& K, TFuzzInput& In) {
             const int Bank = BankFrom(In);  // before the block: arguments have no order
             return K.ReadMapCorrsValuesBlock(Bank, BlockFrom(In));
         }},
        OP("ReadAdaptCorrsB1", K.ReadAdaptCorrsB1()),
        OP("ReadOBDAdaptTable", K.ReadOBDAdaptTable(BankFrom(In))),
        OP("ReadMapPetrol", K.ReadMapPetrol()),
        OP("GetMapGas", K.GetMapGas()),
        OP("GetRotateMapPetrol", K.GetRotateMapPetrol()),
        OP("GetRotateMapGas", K.GetRotateMapGas()),
        OP("ReadCorrections", K.ReadCorrections()),
        OP("ReadMapCorrsValues", K.ReadMapCorrsValues(BankFrom(In))),
        OP("ReadRpmMapPetrol", K.ReadRpmMapPetrol()),
        OP("GetRpmMapGas", K.GetRpmMapGas()),
        OP("ReadParametersAfterAutoSetup", K.ReadParametersAfterAutoSetup()),
        OP("ReadParametersAfterAutoVerify", K.ReadParametersAfterAutoVerify()),
        OP("ReadSections", K.ReadSections(SectionsFrom(In))),
        OP("InitCommunication", (K.InitCommunication(), true)),
        OP("ReadInitParameters", (K.ReadInitParameters(), true)),
        OP("TimerThreadWorkStep", (K.TimerThreadWorkStep(), true)),
        OP("ChangeBaudRate", K.ChangeBaudRate(In.Byte())),
        OP("DoAction", K.DoAction(In.Pick(60) - 2)),
        WRITE("WriteConfiguration", K.WriteConfiguration(SectionsFrom(In))),
        WRITE("WriteCalibrationParams", K.WriteCalibrationParams(SectionsFrom(In))),
        WRITE("WriteDiagnosticParams", K.WriteDiagnosticParams(SectionsFrom(In))),
        WRITE("WriteModel", K.WriteModel()),
        WRITE("WriteMapPetrolBlock", K.WriteMapPetrolBlock(BlockFrom(In))),
        WRITE("TestWriteMapGasBlock", K.TestWriteMapGasBlock(BlockFrom(In))),
        WRITE("WriteRpmMapPetrolBlock", K.WriteRpmMapPetrolBlock(BlockFrom(In))),
        WRITE("TestWriteRpmMapGasBlock", K.TestWriteRpmMapGasBlock(BlockFrom(In))),
        WRITE("WriteCorrectionBlock", K.WriteCorrectionBlock(BlockFrom(In))),
        WRITE("WriteMapCorrsRanges", K.WriteMapCorrsRanges()),
        {"WriteMapCorrsValuesBlock", [](M& K, TFuzzInput& In) {
             const int Bank = BankFrom(In);
             return K.WriteMapCorrsValuesBlock(Bank, BlockFrom(In));
         }, true},
        WRITE("WriteAdaptCorrsB1", K.WriteAdaptCorrsB1()),
        WRITE("WriteOBDAdaptTable", K.WriteOBDAdaptTable(BankFrom(In))),
        WRITE("WriteMapPetrol", K.WriteMapPetrol()),
        WRITE("TestWriteMapGas", K.TestWriteMapGas()),
        WRITE("WriteCorrections", K.WriteCorrections()),
        WRITE("WriteMapCorrsValues", K.WriteMapCorrsValues(BankFrom(In))),
        WRITE("WriteRpmMapPetrol", K.WriteRpmMapPetrol()),
        WRITE("TestWriteRpmMapGas", K.TestWriteRpmMapGas()),
        WRITE("WriteSections", K.WriteSections(SectionsFrom(In))),
        WRITE("WriteAllParameters", (K.WriteAllParameters(TDataTransferOptions(
                                         {static_cast<TDataTransferOption>(In.Pick(dtoAllOptions + 1))})),
                                     true)),
        WRITE("SetFactorySettings", (K.SetFactorySettings(), true)),
        OP("SetStandardSettings", (K.SetStandardSettings(SectionsFrom(In)), true)),
        OP("PrepareFileSections", ([&K] { TSectionNames S; K.PrepareFileSections(S); return true; }())),
        OP("AddRecorderVariables", ([&K] { TVariableRecList L; K.AddRecorderVariables(L); return true; }())),
        // What the screens show of the identity, decoded from whatever came.
        OP("Texts", ([&K] {
               std::string A, B;
               K.CheckProductNameValid(A);
               K.CheckApplicationTypeValid(A);
               K.IncompatibleFirmwareSoftware(A, B);
               K.GetFullVersionString();
               for (bool Separators : {false, true}) K.GetFullSN(Separators);
               for (auto T : {fitUnknown, fitApplication, fitBootloader}) K.GetFullInfo(T);
               for (int Bank = 1; Bank <= 2; ++Bank) K.GetBankInjectorsString(Bank);
               for (auto O : {foFull, foMainRelease, foMainVersion, foMain, foMainVerRelease}) K.GetAppFirmwareVersion(O);
               for (auto O : {bfoFull, bfoVersion, bfoMain}) K.GetBootFirmwareVersion(O);
               return true;
           }())),
    };
    return Ops;
}

#undef OP
#undef WRITE

// A user edit of any setting or local value, as typed; a value the variable refuses is no edit.
bool Edit(TModuleKestro& K, TFuzzInput& In) {
    TUIStateKestro& UI = K.UIState();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TSession S;
    TFuzzInput In(Data, Size);
    TModuleKestro& K = *S.Module;
    S.DevAsBuilt->Restore();
    S.UIAsBuilt->Restore();
    S.Manager.ClearSessionErrors();
    S.Protocol.Start(In);

    // The settings the requests carry, and the work loop's options.
    K.SetDeviceLockCode(In.Word());
    K.SetGasInjsTestSelectedCylindersMask(In.Byte());
    K.SetRpmFromCamshaft(In.Word());
    const std::uint32_t Options = In.Dword();
    TThreadOptions Thread;
    for (int O = optRealVariables; O <= optVexaRealVariables; ++O)
        if (Options >> O & 1) Thread.Include(static_cast<TTimerThreadOption>(O));
    S.Manager.SetThreadOptions(Thread);
    S.Manager.SetTimerThreadShortExit(In.Bool());

    // Connecting: a test block and an identity that name the release, then the session block (from
    // the input: it may be silence, which ends the connection).
    const char Release = static_cast<char>('A' + In.Pick(9));
    TBytes Test = In.Bytes(TestBlockSizeB);
    Test[TestBlockReleaseOffset] = static_cast<std::uint8_t>(Release);
    TBytes Identity = In.Bytes(70);
    Identity[3] = static_cast<std::uint8_t>(Release);
    S.Protocol.Script(Test);
    S.Protocol.Script(Identity);
    S.Manager.SetTesterSkipExecute(true);
    K.InitCommunication();
    S.Manager.SetTesterSkipExecute(false);
    FUZZ_CHECK(K.Release() == std::string(1, Release), "identity of release " + std::string(1, Release) +
                                                            " taken as \"" + K.Release() + "\"");

    bool Edited = false;
    for (int N = 0; N < MaxOperations && !In.Empty(); ++N) {
        if (In.Pick(8) == 0) {
            Edited = Edit(K, In) || Edited;
            continue;
        }
        const TOperation& Op = Operations()[In.Byte() % Operations().size()];
        try {
            Op.Run(K, In);
        } catch (const EVariableError& E) {
            FUZZ_CHECK(Op.Writes && Edited, std::string(Op.Name) + " raised: " + E.what());
        } catch (const std::exception& E) {
            FUZZ_CHECK(false, std::string(Op.Name) + " raised: " + E.what());
        }
        FUZZ_CHECK(S.Manager.SessionCommandErrorsCount() <= static_cast<int>(TManager::MaxSessionErrors),
                   "the session error log outgrew its limit");
    }
    return 0;
}
