/*
 * Holds each variable's value twice, as raw device bytes and as a typed value (integer, double or
 * float, bit flag, text), and keeps the two in step. SetRawData is the entry from the byte side:
 * it copies the bytes, decodes them through RawDataToValue, restores the old bytes if decoding
 * throws, rebuilds the display text and notifies listeners. The typed setters work the other way,
 * encoding through the OnValueToRaw hook or a built-in byte layout. While a decode hook runs,
 * FDecodingRaw makes the setters only store the value, so decoding never writes bytes back.
 * TVariableList keeps variables by position and by name and copies raw bytes between two lists
 * position by position under one shared lock.
 */
#include "core/model/variable.h"

#include "core/common/format.h"
#include "core/common/scope_exit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace kestro {

namespace {

// A function-local static gives one translator for every variable, built on first use;
// SetTranslator replaces it and Translate reads it.
TTranslator& TranslatorInstance() {
    static TTranslator Instance;
    return Instance;
}

// Accepts only well-formed UTF-8. Each lead byte fixes a sequence of 1 to 4 bytes, every following
// byte must have the form 10xxxxxx, and the decoded code point must not be overlong, above
// U+10FFFF or a surrogate. Empty text passes.
bool IsValidUtf8(std::string_view Text) {
    // The smallest code point each sequence length may carry, indexed by length. Bytes C0 80
    // decode to 0, which is below Smallest[2] = 0x80, so they are rejected as overlong.
    static constexpr std::uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t I = 0; I < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        std::size_t Len;
        std::uint32_t Code;
        if (Lead < 0x80) {
            ++I;
            continue;
        } else if ((Lead & 0xE0) == 0xC0) {
            Len = 2, Code = Lead & 0x1F;
        } else if ((Lead & 0xF0) == 0xE0) {
            Len = 3, Code = Lead & 0x0F;
        } else if ((Lead & 0xF8) == 0xF0) {
            Len = 4, Code = Lead & 0x07;
        } else {
            // Reached by a continuation byte standing where a lead byte should be, and by lead
            // bytes F8 to FF.
            return false;
        }
        // A sequence cut short by the end of the text fails the check.
        if (I + Len > Text.size()) return false;
        for (std::size_t K = 1; K < Len; ++K) {
            const auto Next = static_cast<unsigned char>(Text[I + K]);
            if ((Next & 0xC0) != 0x80) return false;
            Code = Code << 6 | (Next & 0x3F);
        }
        // The range 0xD800 to 0xDFFF holds the surrogate halves, which UTF-8 may not encode.
        if (Code < Smallest[Len] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
        I += Len;
    }
    return true;
}

// Names the conversion hooks that every single-precision variable installs on itself.
const char SingleHooks = 0;

}  // namespace

// Holds the single process-wide atomic-section mutex for the guard's lifetime; list copies,
// comparisons and dirty resets all take it.
TAtomicSectionGuard::TAtomicSectionGuard() : FLock(TVariable::AtomicSection()) {}

// ---------------------------------------------------------------------------------------------
// TVariable

TRankedMutex& TVariable::AtomicSection() {
    // One static mutex, created on first use, is shared by every variable and list.
    static TRankedMutex Section(TLockRank::AtomicSection);
    return Section;
}

void TVariable::SetTranslator(TTranslator Value) {
    TranslatorInstance() = std::move(Value);
}

const TTranslator& TVariable::Translator() { return TranslatorInstance(); }

// DataLength must lie between 1 and 65535. The raw bytes start as that many zeros, the unit text
// seeds both the Var and the Dbl unit, and the description starts as the bare name.
TVariable::TVariable(std::string_view Name, std::string_view VarUnit, int DataLength, std::string_view DisplayFormat)
    : FVarUnit(VarUnit), FDblUnit(VarUnit), FDisplayFormat(DisplayFormat) {
    if (DataLength < 1) throw EVariableError(Format("DataLength too low: %d", {DataLength}));
    if (DataLength > 0xFFFF) throw EVariableError(Format("DataLength too high: %d", {DataLength}));
    // Only the first colon splits the name: "AppBasic:Rpm" gives section "AppBasic" and name
    // "Rpm". Without a colon the section stays empty.
    const std::size_t Colon = Name.find(':');
    if (Colon != std::string_view::npos) {
        FSection = Name.substr(0, Colon);
        Name.remove_prefix(Colon + 1);
    }
    FName = Name;
    FVarDesc = FName;
    FRawData.assign(DataLength, 0);
}

// A null owner leaves the variable in no list.
void TVariable::AddToOwner(TVariableList* AOwner, TVariable& Variable) {
    if (AOwner) AOwner->Add(Variable);
}

// Marks the variable as a persistable parameter and stores its default. The default is then set
// with FChangeInProgress raised, which lets TDoubleVariable accept it even without an OnValueToRaw
// hook.
void TVariable::InitParam(std::int32_t Default) {
    FVariableType = vtypeIntParam;
    FPersistable = true;
    FDefaultInt = Default;
    const auto Busy = ScopedValue(FChangeInProgress, true);
    SetIntValue(Default);
}

