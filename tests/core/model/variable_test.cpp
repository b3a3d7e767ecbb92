/*
 * Checks TVariable and its typed subclasses one behaviour at a time: splitting names into section
 * and name, the raw bytes each class writes for a value and reads back, range checks and
 * half-to-even rounding, change and text events, parameter defaults, display formatting,
 * conversion hooks, flags masked from a bit-set source, fixed-length UTF-8 texts and translation.
 * Most variables are created without an owning list and wrapped in Own. Table-driven tests take a
 * TMake factory so every case starts from a fresh variable. InstallRoundedTicks gives a double
 * variable both conversion hooks, and its lossy round trip shows where decoding leaves the raw
 * bytes untouched.
 */
#include "core/model/variable.h"

#include "core/common/format.h"
#include "core/model/variable_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kestro {
namespace {

using test::Own;
using test::TBoolWordVariable;
using test::TChangeLog;

using TMake = std::function<std::unique_ptr<TVariable>()>;

// Captures the extra Create arguments by value, so each call of the factory builds a fresh T named
// "V" with no owner.
template <class T, class... A>
TMake Make(A... Args) {
    return [=] { return std::unique_ptr<TVariable>(T::Create(nullptr, "V", Args...)); };
}

TMake BoolWord() {
    return [] { return std::unique_ptr<TVariable>(new TBoolWordVariable); };
}

// Produces the float's bit pattern low byte first, the order TSingleVariable is expected to store;
// for example, 1.5f has bits 0x3FC00000 and becomes {0x00, 0x00, 0xC0, 0x3F}.
TBytes SingleBytes(float Value) {
    const auto Bits = std::bit_cast<std::uint32_t>(Value);
    return {static_cast<std::uint8_t>(Bits), static_cast<std::uint8_t>(Bits >> 8),
            static_cast<std::uint8_t>(Bits >> 16), static_cast<std::uint8_t>(Bits >> 24)};
}

// A word of 1/187 ms ticks shown in ms with two decimals: the reading does not survive the way
// back (raw 100 reads 0.53 ms, which writes 99).
void InstallRoundedTicks(TVariable& V) {
    V.SetOnRawToValue([](TVariable& Var, std::span<std::uint8_t> Raw) {
        // Reads the word high byte first, converts ticks to ms and rounds half to even at the
        // hundredths: raw 100 gives 53.47 hundredths, which rounds to 0.53.
        Var.SetDoubleValue(RoundHalfEven((Raw[0] << 8 | Raw[1]) / 187.0 * 100) / 100);
    });
    V.SetOnValueToRaw([](TVariable& Var, std::span<std::uint8_t> Raw) {
        // The cast truncates, so 0.53 * 187 = 99.11 becomes 99 ticks, stored high byte first.
        const auto Ticks = static_cast<int>(Var.DoubleValue() * 187);
        Raw[0] = static_cast<std::uint8_t>(Ticks >> 8);
        Raw[1] = static_cast<std::uint8_t>(Ticks);
    });
}

// ---------------------------------------------------------------------------------------------
// Construction

TEST(VariableConstruction, NameSplitsAtTheFirstColon) {
    // Only the first colon splits: "A:B:C" keeps "B:C" as the name, and a leading colon gives an
    // empty section.
    const struct {
        const char* Given;
        const char* Section;
        const char* Name;
    } Cases[] = {{"AppBasic:ConfigGasInjectors", "AppBasic", "ConfigGasInjectors"},
                 {"ConfigGasInjectors", "", "ConfigGasInjectors"},
                 {"A:B:C", "A", "B:C"},
                 {":Name", "", "Name"}};
    for (const auto& C : Cases) {
        auto V = Own(TByteVariable::Create(nullptr, C.Given));
        EXPECT_EQ(V->Section(), C.Section) << C.Given;
        EXPECT_EQ(V->Name(), C.Name) << C.Given;
    }
}

TEST(VariableConstruction, StartsAsZeroReadingWithDescriptionFromName) {
    // A reading starts read-only, not persistable and not local, with all raw bytes zero, minimum
    // version "A" and its name as its description.
    auto V = Own(TWordVariable::Create(nullptr, "AppReadings:Rpm", "r/min"));
    EXPECT_EQ(V->VarDesc(), "Rpm");
    EXPECT_EQ(V->DblUnit(), "r/min");
    EXPECT_EQ(V->MinimumVersion(), "A");
    EXPECT_TRUE(V->ReadOnly());
    EXPECT_FALSE(V->Persistable());
    EXPECT_FALSE(V->LocalVariable());
    EXPECT_EQ(V->RawData(), TBytes({0, 0}));
    EXPECT_EQ(V->Formatted(), "0");
    EXPECT_TRUE(Own(TWordVariable::CreateLocal(nullptr, "L"))->LocalVariable());
}

TEST(VariableConstruction, RejectsUnusableLengths) {
    const struct {
        std::function<void()> Create;
        const char* Message;
    } Cases[] = {
        {[] { Own(TDoubleVariable::Create(nullptr, "D", "", 0)); }, "DataLength too low: 0"},
        {[] { Own(TStringVariable::Create(nullptr, "S", "", 70000)); }, "DataLength too high: 70000"},
        {[] { TBoolWordVariable Bits(3); }, "Unsupported DataLength (3)"},
    };
    // A case that does not throw is reported and the loop goes on to the remaining cases.
    for (const auto& C : Cases) {
        try {
            C.Create();
            ADD_FAILURE() << "no error for " << C.Message;
        } catch (const EVariableError& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
}

TEST(VariableConstruction, ParamsHoldTheirDefaultInValueAndRawBytes) {
    auto Byte = Own(TByteVariable::CreateParam(nullptr, "B", 200));
    // An integer default makes an int parameter that is persistable and holds the default both as
    // value and as raw bytes.
    EXPECT_EQ(Byte->VariableType(), vtypeIntParam);
    EXPECT_TRUE(Byte->Persistable());
    EXPECT_EQ(Byte->RawData(), TBytes({200}));
    EXPECT_EQ(Byte->Formatted(), "200");

    // A fractional default turns the type into a double parameter; the byte stores 2.5 rounded
    // half to even as 2.
    auto Rounded = Own(TByteVariable::CreateParam(nullptr, "R", 2.5));
    EXPECT_EQ(Rounded->VariableType(), vtypeDoubleParam);
    EXPECT_EQ(Rounded->IntValue(), 2);

    auto Single = Own(TSingleVariable::CreateParam(nullptr, "F", 1.5));
    EXPECT_EQ(Single->RawData(), SingleBytes(1.5f));

    // Without hooks a double parameter keeps its default as a value only.
    auto Double = Own(TDoubleVariable::CreateParam(nullptr, "D", 1.5, "", 2));
    EXPECT_EQ(Double->DoubleValue(), 1.5);
    EXPECT_EQ(Double->RawData(), TBytes({0, 0}));
    EXPECT_EQ(Double->Formatted(), "1.50");

    // The text default is stored zero-padded to the four bytes, and the variable counts as a
    // string parameter.
    auto Text = Own(TStringVariable::CreateParam(nullptr, "S", "700", "", 4));
    EXPECT_EQ(Text->VariableType(), vtypeStringParam);
    EXPECT_EQ(Text->RawData(), TBytes({'7', '0', '0', 0}));
}

TEST(VariableConstruction, DefaultOutOfRangeLeavesNothingInTheOwner) {
    TVariableList List;
    // 300 does not fit a byte, so creation raises before the variable joins the list.
    EXPECT_THROW(TByteVariable::CreateParam(&List, "B", 300), EVariableError);
    EXPECT_EQ(List.VariableCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Raw encodings

struct TEncodingCase {
    const char* Name;
    TMake Create;
    double Value;
    TBytes Raw;
};

// Integers are stored high byte first and signed types in two's complement, so -2 fills with 0xFF
// and ends in 0xFE. The bool word is low byte first, and singles use their float bits. Both tests
// below read the table, once in each direction.
const TEncodingCase EncodingCases[] = {
    {"byte", Make<TByteVariable>(), 0xAB, {0xAB}},
    {"word", Make<TWordVariable>(), 0x1234, {0x12, 0x34}},
    {"smallint negative", Make<TSmallIntVariable>(), -2, {0xFF, 0xFE}},
    {"smallint", Make<TSmallIntVariable>(), 0x1234, {0x12, 0x34}},
    {"int", Make<TIntVariable>(), 0x12345678, {0x12, 0x34, 0x56, 0x78}},
    {"int negative", Make<TIntVariable>(), -2, {0xFF, 0xFF, 0xFF, 0xFE}},
    {"bool byte", Make<TBoolByteVariable>(), 0xA5, {0xA5}},
    {"bool word, little-endian", BoolWord(), 0x1234, {0x34, 0x12}},
    {"single", Make<TSingleVariable>(), 1.5, SingleBytes(1.5f)},
    {"single negative", Make<TSingleVariable>(), -2, SingleBytes(-2.0f)},
};

TEST(VariableEncoding, ValueToRaw) {
    for (const auto& C : EncodingCases) {
        SCOPED_TRACE(C.Name);
        auto V = C.Create();
        V->SetDoubleValue(C.Value);
        EXPECT_EQ(V->RawData(), C.Raw);
    }
}

TEST(VariableEncoding, RawToValue) {
    for (const auto& C : EncodingCases) {
        SCOPED_TRACE(C.Name);
        auto V = C.Create();
        V->SetRawData(C.Raw, false);
        EXPECT_EQ(V->DoubleValue(), C.Value);
        // Bool variables display 1 for any nonzero value, and every bool case here is nonzero, so
        // their expected text is built from 1.0.
        EXPECT_EQ(V->Formatted(), Format(V->DisplayFormat(), {dynamic_cast<TBoolVariable*>(V.get()) ? 1.0 : C.Value}));
    }
}

TEST(VariableEncoding, DecodingThroughAHookLeavesTheRawBytesAlone) {
    auto V = Own(TDoubleVariable::Create(nullptr, "Time", "ms", 2));
    InstallRoundedTicks(*V);
    TChangeLog Log;
    Log.Watch(*V);
    // The hook sets the value from the bytes and the event reports vcRawData. The bytes stay {0,
    // 100}, even though writing 0.53 back would store 99.
    V->SetRawData({0, 100}, true);
    EXPECT_EQ(V->RawData(), TBytes({0, 100}));
    EXPECT_DOUBLE_EQ(V->DoubleValue(), 0.53);
    EXPECT_EQ(V->Formatted(), "0.53");
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcRawData}));
}

TEST(VariableEncoding, SetRawDataRejectsAnotherLength) {
    auto V = Own(TWordVariable::Create(nullptr, "W"));
    V->SetIntValue(7);
    try {
        // The word is two bytes, so three bytes raise and the earlier bytes {0, 7} stay in place.
        V->SetRawData({1, 2, 3}, true);
        FAIL();
    } catch (const EVariableError& E) {
        EXPECT_STREQ(E.what(), "Internal data size (2) and passed data size (3) do not match");
    }
    EXPECT_EQ(V->RawData(), TBytes({0, 7}));
}

TEST(VariableEncoding, RawFillAndTest) {
    auto V = Own(TWordVariable::Create(nullptr, "W"));
    EXPECT_TRUE(V->RawDataContainsOnly(0));
    V->RawDataFillWith(0xFF);
    EXPECT_TRUE(V->RawDataContainsOnly(0xFF));
    EXPECT_EQ(V->IntValue(), 0xFFFF);
}

// ---------------------------------------------------------------------------------------------
// Ranges and rounding

struct TRangeCase {
    const char* Name;
    TMake Create;
    std::function<void(TVariable&)> Write;
    const char* Message;
};

std::function<void(TVariable&)> WriteInt(std::int32_t Value) {
    return [Value](TVariable& V) { V.SetIntValue(Value); };
}
std::function<void(TVariable&)> WriteDouble(double Value) {
    return [Value](TVariable& V) { V.SetDoubleValue(Value); };
}

// A two-byte double with both tick hooks, so writes are accepted and checked against the Double
// range.
TMake HookedDouble() {
    return [] {
        auto V = std::unique_ptr<TVariable>(TDoubleVariable::Create(nullptr, "V", "", 2));
        InstallRoundedTicks(*V);
        return V;
    };
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Doubles are rounded before the range check, so 255.5 rounds half to even to 256 and fails for a
// byte. NaN and infinities also fail and appear in capitals in the message.
const TRangeCase RangeCases[] = {
    {"byte 256", Make<TByteVariable>(), WriteInt(256), "Value (256) out of Byte range"},
    {"byte -1", Make<TByteVariable>(), WriteInt(-1), "Value (-1) out of Byte range"},
    {"byte 255.5 rounds to 256", Make<TByteVariable>(), WriteDouble(255.5), "Value (256) out of Byte range"},
    {"byte NaN", Make<TByteVariable>(), WriteDouble(NaN), "Value (NAN) out of Byte range"},
    {"word 65536", Make<TWordVariable>(), WriteInt(65536), "Value (65536) out of Word range"},
    {"smallint 32768", Make<TSmallIntVariable>(), WriteInt(32768), "Value (32768) out of Word range"},
    {"smallint -32769", Make<TSmallIntVariable>(), WriteInt(-32769), "Value (-32769) out of Word range"},
    {"int 3e9", Make<TIntVariable>(), WriteDouble(3e9), "Value (3000000000) out of Integer range"},
    {"int infinity", Make<TIntVariable>(), WriteDouble(-Inf), "Value (-INF) out of Integer range"},
    {"bool byte 256", Make<TBoolByteVariable>(), WriteInt(256), "Value (256) out of Byte range"},
    {"bool word 65536", BoolWord(), WriteInt(65536), "Value (65536) out of Word range"},
    {"single 1e39", Make<TSingleVariable>(), WriteDouble(1e39), "Value (1E+39) out of Single range"},
    {"single NaN", Make<TSingleVariable>(), WriteDouble(NaN), "Value (NAN) out of Single range"},
    {"double infinity", HookedDouble(), WriteDouble(Inf), "Value (INF) out of Double range"},
};

TEST(VariableRange, OutOfRangeRaisesAndChangesNothing) {
    for (const auto& C : RangeCases) {
        SCOPED_TRACE(C.Name);
        auto V = C.Create();
        // Sets a known starting state of 7 so the failed write below can be shown to have changed
        // nothing.
        V->SetIntValue(7);
        const TBytes Raw = V->RawData();
        const std::string Text = V->Formatted();
        TChangeLog Log;
        Log.Watch(*V);
        try {
            C.Write(*V);
            ADD_FAILURE() << "no error";
        } catch (const EVariableError& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
        EXPECT_EQ(V->DoubleValue(), 7);
        EXPECT_EQ(V->RawData(), Raw);
        EXPECT_EQ(V->Formatted(), Text);
        // A rejected write sends no change event.
        EXPECT_TRUE(Log.Changes.empty());
    }
}

TEST(VariableRange, FloatsRoundHalfToEven) {
    const struct {
        double Value;
        std::int32_t Rounded;
    } Cases[] = {{2.5, 2}, {3.5, 4}, {0.5, 0}, {1.5, 2}, {2.51, 3}};
    auto Byte = Own(TByteVariable::Create(nullptr, "B"));
    auto Double = Own(TDoubleVariable::Create(nullptr, "D", "", 2));
    InstallRoundedTicks(*Double);
    for (const auto& C : Cases) {
        Byte->SetDoubleValue(C.Value);
        EXPECT_EQ(Byte->IntValue(), C.Rounded) << C.Value;
        Double->SetDoubleValue(C.Value);
        EXPECT_EQ(Double->IntValue(), C.Rounded) << C.Value;
    }
    Double->SetDoubleValue(-2.5);
    EXPECT_EQ(Double->IntValue(), -2);
}

TEST(VariableRange, DoubleBeyondIntegerRangeReadsAsItsEnd) {
    auto Double = Own(TDoubleVariable::CreateLocal(nullptr, "D", "", 8));
    Double->SetDoubleValue(3e9);
    // IntValue clamps at the ends of the int32 range instead of wrapping.
    EXPECT_EQ(Double->IntValue(), std::numeric_limits<std::int32_t>::max());
    Double->SetDoubleValue(-3e9);
    EXPECT_EQ(Double->IntValue(), std::numeric_limits<std::int32_t>::min());
}

// ---------------------------------------------------------------------------------------------
// Double without conversion hooks

TEST(DoubleVariable, WritableWithoutHooksRaisesAndKeepsItsValue) {
    auto V = Own(TDoubleVariable::CreateParam(nullptr, "X", 1.5, "", 2));
    try {
        // A writable double without OnValueToRaw cannot produce bytes, so the write raises, naming
        // the variable, and the value stays 1.5.
        V->SetDoubleValue(2);
        FAIL();
    } catch (const EVariableError& E) {
        EXPECT_STREQ(E.what(),
                     "Uncertain how to convert Double to array of bytes, please set OnValueToRaw event "
                     "handler for variable: X");
    }
    EXPECT_EQ(V->DoubleValue(), 1.5);
    try {
        // The reverse also needs a hook: raw bytes are refused and the stored bytes stay zero.
        V->SetRawData({1, 2}, true);
        FAIL();
    } catch (const EVariableError& E) {
        EXPECT_STREQ(E.what(),
                     "Uncertain how to convert array of bytes to Double, please set OnRawToValue event "
                     "handler for variable: X");
    }
    EXPECT_EQ(V->RawData(), TBytes({0, 0}));
}

TEST(DoubleVariable, ReadOnlyWithoutHooksTakesValues) {
    auto V = Own(TDoubleVariable::Create(nullptr, "X", "", 2));
    TChangeLog Log;
    Log.Watch(*V);
    // A read-only double without hooks takes the value directly and reports it as vcValue.
    V->SetDoubleValue(2.25);
    EXPECT_EQ(V->Formatted(), "2.25");
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcValue}));
}

// ---------------------------------------------------------------------------------------------
// Change events

TEST(VariableEvents, SameRawTwiceNotifiesOnceUnlessRefreshForced) {
    for (const TMake& Create : {Make<TByteVariable>(), Make<TSingleVariable>(), HookedDouble()}) {
        auto V = Create();
        SCOPED_TRACE(V->ClassName());
        TChangeLog Log;
        Log.Watch(*V);
        TBytes Raw(V->DataLength(), 0);
        Raw[0] = 1;
        V->SetRawData(Raw, true);
        // The same bytes written twice notify only once.
        V->SetRawData(Raw, true);
        EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcRawData}));
        // vcCopyRefresh notifies even when the bytes are unchanged, and the event reports
        // vcCopyData.
        V->SetRawData(Raw, true, vcCopyRefresh);
        V->SetRawData(Raw, true, vcCopyRefresh);
        EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcRawData, vcCopyData, vcCopyData}));
        Raw[0] = 2;
        // The second argument turns notification off, so even changed bytes add no event.
        V->SetRawData(Raw, false);
        EXPECT_EQ(Log.Changes.size(), 3u);
    }
}

