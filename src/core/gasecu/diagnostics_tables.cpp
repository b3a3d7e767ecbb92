/*
 * Describes the Gas ECU's diagnostic variables and moves their values between the wire structures
 * and a TVariableList. Each table is built once on first use and handed out as a span over a
 * function-local static. The name helpers check their index and raise an Exception outside the
 * range, and they produce the names that both the tables and the Load/Store functions use. Load
 * reads every variable, while Store writes only what the release has and only values that differ.
 * The List must hold the tables' variables, since every access goes through RequireVariable.
 */
#include "core/gasecu/diagnostics_tables.h"

#include "core/common/exception.h"
#include "core/common/format.h"
#include "core/gasecu/cylinders.h"

namespace kestro {

namespace {

// This order must match the Values array in StoreEepromErrors, because the two are paired by
// position.
constexpr std::string_view ErrorFields[] = {"RecordingActive", "Action", "OccursCount", "TimeOfLastOccurOverflow",
                                            "TimeOfLastOccur"};

// Present-error bytes 0..3 have no minimum release, while byte 4 needs G. Each error gets five
// entries carrying the release from EepromErrorRelease. Only RecordingActive and Action are Param,
// with defaults matching TEepromError's.
TDescTable BuildErrorsTable() {
    TDescTable T;
    const auto S = snAppErrors;
    for (int B = 0; B < 5; ++B)
        T.Add({.Section = S, .Name = T.Keep(ActualErrorsByteName(B)), .MinimumVersion = B == 4 ? "G" : ""});
    for (int E = 0; E < EepromErrorCount; ++E) {
        const std::string_view Release = EepromErrorRelease(E);
        T.Add({.Section = S, .Name = T.Keep(EepromErrorName(E, "RecordingActive")), .Param = true, .Default = 1,
               .MinimumVersion = Release});
        T.Add({.Section = S, .Name = T.Keep(EepromErrorName(E, "Action")), .Param = true, .Default = eaDoNotSignal,
               .MinimumVersion = Release});
        T.Add({.Section = S, .Name = T.Keep(EepromErrorName(E, "OccursCount")), .MinimumVersion = Release});
        T.Add({.Section = S, .Name = T.Keep(EepromErrorName(E, "TimeOfLastOccurOverflow")), .MinimumVersion = Release});
        T.Add({.Section = S, .Name = T.Keep(EepromErrorName(E, "TimeOfLastOccur")), .Unit = "hour",
               .MinimumVersion = Release});
    }
    return T;
}

// Each frame gets twelve entries. The two-byte values use the conversions DecodeFreezeFrames
// applies: ticks for Tb and Tg, and cvW100 for the rest. The four extension fields need release C.
TDescTable BuildFreezeFrameTable() {
    TDescTable T;
    const auto S = snAppFreezeFrame;
    for (int F = 0; F < FreezeFrameCount; ++F) {
        auto Name = [&](std::string_view Field) { return T.Keep(FreezeFrameName(F, Field)); };
        auto Word = [&](std::string_view Field, std::string_view Unit, TConversion C, std::string_view Release = {},
                        std::string_view Format = {}) {
            T.Add({.Section = S, .Name = Name(Field), .Kind = vkDouble, .Length = 2, .Unit = Unit,
                   .DisplayFormat = Format, .MinimumVersion = Release, .Conversion = C});
        };
        T.Add({.Section = S, .Name = Name("ErrorCode")});
        T.Add({.Section = S, .Name = Name("Rpm"), .Kind = vkWord, .Unit = "r/min"});
        Word("Tb", "ms", cvTicks);
        Word("Tg", "ms", cvTicks);
        Word("Psys", "bar", cvW100);
        Word("Pcol", "bar", cvW100);
        Word("SupplyVolt", "V", cvW100);
        T.Add({.Section = S, .Name = Name("OccursCount")});
        Word("Tred", "C.deg", cvW100, "C", "%.1f");
        Word("Tgas", "C.deg", cvW100, "C", "%.1f");
        T.Add({.Section = S, .Name = Name("LoadTb"), .Unit = "%", .MinimumVersion = "C"});
        T.Add({.Section = S, .Name = Name("LoadTg"), .Unit = "%", .MinimumVersion = "C"});
    }
    return T;
}

// Bytes 0..9 hold the readings MakeGasInjTestCodec adds. The test's single bytes sit at 10..14,
// the results at 4 bytes per cylinder from 15 to 46, and the cycle counts at 2 bytes from 47 to
// 62. That ends exactly at InjTestDataSize = 63.
TDescTable BuildGasInjTestTable() {
    TDescTable T;
    const auto S = snAppGasInjTest;
    T.Add({.Section = S, .Name = "GasInjsTestState", .MinimumVersion = "B", .Offset = 10});
    T.Add({.Section = S, .Name = "GasInjsTestActiveGasInj", .MinimumVersion = "B", .Offset = 11});
    T.Add({.Section = S, .Name = "GasInjsTestASelectedCylindersMask", .Kind = vkBoolByte, .MinimumVersion = "B",
           .Offset = 12});
    T.Add({.Section = S, .Name = "GasInjsTestFinished", .Kind = vkBoolByte, .MinimumVersion = "B", .Offset = 13});
    T.Add({.Section = S, .Name = "GasInjTestProgress", .Unit = "%", .MinimumVersion = "B", .Offset = 14});
    for (int C = 0; C < KestroMaxCylinders; ++C)
        T.Add({.Section = S, .Name = T.Keep(GasInjsTestResultName(C)), .Kind = vkInt, .MinimumVersion = "B",
               .Offset = 15 + 4 * C});
    for (int C = 0; C < KestroMaxCylinders; ++C)
        T.Add({.Section = S, .Name = T.Keep(GasInjsTestCyclesName(C)), .Kind = vkWord, .MinimumVersion = "B",
               .Offset = 47 + 2 * C});
    return T;
}

// Cylinder N gets bit N-1 of the selected-cylinders byte, so cylinder 3 reads mask 0x04.
TDescTable BuildDiagnosticsFlagsTable() {
    TDescTable T;
    for (int N = 1; N <= KestroMaxCylinders; ++N)
        T.Add({.Section = snAppGasInjTest, .Name = T.Keep(GasInjsTestSelCylMaskName(N)), .Kind = vkMaskedBoolByte,
               .Source = "GasInjsTestASelectedCylindersMask", .Mask = static_cast<std::uint8_t>(1u << (N - 1)),
               .MinimumVersion = "B", .Local = true});
    return T;
}

// For example, Index 8 with Count 8 raises "Cylinder 8 is out of range 0..7".
void CheckIndex(int Index, int Count, const char* What) {
    if (Index < 0 || Index >= Count) throw Exception(Format("%s %d is out of range 0..%d", {What, Index, Count - 1}));
}

std::uint8_t Byte(const TVariableList& L, const std::string& Name) {
    // Keeps only the low eight bits of the integer value.
    return static_cast<std::uint8_t>(L.RequireVariable(Name).IntValue());
}

// Comparing first means a setter runs only when the value actually differs.
void SetIfChanged(TVariable& V, std::int32_t Value) {
    if (V.IntValue() != Value) V.SetIntValue(Value);
}

void SetIfChanged(TVariable& V, double Value) {
    // The comparison is exact, so any difference in a decoded double is stored.
    if (V.DoubleValue() != Value) V.SetDoubleValue(Value);
}

}  // namespace

// The name carries Index as given. For example, Index 2 with "Action" gives
// "EepromError_2_Action".
std::string EepromErrorName(int Index, std::string_view Field) {
    CheckIndex(Index, EepromErrorCount, "Error");
    return Format("EepromError_%d_%s", {Index, Field});
}

std::string ActualErrorsByteName(int Byte) {
    CheckIndex(Byte, 5, "Present-error byte");
    return Format("ActualErrorsByte_%d_", {Byte});
}

std::string FreezeFrameName(int Frame, std::string_view Field) {
    CheckIndex(Frame, FreezeFrameCount, "Freeze frame");
    return Format("FreezeFrame_%d_%s", {Frame, Field});
}

std::string GasInjsTestCyclesName(int Cylinder) {
    CheckIndex(Cylinder, KestroMaxCylinders, "Cylinder");
    return Format("GasInjsTestCyclesCountTable%d_", {Cylinder});
}

std::string GasInjsTestResultName(int Cylinder) {
    CheckIndex(Cylinder, KestroMaxCylinders, "Cylinder");
    return Format("GasInjsTestResultTable%d_", {Cylinder});
}

// Cylinder is one-based (1..8) here, unlike the two helpers above, so it is checked as Cylinder -
// 1.
std::string GasInjsTestSelCylMaskName(int Cylinder) {
    CheckIndex(Cylinder - 1, KestroMaxCylinders, "Cylinder index");
    return Format("GasInjsTestSelCylMask%d", {Cylinder});
}

std::span<const TVariableDesc> ErrorsTable() {
    // The table is built on the first call. Every later span points into the same static table, so
    // spans stay valid for the rest of the program.
    static const TDescTable Table = BuildErrorsTable();
    return Table;
}

std::span<const TVariableDesc> FreezeFrameTable() {
    static const TDescTable Table = BuildFreezeFrameTable();
    return Table;
}

std::span<const TVariableDesc> GasInjTestTable() {
    static const TDescTable Table = BuildGasInjTestTable();
    return Table;
}

std::vector<std::span<const TVariableDesc>> DiagnosticsDeviceTables() {
    // The device tables must be created on both sides in this order.
    return {ErrorsTable(), FreezeFrameTable(), GasInjTestTable()};
}

std::vector<std::span<const TVariableDesc>> DiagnosticsUITables() {
    static const TDescTable Flags = BuildDiagnosticsFlagsTable();
    return {Flags};
}

// Reads all five present bytes and all 36 errors whatever the release. Byte B is or-ed into mask
// bits 8B..8B+7.
TEepromErrors LoadEepromErrors(const TVariableList& L) {
    TEepromErrors R;
    for (int B = 0; B < 5; ++B) R.PresentMask |= std::uint64_t{Byte(L, ActualErrorsByteName(B))} << (8 * B);
    for (int E = 0; E < EepromErrorCount; ++E) {
        auto& X = R.Errors[static_cast<std::size_t>(E)];
        X.RecordingActive = Byte(L, EepromErrorName(E, "RecordingActive"));
        X.Action = Byte(L, EepromErrorName(E, "Action"));
        X.OccursCount = Byte(L, EepromErrorName(E, "OccursCount"));
        X.TimeOfLastOccurOverflow = Byte(L, EepromErrorName(E, "TimeOfLastOccurOverflow"));
        X.TimeOfLastOccur = Byte(L, EepromErrorName(E, "TimeOfLastOccur"));
    }
    return R;
}

// For example, a release that knows E but not G stores four present bytes and errors 0..31, and
// leaves the rest untouched.
void StoreEepromErrors(TVariableList& L, const TEepromErrors& Errors, std::string_view Release) {
    for (int B = 0; B < PresentErrorBytes(Release); ++B)
        SetIfChanged(L.RequireVariable(ActualErrorsByteName(B)),
                     static_cast<std::int32_t>((Errors.PresentMask >> (8 * B)) & 0xFF));
    for (int E = 0; E < EepromErrorsKnown(Release); ++E) {
        const auto& X = Errors.Errors[static_cast<std::size_t>(E)];
        const std::uint8_t Values[] = {X.RecordingActive, X.Action, X.OccursCount, X.TimeOfLastOccurOverflow,
                                       X.TimeOfLastOccur};
        for (std::size_t F = 0; F < std::size(ErrorFields); ++F)
            SetIfChanged(L.RequireVariable(EepromErrorName(E, ErrorFields[F])), std::int32_t{Values[F]});
    }
}

// Reads the release-C fields too, whatever the release.
TFreezeFrames LoadFreezeFrames(const TVariableList& L) {
    TFreezeFrames R;
    for (int F = 0; F < FreezeFrameCount; ++F) {
        auto& X = R[static_cast<std::size_t>(F)];
        auto D = [&](std::string_view Field) { return L.RequireVariable(FreezeFrameName(F, Field)).DoubleValue(); };
        X.ErrorCode = Byte(L, FreezeFrameName(F, "ErrorCode"));
        X.Rpm = static_cast<std::uint16_t>(L.RequireVariable(FreezeFrameName(F, "Rpm")).IntValue());
        X.Tb = D("Tb");
        X.Tg = D("Tg");
        X.Psys = D("Psys");
        X.Pcol = D("Pcol");
        X.SupplyVolt = D("SupplyVolt");
        X.OccursCount = Byte(L, FreezeFrameName(F, "OccursCount"));
        X.Tred = D("Tred");
        X.Tgas = D("Tgas");
        X.LoadTb = Byte(L, FreezeFrameName(F, "LoadTb"));
        X.LoadTg = Byte(L, FreezeFrameName(F, "LoadTg"));
    }
    return R;
}

void StoreFreezeFrames(TVariableList& L, const TFreezeFrames& Frames, std::string_view Release) {
    const bool C = ReleaseKnows(Release, "C");
    for (int F = 0; F < FreezeFrameCount; ++F) {
        const auto& X = Frames[static_cast<std::size_t>(F)];
        auto V = [&](std::string_view Field) -> TVariable& { return L.RequireVariable(FreezeFrameName(F, Field)); };
        SetIfChanged(V("ErrorCode"), std::int32_t{X.ErrorCode});
        SetIfChanged(V("Rpm"), std::int32_t{X.Rpm});
        SetIfChanged(V("Tb"), X.Tb);
        SetIfChanged(V("Tg"), X.Tg);
        SetIfChanged(V("Psys"), X.Psys);
        SetIfChanged(V("Pcol"), X.Pcol);
        SetIfChanged(V("SupplyVolt"), X.SupplyVolt);
        SetIfChanged(V("OccursCount"), std::int32_t{X.OccursCount});
        // Without release C, the four extension variables keep their current values.
        if (!C) continue;
        SetIfChanged(V("Tred"), X.Tred);
        SetIfChanged(V("Tgas"), X.Tgas);
        SetIfChanged(V("LoadTb"), std::int32_t{X.LoadTb});
        SetIfChanged(V("LoadTg"), std::int32_t{X.LoadTg});
    }
}

// One conversion is shared by the RecordingActive and Action variables of all 36 errors. It writes
// a single raw byte and raises EVariableError outside 0..15.
void InstallErrorSettingLimits(TVariableList& List) {
    static const int Key = 0;
    const TRawValueConversion Limit(&Key, 1, [](TVariable& V, std::span<std::uint8_t> Raw) {
        const std::int32_t Value = V.IntValue();
        if (Value < 0 || Value > 0x0F) throw EVariableError(Format("Value (%d) out of 0..15 range", {Value}));
        Raw[0] = static_cast<std::uint8_t>(Value);
    });
    for (int E = 0; E < EepromErrorCount; ++E)
        for (const char* Field : {"RecordingActive", "Action"}) List.RequireVariable(EepromErrorName(E, Field)).SetOnValueToRaw(Limit);
}

int StandardEepromErrorAction(int Index) {
    CheckIndex(Index, EepromErrorCount, "Error");
    // For example, errors 0..7 switch to petrol, 24 switches with automatic return, and 10 gives
    // -1.
    if (Index <= 7 || Index == 22 || Index == 23 || Index == 28) return eaSwitchToPetrol;
    if (Index == 24 || Index == 25) return eaSwitchToPetrolAutoReturn;
    return -1;
}

// The readings occupy offsets 0..8, ahead of the test values GasInjTestTable places from offset
// 10.
TBlockCodec MakeGasInjTestCodec(const TVariableList& List) {
    TBlockCodec C;
    C.Add(List.RequireVariable("RealSystemWorkType"), 0);
    C.Add(List.RequireVariable("RealSystemState"), 1);
    C.Add(List.RequireVariable("RealRPM"), 2);
    C.Add(List.RequireVariable("RealPcol"), 4);
    C.Add(List.RequireVariable("RealPsys"), 6);
    C.Add(List.RequireVariable("RealTred"), 8);
    C.AddTable(List, GasInjTestTable());
    return C;
}

}  // namespace kestro