void TVariable::InitParam(double Default) {
    FVariableType = vtypeDoubleParam;
    FPersistable = true;
    FDefaultDouble = Default;
    const auto Busy = ScopedValue(FChangeInProgress, true);
    SetDoubleValue(Default);
}

// Shared by the text setters: FOnStringChange fires only when the text really changes, and it is
// told which field changed.
void TVariable::SetText(std::string& Field, std::string_view Value, TVariableStringChange Change) {
    if (Field == Value) return;
    Field = Value;
    if (FOnStringChange) FOnStringChange(*this, Change);
}

// FFormatted depends on the pattern, so it is rebuilt.
void TVariable::SetDisplayFormat(std::string_view Value) {
    if (FDisplayFormat == Value) return;
    FDisplayFormat = Value;
    UpdateFormatted();
}

// Both sizes must match exactly. The old bytes are kept so that a throwing RawDataToValue (a
// failing hook, or a double without a decode hook) leaves the bytes as they were before the error
// is rethrown.
void TVariable::SetRawData(const TBytes& Value, bool Notify, TVariableReasonChange Reason) {
    if (Value.size() != FRawData.size()) {
        throw EVariableError(
            Format("Internal data size (%d) and passed data size (%d) do not match", {FRawData.size(), Value.size()}));
    }
    // Equal bytes are ignored unless the reason is vcCopyRefresh, which forces decoding,
    // reformatting and notifying anyway.
    if (Value == FRawData && Reason != vcCopyRefresh) return;
    const TBytes Previous = FRawData;
    std::copy(Value.begin(), Value.end(), FRawData.begin());
    try {
        RawDataToValue();
    } catch (...) {
        FRawData = Previous;
        throw;
    }
    UpdateFormatted();
    // Listeners never see vcCopyRefresh; a forced refresh reaches them as vcCopyData.
    if (Notify) NotifyChange(Reason == vcCopyRefresh ? vcCopyData : Reason);
}

bool TVariable::RawDataContainsOnly(std::uint8_t Pattern) const {
    return std::all_of(FRawData.begin(), FRawData.end(), [Pattern](std::uint8_t B) { return B == Pattern; });
}

// Goes through SetRawData, so the value is decoded and listeners hear of the change.
void TVariable::RawDataFillWith(std::uint8_t Pattern) {
    SetRawData(TBytes(FRawData.size(), Pattern), true);
}

// The bytes are zeroed silently, then the dirty flag is cleared, and only then does one vcInternal
// notification go out, so listeners see the variable already clean.
void TVariable::Clear(bool Notify) {
    SetRawData(TBytes(FRawData.size(), 0), false);
    FDirty = false;
    if (Notify) NotifyChange(vcInternal);
}

// Restores the parameter default through the typed setter and then clears the dirty flag.
// Read-only variables and variables of any other type throw instead.
void TVariable::ResetDefault(bool Notify) {
    switch (FVariableType) {
    case vtypeIntParam:
        SetIntValue(FDefaultInt);
        break;
    case vtypeDoubleParam:
        SetDoubleValue(FDefaultDouble);
        break;
    case vtypeReadOnly:
        throw EVariableError(Format("Variable \"%s\" has no default data, use CreateParam constructor first", {FName}));
    default:
        throw EVariableError(Format("Variable \"%s\" has unknown VariableType (%d)", {FName, int{FVariableType}}));
    }
    FDirty = false;
    if (Notify) NotifyChange(vcInternal);
}

// Rebuilds the display text from the current value without touching the bytes.
void TVariable::Refresh(bool Notify) {
    UpdateFormatted();
    if (Notify) NotifyChange(vcInternal);
}

// Sets the pattern and the text hook together, so the text is rebuilt at most once.
void TVariable::SetCustomFormatting(std::string_view DisplayFormat, TValueToStringConversion Handler) {
    bool Changed = FDisplayFormat != DisplayFormat;
    FDisplayFormat = DisplayFormat;
    if (!Handler.SameAs(FOnValueToString)) {
        FOnValueToString = std::move(Handler);
        Changed = true;
    }
    if (Changed) UpdateFormatted();
}

// The hook may change StdColor in place; without a hook the standard colour is returned unchanged.
TColor TVariable::GetColor(TColor StdColor) {
    if (FOnValueToColor) FOnValueToColor(*this, StdColor);
    return StdColor;
}

// Copies the current texts into Trans as the source for Translate; an empty DblHint falls back to
// VarHint.
void TVariable::PrepareTranslation(TVariableTranslation& Trans) const {
    Trans.VarUnit = FVarUnit;
    Trans.VarDesc = FVarDesc;
    Trans.VarHint = FVarHint;
    Trans.VarExtra = FVarExtra;
    Trans.DblUnit = FDblUnit;
    Trans.DblDesc = FDblDesc;
    Trans.DblHint = FDblHint.empty() ? FVarHint : FDblHint;
    Trans.DblExtra = FDblExtra;
}