TEST(VariableEvents, ValueWritesNotifyOnlyOnChange) {
    auto V = Own(TWordVariable::Create(nullptr, "W"));
    TChangeLog Log;
    Log.Watch(*V);
    int After = 0;
    V->SetOnAfterChange([&](TVariable&) {
        // Each OnAfterChange call checks that OnChange has already logged the same write.
        EXPECT_EQ(Log.Changes.size(), static_cast<std::size_t>(After + 1)) << "OnAfterChange comes after OnChange";
        ++After;
    });
    V->SetIntValue(5);
    V->SetIntValue(5);
    // 5.4 rounds to 5, which equals the current value, so the second and third writes send
    // nothing.
    V->SetDoubleValue(5.4);
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcValue}));
    EXPECT_EQ(After, 1);
    V->SetDirty(true);
    // Clear zeroes the value, drops the dirty flag and reports vcInternal; Refresh reports
    // vcInternal without any change.
    V->Clear(true);
    EXPECT_FALSE(V->Dirty());
    EXPECT_EQ(V->IntValue(), 0);
    V->Refresh(true);
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcValue, vcInternal, vcInternal}));
}

TEST(VariableEvents, TextSettersNotifyTheirKindOnChangeOnly) {
    auto V = Own(TByteVariable::Create(nullptr, "B", "bar"));
    std::vector<TVariableStringChange> Seen;
    V->SetOnStringChange([&](TVariable&, TVariableStringChange C) { Seen.push_back(C); });
    // The description starts as the name "B", so setting it again sends nothing.
    V->SetVarDesc("B");  // unchanged
    V->SetVarDesc("Pressure");
    V->SetVarHint("Hint");
    V->SetVarExtra("Extra");
    V->SetDblUnit("psi");
    V->SetDblDesc("D");
    V->SetDblHint("H");
    V->SetDblExtra("E");
    V->SetVarUnit("kPa");
    // Description, hint and extra report their own kinds; the unit and Dbl setters that notify all
    // report vstrDblStr.
    EXPECT_EQ(Seen, std::vector<TVariableStringChange>(
                        {vstrDesc, vstrHint, vstrExtra, vstrDblStr, vstrDblStr, vstrDblStr, vstrDblStr}));
}

