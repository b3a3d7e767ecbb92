// Variables shown through a fuzzed display format: a variable of any class, made from the input
// or taken from the Gas ECU state with its text forms, formats its value as Format does, holds
// the value its raw bytes say, and a value written to it either lands in the raw bytes in a form
// that reads back, or is refused without changing anything.

#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "core/common/format.h"
#include "core/gasecu/config_handlers.h"
#include "core/gasecu/kestro_state.h"
#include "core/gasecu/readings_handlers.h"
#include "core/model/conversions.h"
#include "core/model/dev_state.h"
#include "core/model/variable_desc.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;
using fuzz::Hex;

std::string Name(const TVariable& V) { return std::string(V.ClassName()) + " " + V.Name(); }

// The value a variable of this class gives Format, from its own typed value.
std::string ExpectedText(TVariable& V) {
    const std::string& F = V.DisplayFormat();
    const std::string_view Class = V.ClassName();
    if (Class == "TByteVariable") return Format(F, {static_cast<std::uint8_t>(V.IntValue())});
    if (Class == "TWordVariable") return Format(F, {static_cast<std::uint16_t>(V.IntValue())});
    if (Class == "TSmallIntVariable") return Format(F, {static_cast<std::int16_t>(V.IntValue())});
    if (Class == "TIntVariable") return Format(F, {V.IntValue()});
    if (Class == "TStringVariable") return Format(F, {static_cast<TStringVariable&>(V).StringValue()});
    if (auto* B = dynamic_cast<TBoolVariable*>(&V)) {
        if (B->HasMaskedVariables()) return Format(F, {static_cast<std::uint16_t>(B->IntValue())});
        return Format(F, {B->IntValue() != 0 ? 1 : 0});
    }
    return Format(F, {V.DoubleValue()});
}

void CheckFormatted(TVariable& V) {
    if (V.OnValueToString()) return;  // a text form replaces what the format made
    std::string Expected;
    try {
        Expected = ExpectedText(V);
    } catch (const Exception&) {
        return;  // a pattern the value cannot fill: the variable shows what it shows for one
    }
    FUZZ_CHECK(V.Formatted() == Expected,
               Name(V) + " with \"" + V.DisplayFormat() + "\" shows \"" + V.Formatted() + "\", not \"" + Expected + "\"");
}

bool SameDouble(double A, double B) { return A == B || (std::isnan(A) && std::isnan(B)); }

// The value the raw bytes hold, read independently of the class. A masked flag views its source's
// bits, not its own bytes.
void CheckValueOfRaw(TVariable& V, TConversion Conversion, bool Masked) {
    const TBytes& R = V.RawData();
    const std::string_view Class = V.ClassName();
    const std::string What = Name(V) + " raw " + Hex(R);
    std::uint32_t BigEndian = 0, LittleEndian = 0;
    for (std::uint8_t B : R) BigEndian = BigEndian << 8 | B;
    for (std::size_t I = R.size(); I-- > 0;) LittleEndian = LittleEndian << 8 | R[I];
    if (Conversion != cvNone) {
        const double Expected = ConversionRawToValue(Conversion, R);
        if (Class == "TDoubleVariable")
            FUZZ_CHECK(V.DoubleValue() == Expected, What + Format(" holds %g, not %g", {V.DoubleValue(), Expected}));
        return;
    }
    if (Class == "TByteVariable" || Class == "TWordVariable" || Class == "TIntVariable")
        FUZZ_CHECK(V.IntValue() == static_cast<std::int32_t>(BigEndian), What + Format(" holds %d", {V.IntValue()}));
    else if (Class == "TSmallIntVariable")
        FUZZ_CHECK(V.IntValue() == static_cast<std::int16_t>(BigEndian), What + Format(" holds %d", {V.IntValue()}));
    else if (Class == "TSingleVariable")
        FUZZ_CHECK(SameDouble(V.DoubleValue(), std::bit_cast<float>(LittleEndian)),
                   What + Format(" holds %g", {V.DoubleValue()}));
    else if (dynamic_cast<TBoolVariable*>(&V) && !Masked)
        FUZZ_CHECK(V.IntValue() == static_cast<std::int32_t>(LittleEndian), What + Format(" holds %d", {V.IntValue()}));
}

// Conversion steps: a written value lands within one step of what its raw bytes read back as.
double Step(TConversion C) {
    switch (C) {
        case cvTicks: case cvTicksDis: case cvTicksRnd: case cvTicksRndDis: return 1 / 187.0;
        case cvMillisToSec: return 0.001;
        case cvB100: case cvB100Dis: case cvW100: case cvW100Dis: return 0.01;
        case cvW2: case cvW2Dis: return 0.5;
        case cvBx100: return 100;
        case cvMult: return 100 / 1024.0 + 1;  // shown rounded to whole percent
        default: return 1;
    }
}

// The raw bytes of a converted value read back to the same value, and encode to themselves
// (the whole-percent multiplier alone is lossy by design: only its value comes back).
void CheckConversionRoundTrip(TConversion C, const TBytes& Raw, const std::string& What) {
    const double Value = ConversionRawToValue(C, Raw);
    TBytes Again(Raw.size(), 0);
    ConversionValueToRaw(C, Value, Again, "fuzz");
    if (C == cvMult)
        FUZZ_CHECK(ConversionRawToValue(C, Again) == Value, What + Format(": %g does not come back", {Value}));
    else
        FUZZ_CHECK(Again == Raw, What + Format(": %g encodes as ", {Value}) + Hex(Again));
}