// Each non-empty text in Trans goes through the shared translator (or stays unchanged when no
// translator is set) and is stored through its setter. A setter fires FOnStringChange only on a
// real change, and empty entries leave their field as it is.
void TVariable::Translate(const TVariableTranslation& Trans) {
    const TTranslator& Lookup = TranslatorInstance();
    const auto Apply = [&Lookup](const std::string& Original, auto Setter) {
        if (!Original.empty()) Setter(Lookup ? Lookup(Original) : Original);
    };
    Apply(Trans.VarUnit, [this](const std::string& T) { SetVarUnit(T); });
    Apply(Trans.VarDesc, [this](const std::string& T) { SetVarDesc(T); });
    Apply(Trans.VarHint, [this](const std::string& T) { SetVarHint(T); });
    Apply(Trans.VarExtra, [this](const std::string& T) { SetVarExtra(T); });
    Apply(Trans.DblUnit, [this](const std::string& T) { SetDblUnit(T); });
    Apply(Trans.DblDesc, [this](const std::string& T) { SetDblDesc(T); });
    Apply(Trans.DblHint, [this](const std::string& T) { SetDblHint(T); });
    Apply(Trans.DblExtra, [this](const std::string& T) { SetDblExtra(T); });
}

// The same hook (by SameAs) changes nothing. A new hook at once decodes the current bytes into the
// value, with FChangeInProgress raised. An empty hook only rebuilds the text; no change
// notification is sent either way.
void TVariable::SetOnRawToValue(TRawValueConversion Value) {
    if (Value.SameAs(FOnRawToValue)) return;
    const auto Busy = ScopedValue(FChangeInProgress, true);
    FOnRawToValue = std::move(Value);
    if (FOnRawToValue) CallRawToValue();
    UpdateFormatted();
}

// A new hook at once encodes the current value into the bytes, with FChangeInProgress raised; no
// notification is sent.
void TVariable::SetOnValueToRaw(TRawValueConversion Value) {
    if (Value.SameAs(FOnValueToRaw)) return;
    const auto Busy = ScopedValue(FChangeInProgress, true);
    FOnValueToRaw = std::move(Value);
    if (FOnValueToRaw) CallValueToRaw();
    UpdateFormatted();
}

void TVariable::SetOnValueToString(TValueToStringConversion Value) {
    if (Value.SameAs(FOnValueToString)) return;
    FOnValueToString = std::move(Value);
    UpdateFormatted();
}

// The colour is not part of the display text, so nothing is reformatted.
void TVariable::SetOnValueToColor(TValueToColorConversion Value) {
    if (!Value.SameAs(FOnValueToColor)) FOnValueToColor = std::move(Value);
}

// FormatValue applies FDisplayFormat first, then the text hook may rewrite the result. An
// EFormatError from either step gives InvalidValueText, while any other exception still
// propagates.
void TVariable::UpdateFormatted() {
    // A pattern the value cannot fill (one a text hook fills with parts of the value) shows no
    // value: raising here would fail the copy or reply that brought the value.
    std::string Text;
    try {
        Text = FormatValue();
    } catch (const EFormatError&) {
        Text = InvalidValueText;
    }
    if (FOnValueToString) {
        try {
            FOnValueToString(*this, Text);
        } catch (const EFormatError&) {
            Text = InvalidValueText;
        }
    }
    FFormatted = std::move(Text);
}

// The reason is stored before the listeners run so they can read it; OnChange runs before
// OnAfterChange.
void TVariable::NotifyChange(TVariableReasonChange Reason) {
    FChangeReason = Reason;
    if (FOnChange) FOnChange(*this, Reason);
    if (FOnAfterChange) FOnAfterChange(*this);
}

// FDecodingRaw stays raised while the hook runs, so the hook's calls to SetIntValue or
// SetDoubleValue only store the value and neither encode nor notify.
void TVariable::CallRawToValue() {
    const auto Decoding = ScopedValue(FDecodingRaw, true);
    FOnRawToValue(*this, std::span<std::uint8_t>(FRawData));
}

// The hook writes straight into FRawData, bypassing SetRawData, so no notification comes from
// here.
void TVariable::CallValueToRaw() {
    FOnValueToRaw(*this, std::span<std::uint8_t>(FRawData));
}

// Rounds half to even and then checks the range; NaN fails both comparisons and throws. For
// example, 2.5 becomes 2 and 3.5 becomes 4, while 255.6 for a uint8 variable rounds to 256 and
// throws.
std::int32_t TVariable::RoundInto(double Value, std::int64_t Min, std::int64_t Max, const char* RangeName) {
    const double Rounded = RoundHalfEven(Value);
    if (!(Rounded >= static_cast<double>(Min) && Rounded <= static_cast<double>(Max))) {
        throw EVariableError(Format("Value (%.0f) out of %s range", {Rounded, RangeName}));
    }
    return static_cast<std::int32_t>(Rounded);
}

void TVariable::RaiseOutOfRange(std::int64_t Value, const char* RangeName) {
    throw EVariableError(Format("Value (%d) out of %s range", {Value, RangeName}));
}

// ---------------------------------------------------------------------------------------------
// Integer classes