// ---------------------------------------------------------------------------------------------
// Defaults

TEST(VariableDefaults, ResetDefaultRestoresParamsAndClearsDirty) {
    auto Byte = Own(TByteVariable::CreateParam(nullptr, "B", 200));
    auto Single = Own(TSingleVariable::CreateParam(nullptr, "F", 1.5));
    for (TVariable* V : {static_cast<TVariable*>(Byte.get()), static_cast<TVariable*>(Single.get())}) {
        const double Default = V->DoubleValue();
        V->SetIntValue(9);
        V->SetDirty(true);
        TChangeLog Log;
        Log.Watch(*V);
        V->ResetDefault(true);
        EXPECT_EQ(V->DoubleValue(), Default);
        EXPECT_FALSE(V->Dirty());
        // A reset reports the value change first and then the internal reset that clears the dirty
        // flag.
        EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcValue, vcInternal}));
    }
}

TEST(VariableDefaults, ReadingHasNoDefault) {
    auto V = Own(TByteVariable::Create(nullptr, "Rpm"));
    try {
        V->ResetDefault(true);
        FAIL();
    } catch (const EVariableError& E) {
        // A plain reading has no default, so resetting it raises.
        EXPECT_STREQ(E.what(), "Variable \"Rpm\" has no default data, use CreateParam constructor first");
    }
}

