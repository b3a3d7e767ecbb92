#pragma once

#include "core/common/exception.h"
#include "core/common/lock_order.h"
#include "core/common/types.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kestro {

class EVariableError : public Exception {
public:
    using Exception::Exception;
};

enum TVariableType : std::uint8_t { vtypeReadOnly, vtypeIntParam, vtypeDoubleParam, vtypeStringParam };
enum TVariableCopyOption : std::uint8_t {
    vcopyReadOnly,
    vcopyWriteOnly,
    vcopyRefreshBindings,
    vcopyRefreshVariables,
    vcopyToDevState,
    vcopyFromDevState
};
enum TVariableReasonChange : std::uint8_t { vcInternal, vcValue, vcRawData, vcCopyData, vcCopyRefresh };
enum TVariableStringChange : std::uint8_t { vstrDesc, vstrHint, vstrExtra, vstrDblStr };

// A set of enumeration values, bit n for value n.
template <typename E, std::size_t N = 32>
class TSet {
public:
    TSet() = default;
    TSet(std::initializer_list<E> Items) {
        for (E Item : Items) Include(Item);
    }
    bool Has(E Item) const { return FBits.test(static_cast<std::size_t>(Item)); }
    TSet& Include(E Item) {
        FBits.set(static_cast<std::size_t>(Item));
        return *this;
    }
    TSet& Exclude(E Item) {
        FBits.reset(static_cast<std::size_t>(Item));
        return *this;
    }
    TSet operator|(TSet Other) const {
        Other.FBits |= FBits;
        return Other;
    }
    TSet operator|(E Item) const { return TSet(*this).Include(Item); }
    // The items of this set that Other does not have.
    TSet Without(TSet Other) const {
        Other.FBits = FBits & ~Other.FBits;
        return Other;
    }
    bool operator==(const TSet&) const = default;

private:
    std::bitset<N> FBits;
};

using TVariableCopyOptions = TSet<TVariableCopyOption>;

// What a variable shows when its display text cannot be made, like the program's other texts of
// unknown values.
inline constexpr std::string_view InvalidValueText = "---";

// Blue in the high byte, red in the low byte.
using TColor = std::uint32_t;

class TVariable;
class TVariableList;

// An event handler. A handler may carry a name (Owner, when not null, and Id): assigning a
// conversion hook named like the installed one is ignored, as is assigning an empty hook over an
// empty one; a handler without a name always replaces the installed one. A conversion hook that
// raises must do so before it writes.
template <typename Signature>
class THook {
public:
    THook() = default;
    template <typename F>
        requires(std::is_constructible_v<std::function<Signature>, F> && !std::is_same_v<std::decay_t<F>, THook>)
    THook(F Fn) : FFn(std::move(Fn)) {}
    template <typename F>
    THook(const void* Owner, std::uintptr_t Id, F Fn) : FFn(std::move(Fn)), FOwner(Owner), FId(Id) {}

    explicit operator bool() const { return static_cast<bool>(FFn); }
    bool SameAs(const THook& Other) const {
        return (!FFn && !Other.FFn) || (FOwner && FOwner == Other.FOwner && FId == Other.FId);
    }
    template <typename... A>
    void operator()(A&&... Args) const {
        FFn(std::forward<A>(Args)...);
    }

private:
    std::function<Signature> FFn;
    const void* FOwner = nullptr;
    std::uintptr_t FId = 0;
};

using TVariableEvent = THook<void(TVariable&)>;
using TVariableReasonEvent = THook<void(TVariable&, TVariableReasonChange)>;
using TVariableStringEvent = THook<void(TVariable&, TVariableStringChange)>;
// Gets the variable's own raw bytes, to write in place (their number is fixed). A value written
// from inside OnRawToValue is only stored: the raw assignment that runs the hook formats and
// notifies once, and the bytes stay as they came.
using TRawValueConversion = THook<void(TVariable&, std::span<std::uint8_t>)>;
// Gets the text that DisplayFormat makes (InvalidValueText when the value cannot fill it) and may
// replace it. A hook that raises EFormatError leaves InvalidValueText.
using TValueToStringConversion = THook<void(TVariable&, std::string&)>;
using TValueToColorConversion = THook<void(TVariable&, TColor&)>;

// Returns the catalogue translation of a text.
using TTranslator = std::function<std::string(const std::string&)>;

// The untranslated texts of one variable.
struct TVariableTranslation {
    std::string VarUnit, VarDesc, VarHint, VarExtra;
    std::string DblUnit, DblDesc, DblHint, DblExtra;
};