template <typename T>
void TIntegerVariable<T>::SetIntValue(std::int32_t Value) {
    // Only types narrower than 32 bits need the check, since an int32 accepts any input.
    if constexpr (sizeof(T) < sizeof(std::int32_t)) {
        if (Value < std::numeric_limits<T>::min() || Value > std::numeric_limits<T>::max()) {
            RaiseOutOfRange(Value, TIntegerKind<T>::Range);
        }
    }
    // During decoding the value is only stored; the bytes are already the source.
    if (FDecodingRaw) {
        FValue = static_cast<T>(Value);
        return;
    }
    // An unchanged value neither encodes nor notifies.
    if (Value == FValue) return;
    const T Old = FValue;
    FValue = static_cast<T>(Value);
    // The encode hook writes the bytes and the old value comes back if it throws. With only a
    // decode hook the bytes are left untouched; with no hook the built-in layout is used.
    if (FOnValueToRaw) {
        try {
            CallValueToRaw();
        } catch (...) {
            FValue = Old;
            throw;
        }
    } else if (!FOnRawToValue) {
        // The built-in layout is big-endian over sizeof(T) bytes, so int16 -2 (bits 0xFFFE)
        // becomes {0xFF, 0xFE}. SetRawData throws unless DataLength equals sizeof(T), and its
        // decode yields the same value again. Its own notification is off, so only the vcValue
        // notification below goes out.
        TBytes Raw(sizeof(T));
        std::uint32_t Bits = static_cast<std::make_unsigned_t<T>>(FValue);
        for (std::size_t I = sizeof(T); I-- > 0; Bits >>= 8) Raw[I] = static_cast<std::uint8_t>(Bits);
        SetRawData(Raw, false);
    }
    UpdateFormatted();
    NotifyChange(vcValue);
}

template <typename T>
void TIntegerVariable<T>::SetDoubleValue(double Value) {
    // A double is rounded half to even into T's range, or throws.
    SetIntValue(RoundInto(Value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), TIntegerKind<T>::Range));
}

template <typename T>
std::string TIntegerVariable<T>::FormatValue() const {
    return Format(FDisplayFormat, {FValue});
}

template <typename T>
void TIntegerVariable<T>::RawDataToValue() {
    if (FOnRawToValue) {
        CallRawToValue();
        return;
    }
    // Reads the bytes big-endian and keeps the low bits for T, so {0xFF, 0xFE} gives 0xFFFE, which
    // is -2 as int16.
    std::uint32_t Bits = 0;
    for (std::uint8_t B : FRawData) Bits = Bits << 8 | B;
    FValue = static_cast<T>(Bits);
}

template <typename T>
TIntegerVariable<T>* TIntegerVariable<T>::Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit) {
    return NewPlain<TIntegerVariable>(AOwner, Name, VarUnit);
}
template <typename T>
TIntegerVariable<T>* TIntegerVariable<T>::CreateLocal(TVariableList* AOwner, std::string_view Name,
                                                      std::string_view VarUnit) {
    return NewLocal<TIntegerVariable>(AOwner, Name, VarUnit);
}
template <typename T>
TIntegerVariable<T>* TIntegerVariable<T>::CreateParam(TVariableList* AOwner, std::string_view Name,
                                                      std::int32_t DefaultValue, std::string_view VarUnit) {
    return NewParam<TIntegerVariable>(AOwner, DefaultValue, Name, VarUnit);
}
template <typename T>
TIntegerVariable<T>* TIntegerVariable<T>::CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                                      std::string_view VarUnit) {
    return NewParam<TIntegerVariable>(AOwner, DefaultValue, Name, VarUnit);
}

// Explicit instantiations: these four types are the only T the member definitions above are
// compiled for.
template class TIntegerVariable<std::uint8_t>;
template class TIntegerVariable<std::uint16_t>;
template class TIntegerVariable<std::int16_t>;
template class TIntegerVariable<std::int32_t>;

// ---------------------------------------------------------------------------------------------
// TDoubleVariable, TSingleVariable

TDoubleVariable* TDoubleVariable::Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                         int DataLength) {
    return NewPlain<TDoubleVariable>(AOwner, Name, VarUnit, DataLength);
}
TDoubleVariable* TDoubleVariable::CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                              int DataLength) {
    return NewLocal<TDoubleVariable>(AOwner, Name, VarUnit, DataLength);
}
TDoubleVariable* TDoubleVariable::CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                              std::string_view VarUnit, int DataLength) {
    return NewParam<TDoubleVariable>(AOwner, DefaultValue, Name, VarUnit, DataLength);
}
TDoubleVariable* TDoubleVariable::CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                              std::string_view VarUnit, int DataLength) {
    return NewParam<TDoubleVariable>(AOwner, DefaultValue, Name, VarUnit, DataLength);
}

std::int32_t TDoubleVariable::IntValue() const {
    // A float beyond the integer range reads as the nearest end of it.
    const double Rounded = RoundHalfEven(FDoubleValue);
    // NaN reads as 0; rounding is half to even, so 2.5 reads as 2.
    if (std::isnan(Rounded)) return 0;
    return static_cast<std::int32_t>(std::clamp(Rounded, double{std::numeric_limits<std::int32_t>::min()},
                                                double{std::numeric_limits<std::int32_t>::max()}));
}