TEST(VariableDefaults, TextParamKeepsItsTextAndNotifies) {
    auto V = Own(TStringVariable::CreateParam(nullptr, "S", "700", "", 4));
    V->SetStringValue("800");
    TChangeLog Log;
    Log.Watch(*V);
    V->ResetDefault(true);
    // Resetting this text parameter leaves "800" in place but still sends vcInternal.
    EXPECT_EQ(V->StringValue(), "800");
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcInternal}));
}

// ---------------------------------------------------------------------------------------------
// Formatting

TEST(VariableFormatting, DisplayFormats) {
    const struct {
        TMake Create;
        double Value;
        const char* Pattern;
        const char* Expected;
    } Cases[] = {
        {Make<TByteVariable>(), 10, "%d", "10"},
        {Make<TByteVariable>(), 10, "%.2x", "0A"},
        {Make<TIntVariable>(), 42, "%.5d", "00042"},
        {HookedDouble(), 3.14159, "%f", "3.14"},
        {HookedDouble(), 0.25, "%.1f", "0.2"},
        {HookedDouble(), 2.5, "%.0f", "2"},
        {HookedDouble(), 3.5, "%.0f", "4"},
        {HookedDouble(), 2.5, "%d", "2"},
        {Make<TSingleVariable>(), 0.25, "%.01f", "0.2"},
        {Make<TBoolByteVariable>(), 3, "%d", "1"},
    };
    for (const auto& C : Cases) {
        auto V = C.Create();
        V->SetDoubleValue(C.Value);
        V->SetDisplayFormat(C.Pattern);
        EXPECT_EQ(V->Formatted(), C.Expected) << C.Pattern;
    }
    auto Text = Own(TStringVariable::Create(nullptr, "S", "", 8));
    Text->SetStringValue("abc");
    Text->SetDisplayFormat("[%s]");
    EXPECT_EQ(Text->Formatted(), "[abc]");
}