// Holds the atomic section for its lifetime.
class TAtomicSectionGuard {
public:
    TAtomicSectionGuard();

private:
    std::lock_guard<TRankedMutex> FLock;
};

// A device value: raw bytes as they travel on the wire, the typed value and its formatted text.
//
// Variables are made by the static Create... functions of each class. Given an owner list, the
// new variable is added to it (an owning list frees it); given nullptr, the caller owns it.
// Names of the form "Section:Name" are split at the first colon.
class TVariable {
public:
    virtual ~TVariable() = default;
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

    // The process-wide re-entrant lock around raw copies between lists and changes of Dirty.
    static TRankedMutex& AtomicSection();
    // Used by Translate; until set, a text is its own translation.
    static void SetTranslator(TTranslator Translator);
    static const TTranslator& Translator();

    virtual const char* ClassName() const = 0;

    const std::string& Name() const { return FName; }
    const std::string& Section() const { return FSection; }
    const std::string& VarUnit() const { return FVarUnit; }
    void SetVarUnit(std::string_view Value) { FVarUnit = Value; }
    const std::string& VarDesc() const { return FVarDesc; }
    void SetVarDesc(std::string_view Value) { SetText(FVarDesc, Value, vstrDesc); }
    const std::string& VarHint() const { return FVarHint; }
    void SetVarHint(std::string_view Value) { SetText(FVarHint, Value, vstrHint); }
    const std::string& VarExtra() const { return FVarExtra; }
    void SetVarExtra(std::string_view Value) { SetText(FVarExtra, Value, vstrExtra); }
    const std::string& DblUnit() const { return FDblUnit; }
    void SetDblUnit(std::string_view Value) { SetText(FDblUnit, Value, vstrDblStr); }
    const std::string& DblDesc() const { return FDblDesc; }
    void SetDblDesc(std::string_view Value) { SetText(FDblDesc, Value, vstrDblStr); }
    const std::string& DblHint() const { return FDblHint; }
    void SetDblHint(std::string_view Value) { SetText(FDblHint, Value, vstrDblStr); }
    const std::string& DblExtra() const { return FDblExtra; }
    void SetDblExtra(std::string_view Value) { SetText(FDblExtra, Value, vstrDblStr); }

    int DataLength() const { return static_cast<int>(FRawData.size()); }
    const TBytes& RawData() const { return FRawData; }
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(std::string_view Value);
    TVariableType VariableType() const { return FVariableType; }
    bool Persistable() const { return FPersistable; }
    void SetPersistable(bool Value) { FPersistable = Value; }
    bool ReadOnly() const { return FVariableType == vtypeReadOnly; }
    bool LocalVariable() const { return FLocalVariable; }
    void SetLocalVariable(bool Value) { FLocalVariable = Value; }
    bool Dirty() const { return FDirty; }
    void SetDirty(bool Value) { FDirty = Value; }
    const std::string& MinimumVersion() const { return FMinimumVersion; }
    void SetMinimumVersion(std::string_view Value) { FMinimumVersion = Value; }
    const std::string& Formatted() const { return FFormatted; }

    virtual std::int32_t IntValue() const = 0;
    virtual void SetIntValue(std::int32_t Value) = 0;
    virtual double DoubleValue() const = 0;
    virtual void SetDoubleValue(double Value) = 0;
    virtual void SetRawData(const TBytes& Value, bool Notify, TVariableReasonChange Reason = vcRawData);
    virtual bool RawDataContainsOnly(std::uint8_t Pattern) const;
    virtual void RawDataFillWith(std::uint8_t Pattern);

    void Clear(bool Notify);
    virtual void ResetDefault(bool Notify);
    void Refresh(bool Notify);
    void SetCustomFormatting(std::string_view DisplayFormat, TValueToStringConversion Handler);
    TColor GetColor(TColor StdColor);
    void PrepareTranslation(TVariableTranslation& Trans) const;
    void Translate(const TVariableTranslation& Trans);

    const TRawValueConversion& OnRawToValue() const { return FOnRawToValue; }
    void SetOnRawToValue(TRawValueConversion Value);
    const TRawValueConversion& OnValueToRaw() const { return FOnValueToRaw; }
    void SetOnValueToRaw(TRawValueConversion Value);
    const TValueToStringConversion& OnValueToString() const { return FOnValueToString; }
    void SetOnValueToString(TValueToStringConversion Value);
    const TValueToColorConversion& OnValueToColor() const { return FOnValueToColor; }
    void SetOnValueToColor(TValueToColorConversion Value);
    const TVariableReasonEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TVariableReasonEvent Value) { FOnChange = std::move(Value); }
    const TVariableEvent& OnAfterChange() const { return FOnAfterChange; }
    void SetOnAfterChange(TVariableEvent Value) { FOnAfterChange = std::move(Value); }
    // Why the change being notified happened; an after-change reaction that must not follow a
    // copy from the device asks it.
    TVariableReasonChange ChangeReason() const { return FChangeReason; }
    const TVariableStringEvent& OnStringChange() const { return FOnStringChange; }
    void SetOnStringChange(TVariableStringEvent Value) { FOnStringChange = std::move(Value); }