// Checks run in this order: a decode only stores the value; the value must be finite and within
// FLimit; an unchanged value is ignored; without an encode hook, only read-only variables or a
// change in progress (a parameter default, a hook install) may change the value; encoding rolls
// back on failure.
void TDoubleVariable::SetDoubleValue(double Value) {
    if (FDecodingRaw) {
        FDoubleValue = Value;
        return;
    }
    if (!std::isfinite(Value) || std::fabs(Value) > FLimit) {
        throw EVariableError(Format("Value (%g) out of %s range", {Value, FRangeName}));
    }
    if (Value == FDoubleValue) return;
    if (!FOnValueToRaw && !ReadOnly() && !FChangeInProgress) {
        throw EVariableError(Format(
            "Uncertain how to convert Double to array of bytes, please set OnValueToRaw event handler for variable: %s",
            {FName}));
    }
    const double Old = FDoubleValue;
    FDoubleValue = Value;
    if (FOnValueToRaw) {
        try {
            CallValueToRaw();
        } catch (...) {
            FDoubleValue = Old;
            throw;
        }
    }
    UpdateFormatted();
    // A change made during setup with no encode hook updates the text but sends no notification.
    if (FOnValueToRaw || ReadOnly()) NotifyChange(vcValue);
}

std::string TDoubleVariable::FormatValue() const {
    return Format(FDisplayFormat, {FDoubleValue});
}

// A double has no built-in byte layout. Decoding needs the hook, except during a change in
// progress, when the bytes are left undecoded and the value stays as it was.
void TDoubleVariable::RawDataToValue() {
    if (FOnRawToValue) {
        CallRawToValue();
    } else if (!FChangeInProgress) {
        throw EVariableError(Format(
            "Uncertain how to convert array of bytes to Double, please set OnRawToValue event handler for variable: %s",
            {FName}));
    }
}

// A single is 4 bytes of float bits, least significant byte first. For example, 1.0f (bits
// 0x3F800000) is stored as {0x00, 0x00, 0x80, 0x3F}. Both hooks carry the tag &SingleHooks, with 1
// and 2 to tell them apart. Installing them here decodes the zero bytes into 0.0 and encodes that
// back.
TSingleVariable::TSingleVariable(std::string_view Name, std::string_view VarUnit)
    : TDoubleVariable(Name, VarUnit, 4, "Single", std::numeric_limits<float>::max()) {
    SetOnRawToValue({&SingleHooks, 1, [](TVariable& Variable, std::span<std::uint8_t> Raw) {
                         std::uint32_t Bits = 0;
                         // Builds the bits starting from the last byte, so Raw[3] becomes the most
                         // significant byte.
                         for (std::size_t I = Raw.size(); I-- > 0;) Bits = Bits << 8 | Raw[I];
                         // This runs with FDecodingRaw raised, so the value is stored without the
                         // finiteness or limit check; bytes holding NaN decode to NaN.
                         Variable.SetDoubleValue(std::bit_cast<float>(Bits));
                     }});
    SetOnValueToRaw({&SingleHooks, 2, [](TVariable& Variable, std::span<std::uint8_t> Raw) {
                         auto Bits = std::bit_cast<std::uint32_t>(static_cast<float>(Variable.DoubleValue()));
                         for (std::uint8_t& B : Raw) {
                             B = static_cast<std::uint8_t>(Bits);
                             Bits >>= 8;
                         }
                     }});
}

TSingleVariable* TSingleVariable::Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit) {
    return NewPlain<TSingleVariable>(AOwner, Name, VarUnit);
}
TSingleVariable* TSingleVariable::CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit) {
    return NewLocal<TSingleVariable>(AOwner, Name, VarUnit);
}
TSingleVariable* TSingleVariable::CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                              std::string_view VarUnit) {
    return NewParam<TSingleVariable>(AOwner, DefaultValue, Name, VarUnit);
}
TSingleVariable* TSingleVariable::CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                              std::string_view VarUnit) {
    return NewParam<TSingleVariable>(AOwner, DefaultValue, Name, VarUnit);
}

// ---------------------------------------------------------------------------------------------
// TBoolVariable, TBoolByteVariable

TBoolVariable::TBoolVariable(std::string_view Name, std::string_view VarUnit, int DataLength)
    : TVariable(Name, VarUnit, DataLength, "%d") {
    // One byte, or two bytes with the low byte first.
    if (DataLength != 1 && DataLength != 2) throw EVariableError(Format("Unsupported DataLength (%d)", {DataLength}));
}

TBoolVariable::~TBoolVariable() {
    // Unlinks from the source so the source never reaches a destroyed flag.
    if (FSource) std::erase(FSource->FMaskedVars, this);
    // A flag that outlives its source reads as clear.
    for (TBoolVariable* Masked : FMaskedVars) {
        Masked->FSource = nullptr;
        Masked->FValue = 0;
    }
}