TEST(VariableFormatting, HookRefinesThePatternText) {
    auto V = Own(TByteVariable::Create(nullptr, "B"));
    V->SetIntValue(5);
    int Calls = 0;
    // A named hook (owner and id) runs once when it is installed, adding " h" to the pattern's
    // "05".
    V->SetCustomFormatting("%.2x", {&Calls, 1, [&Calls](TVariable&, std::string& Text) {
                                        ++Calls;
                                        Text += " h";
                                    }});
    EXPECT_EQ(V->Formatted(), "05 h");
    EXPECT_EQ(Calls, 1);
    // The same pattern with the same owner and id counts as unchanged: the new callable is not
    // taken and nothing is reformatted.
    V->SetCustomFormatting("%.2x", {&Calls, 1, [](TVariable&, std::string&) {}});
    EXPECT_EQ(Calls, 1) << "nothing changed, nothing reformatted";
    // Removing the hook leaves only the pattern's text.
    V->SetOnValueToString(nullptr);
    EXPECT_EQ(V->Formatted(), "05");
}

// A pattern with more placeholders than the value fills (a text hook's own form) shows no value
// until a hook makes the text, and never fails the write that brought the value.
TEST(VariableFormatting, PatternTheValueCannotFillShowsNoValue) {
    auto V = Own(TIntVariable::Create(nullptr, "Seconds"));
    V->SetDisplayFormat("%d:%.2d:%.2d:%.2d");
    // The four bytes, high byte first, make 97445 seconds, which is 1 day, 3 h, 4 min and 5 s.
    EXPECT_NO_THROW(V->SetRawData({0x00, 0x01, 0x7C, 0xA5}, true));  // 97445 s
    EXPECT_EQ(V->Formatted(), InvalidValueText);
    V->SetOnValueToString([](TVariable& Var, std::string& Text) {
        const int S = Var.IntValue();
        // Splits the seconds into days, hours, minutes and seconds so all four placeholders are
        // filled.
        Text = Format(Var.DisplayFormat(), {S / 86400, S / 3600 % 24, S / 60 % 60, S % 60});
    });
    EXPECT_EQ(V->Formatted(), "1:03:04:05");
    V->SetOnValueToString(
        [](TVariable& Var, std::string& Text) { Text = Format(Var.DisplayFormat(), {Var.IntValue()}); });
    EXPECT_EQ(V->Formatted(), InvalidValueText) << "a hook that leaves placeholders empty";
}