protected:
    TVariable(std::string_view Name, std::string_view VarUnit, int DataLength, std::string_view DisplayFormat);

    // What the factories share: construct, let Init finish the variable (a parameter gets its
    // default), format it, then hand it to its owner.
    template <class T, class I, class... A>
    static T* New(TVariableList* AOwner, I Init, A&&... Args) {
        std::unique_ptr<T> Variable(new T(std::forward<A>(Args)...));
        Init(*Variable);
        Variable->UpdateFormatted();
        AddToOwner(AOwner, *Variable);
        return Variable.release();
    }
    template <class T, class... A>
    static T* NewPlain(TVariableList* AOwner, A&&... Args) {
        return New<T>(AOwner, [](T&) {}, std::forward<A>(Args)...);
    }
    template <class T, class... A>
    static T* NewLocal(TVariableList* AOwner, A&&... Args) {
        return New<T>(AOwner, [](T& V) { V.FLocalVariable = true; }, std::forward<A>(Args)...);
    }
    template <class T, class D, class... A>
    static T* NewParam(TVariableList* AOwner, D Default, A&&... Args) {
        return New<T>(AOwner, [Default](T& V) { V.InitParam(Default); }, std::forward<A>(Args)...);
    }
    void InitParam(std::int32_t Default);
    void InitParam(double Default);

    void UpdateFormatted();
    virtual std::string FormatValue() const = 0;
    virtual void RawDataToValue() = 0;
    void NotifyChange(TVariableReasonChange Reason);
    void CallRawToValue();
    void CallValueToRaw();
    // The rounded value when it lies in Min..Max, else the range error of RangeName.
    static std::int32_t RoundInto(double Value, std::int64_t Min, std::int64_t Max, const char* RangeName);
    static void RaiseOutOfRange(std::int64_t Value, const char* RangeName);

    std::string FSection;
    std::string FName;
    std::string FVarUnit, FVarDesc, FVarHint, FVarExtra;
    std::string FDblUnit, FDblDesc, FDblHint, FDblExtra;
    std::string FFormatted;
    std::string FDisplayFormat;
    TBytes FRawData;
    TVariableType FVariableType = vtypeReadOnly;
    bool FPersistable = false;
    std::int32_t FDefaultInt = 0;
    double FDefaultDouble = 0;
    bool FLocalVariable = false;
    bool FDirty = false;
    std::string FMinimumVersion = "A";
    bool FChangeInProgress = false;
    // Set while OnRawToValue runs: value writes then only store, as the raw bytes are the source.
    bool FDecodingRaw = false;
    TRawValueConversion FOnRawToValue, FOnValueToRaw;
    TValueToStringConversion FOnValueToString;
    TVariableReasonEvent FOnChange;
    TVariableEvent FOnAfterChange;
    TVariableStringEvent FOnStringChange;
    TValueToColorConversion FOnValueToColor;
    TVariableReasonChange FChangeReason = vcInternal;

private:
    static void AddToOwner(TVariableList* AOwner, TVariable& Variable);
    void SetText(std::string& Field, std::string_view Value, TVariableStringChange Change);
};

// What tells the four integer classes apart: the class name they report and the range their
// errors name (SmallInt's names the Word range, as the program always did).
template <typename T>
struct TIntegerKind;
template <>
struct TIntegerKind<std::uint8_t> {
    static constexpr const char* Class = "TByteVariable";
    static constexpr const char* Range = "Byte";
};
template <>
struct TIntegerKind<std::uint16_t> {
    static constexpr const char* Class = "TWordVariable";
    static constexpr const char* Range = "Word";
};
template <>
struct TIntegerKind<std::int16_t> {
    static constexpr const char* Class = "TSmallIntVariable";
    static constexpr const char* Range = "Word";
};
template <>
struct TIntegerKind<std::int32_t> {
    static constexpr const char* Class = "TIntVariable";
    static constexpr const char* Range = "Integer";
};