// A masked flag sets or clears its mask bits in the source value: source 0x05 with mask 0x02
// becomes 0x07 when enabled, and with mask 0x04 becomes 0x01 when disabled. A plain flag stores 1
// or 0.
void TBoolVariable::SetEnabled(bool Value) {
    if (!FSource) {
        SetIntValue(Value ? 1 : 0);
        return;
    }
    const std::int32_t Bits = FSource->IntValue();
    FSource->SetIntValue(Value ? Bits | FValue : Bits & ~FValue);
}

// A masked flag returns the mask bits that are set in the source, not 0 or 1: mask 0x04 over
// source 0x05 gives 4.
std::int32_t TBoolVariable::IntValue() const {
    return FSource ? FValue & FSource->IntValue() : FValue;
}

// A masked flag turns any non-zero value into enabling it. A plain flag accepts 0 to MaxValue.
void TBoolVariable::SetIntValue(std::int32_t Value) {
    if (FSource) {
        SetEnabled(Value != 0);
        return;
    }
    if (Value < 0 || Value > MaxValue()) RaiseOutOfRange(Value, RangeName());
    if (FDecodingRaw) {
        FValue = static_cast<std::uint16_t>(Value);
        return;
    }
    if (Value == FValue) return;
    const std::uint16_t Old = FValue;
    // The old value is kept and marked valid for the rest of this call, so the nested SetRawData
    // keeps it and RawDataToValue can work out which bits changed.
    FOldValue = Old;
    const auto OldValueValid = ScopedValue(FOldValueValid, true);
    FValue = static_cast<std::uint16_t>(Value);
    if (FOnValueToRaw) {
        try {
            CallValueToRaw();
        } catch (...) {
            FValue = Old;
            throw;
        }
        // The encode hook bypasses SetRawData and its decode, so the masked flags are told of the
        // changed bits here.
        NotifyMasked(Old ^ FValue);
    } else {
        TBytes Raw(FRawData.size());
        Raw[0] = static_cast<std::uint8_t>(FValue);
        if (Raw.size() == 2) Raw[1] = static_cast<std::uint8_t>(FValue >> 8);
        SetRawData(Raw, false);
    }
    UpdateFormatted();
    NotifyChange(vcValue);
}

void TBoolVariable::SetDoubleValue(double Value) {
    SetIntValue(RoundInto(Value, 0, MaxValue(), RangeName()));
}

void TBoolVariable::SetRawData(const TBytes& Value, bool Notify, TVariableReasonChange Reason) {
    // When called from outside SetIntValue, records the value before the bytes change, for the
    // changed-bit check in RawDataToValue.
    if (!FOldValueValid) FOldValue = FValue;
    TVariable::SetRawData(Value, Notify, Reason);
}

std::string TBoolVariable::FormatValue() const {
    // When IsBitSet() holds, FValue is shown as it is; otherwise the text shows 1 or 0 taken from
    // IntValue.
    return Format(FDisplayFormat, {IsBitSet() ? FValue : IntValue() != 0 ? 1 : 0});
}

void TBoolVariable::RawDataToValue() {
    // A masked flag's own bytes never replace its mask.
    if (FSource) return;
    // The second byte is the high byte when present.
    FValue = static_cast<std::uint16_t>(FRawData[0] | (FRawData.size() == 2 ? FRawData[1] << 8 : 0));
    if (HasMaskedVariables()) NotifyMasked(FOldValue ^ FValue);
}

// Only flags whose mask overlaps the changed bits are refreshed and notified, with vcRawData.
void TBoolVariable::NotifyMasked(std::uint16_t ChangedBits) {
    for (TBoolVariable* Masked : FMaskedVars) {
        if ((Masked->FValue & ChangedBits) == 0) continue;
        Masked->UpdateFormatted();
        Masked->NotifyChange(vcRawData);
    }
}

TBoolByteVariable* TBoolByteVariable::Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit) {
    return NewPlain<TBoolByteVariable>(AOwner, Name, VarUnit);
}
TBoolByteVariable* TBoolByteVariable::CreateLocal(TVariableList* AOwner, std::string_view Name,
                                                  std::string_view VarUnit) {
    return NewLocal<TBoolByteVariable>(AOwner, Name, VarUnit);
}
TBoolByteVariable* TBoolByteVariable::CreateParam(TVariableList* AOwner, std::string_view Name,
                                                  std::int32_t DefaultValue, std::string_view VarUnit) {
    return NewParam<TBoolByteVariable>(AOwner, DefaultValue, Name, VarUnit);
}
TBoolByteVariable* TBoolByteVariable::CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                                  std::string_view VarUnit) {
    return NewParam<TBoolByteVariable>(AOwner, DefaultValue, Name, VarUnit);
}

TBoolByteVariable* TBoolByteVariable::CreateMasked(TVariableList* AOwner, std::string_view Name,
                                                   std::string_view VarUnit, TBoolVariable& Source, std::uint8_t Mask) {
    // The flag takes its source's data length, stores its mask in FValue, and joins the source's
    // list so changes to the source reach it.
    return New<TBoolByteVariable>(
        AOwner,
        [&Source, Mask](TBoolByteVariable& Flag) {
            Flag.FSource = &Source;
            Flag.FValue = Mask;
            Source.FMaskedVars.push_back(&Flag);
        },
        Name, VarUnit, Source.DataLength());
}