TEST(VariableFormatting, ColorComesFromTheHook) {
    auto V = Own(TByteVariable::Create(nullptr, "B"));
    // Without a hook, the default colour passed in comes back unchanged.
    EXPECT_EQ(V->GetColor(0x123456), 0x123456u);
    V->SetOnValueToColor([](TVariable& Var, TColor& Color) { Color = Var.IntValue() ? 0x0000FF : Color; });
    V->SetIntValue(1);
    EXPECT_EQ(V->GetColor(0x123456), 0x0000FFu);
}

// ---------------------------------------------------------------------------------------------
// Conversion hooks

TEST(VariableHooks, InstallingRunsTheHookOnceAndTheSameHookAgainIsIgnored) {
    auto V = Own(TWordVariable::Create(nullptr, "W"));
    V->SetRawData({0, 10}, false);
    int Decodes = 0;
    const int Owner = 0;
    const TRawValueConversion Named(&Owner, 1, [&Decodes](TVariable& Var, std::span<std::uint8_t> Raw) {
        ++Decodes;
        // Installing runs the hook against the current bytes {0, 10}, giving 10 * 2 = 20 at once.
        Var.SetIntValue(Raw[1] * 2);
    });
    V->SetOnRawToValue(Named);
    EXPECT_EQ(Decodes, 1);
    EXPECT_EQ(V->IntValue(), 20);
    EXPECT_EQ(V->Formatted(), "20");
    // Same owner and id, so the hook is neither installed again nor run.
    V->SetOnRawToValue(Named);
    EXPECT_EQ(Decodes, 1);
    // An unnamed hook always installs.
    V->SetOnRawToValue([&Decodes](TVariable&, std::span<std::uint8_t>) { ++Decodes; });
    V->SetOnRawToValue([&Decodes](TVariable&, std::span<std::uint8_t>) { ++Decodes; });
    EXPECT_EQ(Decodes, 3);
}

TEST(VariableHooks, ValueToRawMakesTheBytesFollowTheValue) {
    auto V = Own(TWordVariable::CreateParam(nullptr, "W", 3));
    V->SetOnValueToRaw([](TVariable& Var, std::span<std::uint8_t> Raw) {
        Raw[0] = static_cast<std::uint8_t>(Var.IntValue());
        Raw[1] = 0xEE;
    });
    // Installing on the parameter runs the hook at once, so the default 3 is already in the bytes.
    EXPECT_EQ(V->RawData(), TBytes({3, 0xEE}));
    V->SetIntValue(4);
    EXPECT_EQ(V->RawData(), TBytes({4, 0xEE}));
}

TEST(VariableHooks, FailingValueToRawKeepsTheOldValue) {
    auto V = Own(TWordVariable::Create(nullptr, "W"));
    V->SetOnValueToRaw([](TVariable& Var, std::span<std::uint8_t>) {
        if (Var.IntValue() > 100) throw EVariableError("too big");
    });
    // The hook's exception reaches the caller, and the value stays at 0.
    EXPECT_THROW(V->SetIntValue(101), EVariableError);
    EXPECT_EQ(V->IntValue(), 0);
}