// Byte, Word, SmallInt and Int: big-endian integers of the width of T.
template <typename T>
class TIntegerVariable : public TVariable {
public:
    static TIntegerVariable* Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit = {});
    static TIntegerVariable* CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit = {});
    static TIntegerVariable* CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                         std::string_view VarUnit = {});
    static TIntegerVariable* CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                         std::string_view VarUnit = {});
    const char* ClassName() const override { return TIntegerKind<T>::Class; }

    std::int32_t IntValue() const override { return FValue; }
    void SetIntValue(std::int32_t Value) override;
    double DoubleValue() const override { return FValue; }
    void SetDoubleValue(double Value) override;

protected:
    std::string FormatValue() const override;
    void RawDataToValue() override;

    T FValue = 0;

private:
    friend class TVariable;
    TIntegerVariable(std::string_view Name, std::string_view VarUnit) : TVariable(Name, VarUnit, sizeof(T), "%d") {}
};

using TByteVariable = TIntegerVariable<std::uint8_t>;
using TWordVariable = TIntegerVariable<std::uint16_t>;
using TSmallIntVariable = TIntegerVariable<std::int16_t>;
using TIntVariable = TIntegerVariable<std::int32_t>;

// A floating value whose raw image comes from the OnRawToValue / OnValueToRaw hooks.
class TDoubleVariable : public TVariable {
public:
    static TDoubleVariable* Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                   int DataLength);
    static TDoubleVariable* CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                        int DataLength);
    static TDoubleVariable* CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                        std::string_view VarUnit, int DataLength);
    static TDoubleVariable* CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                        std::string_view VarUnit, int DataLength);
    const char* ClassName() const override { return "TDoubleVariable"; }

    std::int32_t IntValue() const override;
    void SetIntValue(std::int32_t Value) override { SetDoubleValue(Value); }
    double DoubleValue() const override { return FDoubleValue; }
    void SetDoubleValue(double Value) override;

protected:
    friend class TVariable;
    TDoubleVariable(std::string_view Name, std::string_view VarUnit, int DataLength, const char* RangeName = "Double",
                    double Limit = std::numeric_limits<double>::max())
        : TVariable(Name, VarUnit, DataLength, "%f"), FRangeName(RangeName), FLimit(Limit) {}
    std::string FormatValue() const override;
    void RawDataToValue() override;

    double FDoubleValue = 0;

private:
    const char* FRangeName;
    double FLimit;
};

// IEEE-754 single precision, little-endian, through hooks it installs on itself.
class TSingleVariable : public TDoubleVariable {
public:
    static TSingleVariable* Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit = {});
    static TSingleVariable* CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit = {});
    static TSingleVariable* CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                        std::string_view VarUnit = {});
    static TSingleVariable* CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                        std::string_view VarUnit = {});
    const char* ClassName() const override { return "TSingleVariable"; }

private:
    friend class TVariable;
    TSingleVariable(std::string_view Name, std::string_view VarUnit);
};

// A flag or bit set of one or two bytes, little-endian. A masked flag (made by
// TBoolByteVariable::CreateMasked) views the bits of its mask in a source bit set: its value is
// the source's value ANDed with the mask.
class TBoolVariable : public TVariable {
public:
    ~TBoolVariable() override;
    const char* ClassName() const override { return "TBoolVariable"; }

    bool Enabled() const { return IntValue() != 0; }
    void SetEnabled(bool Value);
    bool HasMaskedVariables() const { return !FMaskedVars.empty(); }
    // A bit set shows and saves as its number: with named flags always, without them once set so
    // (a 1/0 or On/Off text would lose every other bit).
    void SetBitSet(bool Value) { FBitSet = Value; }
    bool IsBitSet() const { return FBitSet || HasMaskedVariables(); }

    std::int32_t IntValue() const override;
    // On a masked flag, sets (non-zero) or clears its bits in the source.
    void SetIntValue(std::int32_t Value) override;
    double DoubleValue() const override { return IntValue(); }
    void SetDoubleValue(double Value) override;
    void SetRawData(const TBytes& Value, bool Notify, TVariableReasonChange Reason = vcRawData) override;

protected:
    TBoolVariable(std::string_view Name, std::string_view VarUnit, int DataLength);
    std::string FormatValue() const override;
    void RawDataToValue() override;

    std::uint16_t FValue = 0;
    std::uint16_t FOldValue = 0;
    bool FOldValueValid = false;
    TBoolVariable* FSource = nullptr;
    std::vector<TBoolVariable*> FMaskedVars;
    bool FBitSet = false;

private:
    friend class TBoolByteVariable;
    std::int32_t MaxValue() const { return DataLength() == 1 ? 0xFF : 0xFFFF; }
    const char* RangeName() const { return DataLength() == 1 ? "Byte" : "Word"; }
    void NotifyMasked(std::uint16_t ChangedBits);
};