void WriteValue(TVariable& V, TConversion Conversion, bool Masked, fuzz::TFuzzInput& In) {
    const TBytes RawBefore = V.RawData();
    const double ValueBefore = V.DoubleValue();
    const std::string What = Name(V) + " raw " + Hex(RawBefore);
    if (auto* S = dynamic_cast<TStringVariable*>(&V)) {
        const std::string Text = In.Text(80);
        S->SetStringValue(Text);
        const std::string Stored = S->StringValue();
        // Cut short only at a character boundary, and only when the text is longer than the bytes.
        if (Text.find('\0') == std::string::npos && !Stored.empty())
            FUZZ_CHECK(Text.compare(0, Stored.size(), Stored) == 0 &&
                           (Stored.size() == Text.size() || static_cast<int>(Text.size()) > V.DataLength()),
                       What + " took \"" + Text + "\" as \"" + Stored + "\"");
        return;
    }
    const bool AsInt = In.Bool();
    const double Value = AsInt ? static_cast<std::int32_t>(In.Dword()) : In.Double();
    try {
        if (AsInt)
            V.SetIntValue(static_cast<std::int32_t>(Value));
        else
            V.SetDoubleValue(Value);
    } catch (const EVariableError&) {
        FUZZ_CHECK(V.RawData() == RawBefore && SameDouble(V.DoubleValue(), ValueBefore),
                   What + Format(": refusing %g changed the variable", {Value}));
        return;
    }
    CheckFormatted(V);
    if (Conversion != cvNone && Conversion != cvMult && V.DoubleValue() == Value && Value != ValueBefore) {
        const double Back = ConversionRawToValue(Conversion, V.RawData());
        FUZZ_CHECK(std::fabs(Back - Value) <= Step(Conversion) * (1 + 1e-9),
                   What + Format(": %g stored as ", {Value}) + Hex(V.RawData()) + Format(" = %g", {Back}));
        CheckConversionRoundTrip(Conversion, V.RawData(), What);
    } else if (Conversion == cvNone && !V.OnRawToValue()) {
        // Without hooks the raw bytes are the value itself.
        CheckValueOfRaw(V, cvNone, Masked);
    }
}

// A variable of a kind, width and conversion from the input.
struct TMade {
    std::unique_ptr<TVariableList> List = std::make_unique<TVariableList>();
    TVariable* Variable = nullptr;
    TConversion Conversion = cvNone;
    bool Masked = false;
};

TMade MakeVariable(fuzz::TFuzzInput& In) {
    TMade M;
    TVariableDesc D{.Name = "Fuzzed", .Kind = static_cast<TVariableKind>(In.Pick(vkString + 1))};
    D.Param = In.Bool();
    switch (D.Kind) {
        case vkDouble: {
            // A double decodes only through a conversion, of its own width.
            D.Conversion = static_cast<TConversion>(1 + In.Pick(cvMult));
            D.Length = ConversionWidth(D.Conversion);
            D.DefaultDouble = 0;
            break;
        }
        case vkBool: D.Length = 1 + In.Pick(2); break;
        case vkString: D.Length = 1 + In.Pick(64); break;
        case vkMaskedBoolByte: {
            D.Param = false;
            D.Source = "Source";
            D.Mask = In.Byte();
            CreateVariable(*M.List, {.Name = "Source", .Kind = vkBool, .Length = 1 + In.Pick(2)});
            break;
        }
        default: break;
    }
    M.Conversion = D.Conversion;
    M.Masked = D.Kind == vkMaskedBoolByte;
    M.Variable = &CreateVariable(*M.List, D);
    return M;
}

// The Gas ECU's device side with its text forms, made once; each input puts back what it changed.
struct TKestroSide {
    TGlobalDevState Global;
    TDevStateKestro Dev{Global};
    TKestroSide() {
        InstallReadingsTextForms(Dev);
        InstallConfigTextForms(Dev, [] { return true; });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TFuzzInput In(Data, Size);
    if (In.Bool()) {
        static TKestroSide Side;
        TVariable& V = *Side.Dev.Variables(In.Word() % Side.Dev.VariableCount());
        const TBytes Raw = V.RawData();
        const std::string Pattern = V.DisplayFormat();
        V.SetRawData(In.Bytes(static_cast<std::size_t>(V.DataLength())), true);
        CheckFormatted(V);
        V.SetDisplayFormat(In.Text());
        CheckFormatted(V);
        V.Formatted();
        V.SetRawData(Raw, true);
        V.SetDisplayFormat(Pattern);
        return 0;
    }
    TMade M = MakeVariable(In);
    TVariable& V = *M.Variable;
    V.SetRawData(In.Bytes(static_cast<std::size_t>(V.DataLength())), true);
    CheckValueOfRaw(V, M.Conversion, M.Masked);
    if (M.Conversion != cvNone) CheckConversionRoundTrip(M.Conversion, V.RawData(), Name(V));
    CheckFormatted(V);
    V.SetDisplayFormat(In.Text());
    CheckFormatted(V);
    WriteValue(V, M.Conversion, M.Masked, In);
    return 0;
}