// ---------------------------------------------------------------------------------------------
// Bit sets and masked flags

class MaskedFlags : public ::testing::Test {
protected:
    void SetUp() override {
        Source = TBoolByteVariable::Create(&List, "AppPanel:PanelBits");
        Mask2 = TBoolByteVariable::CreateMasked(&List, "AppPanel:Flag2", "", *Source, 2);
        Mask4 = TBoolByteVariable::CreateMasked(&List, "AppPanel:Flag4", "", *Source, 4);
        // The source is set before the handlers are attached, so setup sends no events.
        Source->SetRawData({1}, false);
        Mask2->SetOnChange([this](TVariable& V, TVariableReasonChange R) {
            Seen.push_back(V.Formatted());
            Reasons.push_back(R);
        });
        Mask4->SetOnChange([this](TVariable&, TVariableReasonChange) { Seen.push_back("mask 4"); });
    }

    TVariableList List;
    TBoolByteVariable* Source = nullptr;
    TBoolByteVariable* Mask2 = nullptr;
    TBoolByteVariable* Mask4 = nullptr;
    std::vector<std::string> Seen;
    std::vector<TVariableReasonChange> Reasons;
};

TEST_F(MaskedFlags, SourceChangeNotifiesOnlyFlagsOfChangedBitsAfterReformatting) {
    // Going from 1 to 3 changes only bit 2, so only Mask2 is notified, and its text already reads
    // "1" inside the handler.
    Source->SetRawData({3}, true);
    EXPECT_EQ(Seen, std::vector<std::string>({"1"}));
    Source->SetIntValue(1);
    EXPECT_EQ(Seen, std::vector<std::string>({"1", "0"}));
    // Flags report vcRawData even when the source was written as an integer.
    EXPECT_EQ(Reasons, std::vector<TVariableReasonChange>({vcRawData, vcRawData}));
}

TEST_F(MaskedFlags, FlagValueIsSourceAndMask) {
    Source->SetIntValue(7);
    // A flag's value is source AND mask, so 7 AND 2 gives 2, while its text shows a bool's 1.
    EXPECT_EQ(Mask2->IntValue(), 2);
    EXPECT_TRUE(Mask4->Enabled());
    EXPECT_EQ(Mask4->Formatted(), "1");
    EXPECT_EQ(Source->Formatted(), "7") << "a bit set shows its whole value";
    EXPECT_TRUE(Source->HasMaskedVariables());
    EXPECT_FALSE(Mask2->HasMaskedVariables());
    EXPECT_EQ(Mask2->DataLength(), 1);
    EXPECT_TRUE(Mask2->ReadOnly());
}

TEST_F(MaskedFlags, WritingAFlagSetsOrClearsItsBitsInTheSource) {
    Mask4->SetEnabled(true);
    // Enabling Mask4 sets bit 4 in the source, so 1 becomes 5; writing 0 clears it again.
    EXPECT_EQ(Source->IntValue(), 5);
    Mask4->SetIntValue(0);
    EXPECT_EQ(Source->IntValue(), 1);
    Mask2->SetDoubleValue(1);
    EXPECT_EQ(Source->IntValue(), 3);
    // Only the flag whose bit changed is notified on each write.
    EXPECT_EQ(Seen, std::vector<std::string>({"mask 4", "mask 4", "1"}));
}

TEST_F(MaskedFlags, FlagBytesNeverReplaceTheMask) {
    Mask2->RawDataFillWith(0xFF);
    Mask2->Clear(true);
    // After the flag's own bytes are filled and cleared, its mask still selects bit 2 alone, so a
    // source of 4 leaves Mask2 off and Mask4 on.
    Source->SetIntValue(4);
    EXPECT_FALSE(Mask2->Enabled());
    EXPECT_TRUE(Mask4->Enabled());
}

TEST(MaskedFlagLifetime, FlagTakesItsSourceLengthAndOutlivesIt) {
    auto Source = std::make_unique<TBoolWordVariable>();
    // The flag takes its length from the source, two bytes for a word.
    auto Flag = Own(TBoolByteVariable::CreateMasked(nullptr, "F", "", *Source, 0x80));
    EXPECT_EQ(Flag->DataLength(), 2);
    Source->SetIntValue(0x1280);
    EXPECT_TRUE(Flag->Enabled());
    Source.reset();
    // Once the source is destroyed, the flag reads as disabled.
    EXPECT_FALSE(Flag->Enabled());
}