// ---------------------------------------------------------------------------------------------
// TStringVariable

TStringVariable* TStringVariable::Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                         int DataLength) {
    return NewPlain<TStringVariable>(AOwner, Name, VarUnit, DataLength);
}
TStringVariable* TStringVariable::CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                              int DataLength) {
    return NewLocal<TStringVariable>(AOwner, Name, VarUnit, DataLength);
}
TStringVariable* TStringVariable::CreateParam(TVariableList* AOwner, std::string_view Name,
                                              std::string_view DefaultValue, std::string_view VarUnit, int DataLength) {
    return NewParam<TStringVariable>(AOwner, DefaultValue, Name, VarUnit, DataLength);
}

void TStringVariable::InitParam(std::string_view Default) {
    FVariableType = vtypeStringParam;
    FPersistable = true;
    FDefaultString = Default;
    SetStringValue(Default);
}

std::string TStringVariable::StringValue() const {
    // Text runs up to the first zero byte, or fills the whole buffer; invalid UTF-8 reads as
    // empty.
    std::string Text(FRawData.begin(), std::find(FRawData.begin(), FRawData.end(), 0));
    return IsValidUtf8(Text) ? Text : std::string();
}

// Text longer than the buffer is cut, and the cut moves back so no multi-byte character is split.
// In a 4-byte buffer, "abcé" (é is C3 A9) puts the continuation byte A9 at the cut point, so
// Length drops to 3 and "abc" is stored. The rest of the buffer is filled with zeros.
void TStringVariable::SetStringValue(std::string_view Value) {
    if (StringValue() == Value) return;
    std::size_t Length = std::min(Value.size(), FRawData.size());
    if (Length < Value.size()) {
        while (Length > 0 && (static_cast<unsigned char>(Value[Length]) & 0xC0) == 0x80) --Length;
    }
    TBytes Raw(FRawData.size(), 0);
    std::copy_n(Value.begin(), Length, Raw.begin());
    SetRawData(Raw, true);
}

std::int32_t TStringVariable::IntValue() const {
    // Reports the length of the display text as Utf8Length counts it, not the length of the raw
    // text.
    return static_cast<std::int32_t>(Utf8Length(FFormatted));
}

void TStringVariable::ResetDefault(bool Notify) {
    // Any variable that is not a string parameter takes the base path, which throws for read-only
    // variables.
    if (FVariableType != vtypeStringParam) {
        TVariable::ResetDefault(Notify);
    } else if (Notify) {
        NotifyChange(vcInternal);
    }
}

std::string TStringVariable::FormatValue() const {
    return Format(FDisplayFormat, {StringValue()});
}

void TStringVariable::RawDataToValue() {
    // Without a hook there is no separate typed field; StringValue reads the bytes directly.
    if (FOnRawToValue) CallRawToValue();
}

// ---------------------------------------------------------------------------------------------
// TVariableList

TVariableList::~TVariableList() {
    // Owned variables are deleted in reverse order of adding, so a masked flag added after its
    // source is deleted first.
    if (!FOwnsObjects) return;
    for (auto It = FVariablesList.rbegin(); It != FVariablesList.rend(); ++It) delete *It;
}

void TVariableList::SetOwnsObjects(bool Value) {
    // Ownership may change only while the list is empty.
    if (!FVariablesList.empty()) throw EVariableError("Unable to change OwnsObjects, the list is not empty");
    FOwnsObjects = Value;
}

TVariable* TVariableList::Variables(int Index) const {
    if (Index < 0 || Index >= VariableCount()) throw EVariableError(Format("List index out of bounds (%d)", {Index}));
    return FVariablesList[Index];
}

TVariable& TVariableList::RequireVariable(std::string_view Name) const {
    TVariable* V = VariableByName(Name);
    if (!V) throw EVariableError(Format("Variable \"%s\" is missing from the state", {Name}));
    return *V;
}

TVariable* TVariableList::VariableByName(std::string_view Name) const {
    const auto It = FIndexByName.find(Name);
    // The name map gives the position in FVariablesList.
    return It == FIndexByName.end() ? nullptr : FVariablesList[It->second];
}

void TVariableList::Add(TVariable& Variable) {
    // Adding the same object twice does nothing; a different object with a name already present
    // throws.
    if (IndexOf(Variable) >= 0) return;
    if (FIndexByName.contains(Variable.Name())) {
        throw EVariableError(Format("%s named \"%s\" already exists", {Variable.ClassName(), Variable.Name()}));
    }
    // The index is recorded before the push, so it equals the new element's position.
    FIndexByName.emplace(Variable.Name(), FVariablesList.size());
    FVariablesList.push_back(&Variable);
}

void TVariableList::Append(const TVariableList& Other, int StartIdx, int EndIdx) {
    const int Count = Other.VariableCount();
    // A negative StartIdx starts at 0, and an EndIdx that is negative or past the end stops at
    // Count. For example, Append(Other, 2) on 5 variables adds those at 2, 3 and 4.
    if (EndIdx < 0 || EndIdx > Count) EndIdx = Count;
    for (int I = std::max(StartIdx, 0); I < EndIdx; ++I) Add(*Other.FVariablesList[I]);
}