class TBoolByteVariable : public TBoolVariable {
public:
    static TBoolByteVariable* Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit = {});
    static TBoolByteVariable* CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit = {});
    static TBoolByteVariable* CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                          std::string_view VarUnit = {});
    static TBoolByteVariable* CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                          std::string_view VarUnit = {});
    const char* ClassName() const override { return "TBoolByteVariable"; }
    // A read-only flag over the bits Mask of Source.
    static TBoolByteVariable* CreateMasked(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                           TBoolVariable& Source, std::uint8_t Mask);

private:
    friend class TVariable;
    TBoolByteVariable(std::string_view Name, std::string_view VarUnit, int DataLength = 1)
        : TBoolVariable(Name, VarUnit, DataLength) {}
};

// A text kept as zero-padded UTF-8 bytes.
class TStringVariable : public TVariable {
public:
    static TStringVariable* Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                   int DataLength);
    static TStringVariable* CreateLocal(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                        int DataLength);
    static TStringVariable* CreateParam(TVariableList* AOwner, std::string_view Name, std::string_view DefaultValue,
                                        std::string_view VarUnit, int DataLength);
    const char* ClassName() const override { return "TStringVariable"; }

    // Empty when the bytes up to the first zero are not valid UTF-8.
    std::string StringValue() const;
    // Stores at most DataLength bytes, never part of a character.
    void SetStringValue(std::string_view Value);
    // The number of characters of Formatted; writing does nothing.
    std::int32_t IntValue() const override;
    void SetIntValue(std::int32_t) override {}
    double DoubleValue() const override { return IntValue(); }
    void SetDoubleValue(double) override {}
    // A text parameter keeps its text and only notifies.
    void ResetDefault(bool Notify) override;

protected:
    friend class TVariable;
    TStringVariable(std::string_view Name, std::string_view VarUnit, int DataLength)
        : TVariable(Name, VarUnit, DataLength, "%s") {}
    void InitParam(std::string_view Default);
    std::string FormatValue() const override;
    void RawDataToValue() override;

    std::string FDefaultString;
};

// Variables in a fixed order; lists that mirror each other are matched position by position.
// An owning list (the default) frees its variables; aggregates of other lists' variables do not.
class TVariableList {
public:
    TVariableList() = default;
    virtual ~TVariableList();
    TVariableList(const TVariableList&) = delete;
    TVariableList& operator=(const TVariableList&) = delete;

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool Value);
    int VariableCount() const { return static_cast<int>(FVariablesList.size()); }
    TVariable* Variables(int Index) const;
    // The variable of that name, nullptr when none.
    TVariable* VariableByName(std::string_view Name) const;
    // The same, for variables that must exist: raises EVariableError when there is none.
    TVariable& RequireVariable(std::string_view Name) const;

    void Add(TVariable& Variable);
    // Adds Other's variables StartIdx up to (without) EndIdx; a negative EndIdx means all.
    void Append(const TVariableList& Other, int StartIdx = 0, int EndIdx = -1);

    virtual void SyncEvents(const TVariableList& Other);
    void MarkAllVariablesClean();
    virtual void ClearValues();
    virtual void ClearValues(const std::string& SectionName);
    // All variables when Category is empty.
    virtual void ResetDefaultValues(const std::string& Category);
    // True when Variable and its counterpart in Other hold equal bytes, or it has no counterpart.
    bool CompareRawData(const TVariableList& Other, const TVariable& Variable) const;

protected:
    // Copy raw bytes from Other's variables to the ones at the same positions, holding the atomic
    // section throughout; positions only one list has are left alone.
    virtual void InternalCopyFrom(TVariableList& Other, TVariableCopyOptions CopyOptions);
    virtual void InternalCopyFrom(TVariableList& Other, const std::string& Category, TVariableCopyOptions CopyOptions);
    virtual void InternalCopyFrom(TVariableList& Other, TVariable& Variable);

private:
    int IndexOf(const TVariable& Variable) const;
    void CopyRawData(TVariableList& Other, const std::string& Category, TVariableCopyOptions CopyOptions);

    std::vector<TVariable*> FVariablesList;
    // Names are unique in a list and fixed for a variable's life; the keys view them. The GUI
    // looks names up on every tick, so a scan of a few thousand would show.
    std::unordered_map<std::string_view, std::size_t> FIndexByName;
    bool FOwnsObjects = true;
};

}  // namespace kestro