TEST(BoolVariable, PlainFlagShowsOneOrZeroAndEnabledWritesOne) {
    auto V = Own(TBoolByteVariable::Create(nullptr, "B"));
    V->SetIntValue(0x40);
    // Any nonzero byte shows as "1"; SetEnabled(true) writes exactly 1.
    EXPECT_EQ(V->Formatted(), "1");
    V->SetEnabled(false);
    EXPECT_EQ(V->IntValue(), 0);
    V->SetEnabled(true);
    EXPECT_EQ(V->RawData(), TBytes({1}));
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(StringVariable, StoresWholeCharactersZeroPadded) {
    const struct {
        const char* Given;
        TBytes Raw;
        const char* Reads;
    } Cases[] = {
        {"abcde", {'a', 'b', 'c', 'd'}, "abcd"},
        {"ab", {'a', 'b', 0, 0}, "ab"},
        {"", {0, 0, 0, 0}, ""},
        // "a" + "ä" + "ö": the second two-byte character does not fit.
        {"a\xC3\xA4\xC3\xB6", {'a', 0xC3, 0xA4, 0}, "a\xC3\xA4"},
        // A four-byte character fits exactly.
        {"\xF0\x9F\x98\x80z", {0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& C : Cases) {
        auto V = Own(TStringVariable::CreateParam(nullptr, "S", "x", "", 4));
        V->SetStringValue(C.Given);
        EXPECT_EQ(V->RawData(), C.Raw) << C.Given;
        EXPECT_EQ(V->StringValue(), C.Reads) << C.Given;
        EXPECT_EQ(V->Formatted(), C.Reads) << C.Given;
    }
}

TEST(StringVariable, ReadsUpToZeroAndRejectsBrokenText) {
    auto V = Own(TStringVariable::Create(nullptr, "S", "", 4));
    V->SetRawData({'a', 0, 'b', 0}, false);
    // Reading stops at the first zero byte.
    EXPECT_EQ(V->StringValue(), "a");
    V->SetRawData({'a', 0xC3, 'b', 0}, false);
    // Broken UTF-8, such as a lead byte without its continuation or an encoded surrogate, reads as
    // empty text.
    EXPECT_EQ(V->StringValue(), "");
    V->SetRawData({0xED, 0xA0, 0x80, 0}, false);  // an encoded surrogate
    EXPECT_EQ(V->StringValue(), "");
}

TEST(StringVariable, NumbersAreTheLengthOfTheText) {
    auto V = Own(TStringVariable::Create(nullptr, "S", "", 8));
    V->SetStringValue("\xC3\xA4xy");
    // The number counts characters, not bytes: "äxy" is three.
    EXPECT_EQ(V->IntValue(), 3);
    EXPECT_EQ(V->DoubleValue(), 3);
    // Writing a number leaves the text unchanged.
    V->SetIntValue(9);
    EXPECT_EQ(V->StringValue(), "\xC3\xA4xy");
}

TEST(StringVariable, WriteNotifiesRawChangeOnce) {
    auto V = Own(TStringVariable::Create(nullptr, "S", "", 4));
    TChangeLog Log;
    Log.Watch(*V);
    // Each write is cut to "abcd", so after the first one the bytes never change and no further
    // event is sent.
    V->SetStringValue("abcdef");
    V->SetStringValue("abcdef");
    V->SetStringValue("abcd");
    EXPECT_EQ(Log.Reasons(), std::vector<TVariableReasonChange>({vcRawData}));
}

// ---------------------------------------------------------------------------------------------
// Translation

class VariableTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        // The translator is global, so TearDown removes it to keep other tests untranslated.
        TVariable::SetTranslator([](const std::string& Text) { return "T:" + Text; });
    }
    void TearDown() override { TVariable::SetTranslator(nullptr); }
};

TEST_F(VariableTranslation, AlwaysTranslatesTheOriginalTexts) {
    auto V = Own(TByteVariable::Create(nullptr, "AppBasic:Speed", "km/h"));
    V->SetVarHint("Hint");
    TVariableTranslation Trans;
    // Captures the original texts, and Translate always works from this captured copy.
    V->PrepareTranslation(Trans);
    EXPECT_EQ(Trans.DblHint, "Hint") << "the second hint falls back to the first";
    EXPECT_EQ(Trans.VarExtra, "");

    V->Translate(Trans);
    // Translating twice gives one "T:" prefix, because the source is the captured originals and
    // not the current texts.
    V->Translate(Trans);
    EXPECT_EQ(V->VarUnit(), "T:km/h");
    EXPECT_EQ(V->VarDesc(), "T:Speed");
    EXPECT_EQ(V->VarHint(), "T:Hint");
    EXPECT_EQ(V->DblHint(), "T:Hint");
    EXPECT_EQ(V->DblUnit(), "T:km/h");
    EXPECT_EQ(V->VarExtra(), "") << "empty texts stay empty";
}

TEST(VariableTranslationUnset, TextIsItsOwnTranslation) {
    auto V = Own(TByteVariable::Create(nullptr, "Speed"));
    TVariableTranslation Trans;
    V->PrepareTranslation(Trans);
    V->SetVarDesc("Other");
    // Without a translator, Translate puts the captured texts back, so "Other" set after
    // PrepareTranslation reverts to "Speed".
    V->Translate(Trans);
    EXPECT_EQ(V->VarDesc(), "Speed");
}

}  // namespace
}  // namespace kestro