void TVariableList::SyncEvents(const TVariableList& Other) {
    // Pairs variables by position up to the shorter list. All names are checked before any hook is
    // copied, so a mismatch copies nothing; colour hooks are not copied.
    const std::size_t Count = std::min(FVariablesList.size(), Other.FVariablesList.size());
    for (std::size_t I = 0; I < Count; ++I) {
        const std::string& OtherName = Other.FVariablesList[I]->Name();
        const std::string& OwnName = FVariablesList[I]->Name();
        if (OtherName != OwnName) {
            throw EVariableError(Format("Incompatible variables at index %d (%s - %s)", {I, OtherName, OwnName}));
        }
    }
    for (std::size_t I = 0; I < Count; ++I) {
        const TVariable& Source = *Other.FVariablesList[I];
        TVariable& Target = *FVariablesList[I];
        Target.SetOnRawToValue(Source.OnRawToValue());
        Target.SetOnValueToRaw(Source.OnValueToRaw());
        Target.SetOnValueToString(Source.OnValueToString());
    }
}

void TVariableList::MarkAllVariablesClean() {
    TAtomicSectionGuard Guard;
    for (TVariable* V : FVariablesList) V->SetDirty(false);
}

void TVariableList::ClearValues() {
    for (TVariable* V : FVariablesList) V->Clear(true);
}

void TVariableList::ClearValues(const std::string& SectionName) {
    for (TVariable* V : FVariablesList) {
        // The section must match exactly; an empty SectionName matches only variables without a
        // section.
        if (V->Section() == SectionName) V->Clear(true);
    }
}

void TVariableList::ResetDefaultValues(const std::string& Category) {
    for (TVariable* V : FVariablesList) {
        // An empty Category covers every variable. Read-only variables are zeroed; the others get
        // their defaults.
        if (!Category.empty() && V->Section() != Category) continue;
        if (V->ReadOnly()) {
            V->Clear(true);
        } else {
            V->ResetDefault(true);
        }
    }
}

bool TVariableList::CompareRawData(const TVariableList& Other, const TVariable& Variable) const {
    TAtomicSectionGuard Guard;
    const int Index = IndexOf(Variable);
    // A variable missing from this list, or a position Other lacks, counts as equal.
    if (Index < 0 || Index >= Other.VariableCount()) return true;
    return Variable.RawData() == Other.FVariablesList[Index]->RawData();
}

void TVariableList::InternalCopyFrom(TVariableList& Other, TVariableCopyOptions CopyOptions) {
    CopyRawData(Other, {}, CopyOptions);
}

void TVariableList::InternalCopyFrom(TVariableList& Other, const std::string& Category,
                                     TVariableCopyOptions CopyOptions) {
    CopyRawData(Other, Category, CopyOptions);
}

void TVariableList::InternalCopyFrom(TVariableList& Other, TVariable& Variable) {
    TAtomicSectionGuard Guard;
    const int Index = IndexOf(Variable);
    // Copies the variable at the same position in Other, and silently does nothing when either
    // side lacks it.
    if (Index < 0 || Index >= Other.VariableCount()) return;
    Variable.SetRawData(Other.FVariablesList[Index]->RawData(), true, vcCopyData);
}

int TVariableList::IndexOf(const TVariable& Variable) const {
    const auto It = FIndexByName.find(Variable.Name());
    // Returns -1 also when a different object has the same name.
    if (It == FIndexByName.end() || FVariablesList[It->second] != &Variable) return -1;
    return static_cast<int>(It->second);
}

void TVariableList::CopyRawData(TVariableList& Other, const std::string& Category, TVariableCopyOptions CopyOptions) {
    TAtomicSectionGuard Guard;
    // A refresh forces equal bytes through SetRawData, so values and texts are decoded and
    // notified again.
    const TVariableReasonChange Reason = CopyOptions.Has(vcopyRefreshVariables) ? vcCopyRefresh : vcCopyData;
    // A plain copy from the device state leaves targets marked dirty untouched, so local edits
    // survive; a refresh overwrites them.
    const bool KeepEdited = CopyOptions.Has(vcopyFromDevState) && !CopyOptions.Has(vcopyRefreshVariables);
    const std::size_t Count = std::min(FVariablesList.size(), Other.FVariablesList.size());
    for (std::size_t I = 0; I < Count; ++I) {
        TVariable& Source = *Other.FVariablesList[I];
        TVariable& Target = *FVariablesList[I];
        // vcopyReadOnly selects read-only sources and vcopyWriteOnly selects the others; both
        // together copy every variable.
        const bool Kind = Source.ReadOnly() ? CopyOptions.Has(vcopyReadOnly) : CopyOptions.Has(vcopyWriteOnly);
        if (!Kind || (!Category.empty() && Source.Section() != Category)) continue;
        // Only what is written to the device stops counting as edited.
        if (CopyOptions.Has(vcopyToDevState)) Source.SetDirty(false);
        if (KeepEdited && Target.Dirty()) continue;
        Target.SetRawData(Source.RawData(), true, Reason);
    }
}

}  // namespace kestro
