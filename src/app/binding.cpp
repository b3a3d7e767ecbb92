/*
 * Connects one variable to one property of a control. Configure picks, from the property kind and
 * the bind options, a snapshot (variable to property value) and a reader (property value to
 * variable). UpdateControl pushes the variable onto the control with its signals blocked.
 * ControlChanged pulls an edit back and then calls the page's saved handler. Hook connects the
 * control's change event through a weak pointer, so a binding removed inside its own handler stays
 * valid until the handler returns. TVariableBindInfo holds the shared bindings of one variable and
 * passes its changed flag on to each of them. The array bindings add a value table and a default
 * index.
 */
#include "app/binding.h"

#include "core/common/format.h"
#include "core/common/history.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QWidget>

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace kestro {

namespace {

// printf-style formatting into a fixed 512-byte buffer; snprintf cuts off longer output at 511
// characters, so long debug texts lose their tail.
template <class... A>
std::string Fmt(const char* Format, A... Args) {
    char Buffer[512];
    std::snprintf(Buffer, sizeof Buffer, Format, Args...);
    return Buffer;
}

}  // namespace

// The dynamic type name of E, demangled through the C++ ABI. When demangling fails, the raw
// mangled name is used instead.
std::string ExceptionClassName(const std::exception& E) {
    int Status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free below; on failure Name is
    // null and freeing it does nothing.
    char* Name = abi::__cxa_demangle(typeid(E).name(), nullptr, nullptr, &Status);
    std::string Result = Status == 0 && Name ? Name : typeid(E).name();
    std::free(Name);
    // Our classes without their namespace, as the log always named them.
    if (Result.rfind("kestro::", 0) == 0) Result.erase(0, 8);
    return Result;
}

namespace {

// Used only for debug text: a null object gives an empty name here and "(nil)" as its class below.
std::string ObjectName(const QObject* O) { return O ? O->objectName().toStdString() : std::string(); }
std::string ClassNameOf(const QObject* O) { return O ? O->metaObject()->className() : "(nil)"; }

// A whole decimal integer; empty text counts as 0. Nothing for any other text.
std::optional<std::int32_t> ParseInt(const QString& Text) {
    // Surrounding blanks are dropped first, so " 42 " parses as 42.
    const std::string S = Text.trimmed().toStdString();
    if (S.empty()) return 0;
    std::int32_t Value = 0;
    const char* First = S.data();
    // from_chars accepts a leading '-' but not a '+', so a plus sign is skipped by hand: "+7"
    // gives 7.
    if (*First == '+') ++First;
    auto [End, Err] = std::from_chars(First, S.data() + S.size(), Value);
    // Refuses overflow, text without digits and any trailing characters, so "12a", "1.5" and
    // "99999999999" all give nothing.
    if (Err != std::errc() || End != S.data() + S.size()) return std::nullopt;
    return Value;
}

// The formatted text as an integer, 0 when it is not one.
std::int32_t FormattedToInt(const TVariable& V) { return ParseInt(QString::fromStdString(V.Formatted())).value_or(0); }

// Picks one text by priority: the first option set, in the order shown; DblExtra is the fallback.
// It is only reached when AnyVarText holds. Units are bracketed, so unit "V" gives "[V]".
QString VarText(const TVariable& V, TBindOptions O) {
    auto Unit = [](const std::string& S) { return QString::fromStdString(Fmt("[%s]", S.c_str())); };
    if (O.Has(boVarUnit)) return Unit(V.VarUnit());
    if (O.Has(boVarDesc)) return QString::fromStdString(V.VarDesc());
    if (O.Has(boVarHint)) return QString::fromStdString(V.VarHint());
    if (O.Has(boVarExtra)) return QString::fromStdString(V.VarExtra());
    if (O.Has(boDblUnit)) return Unit(V.DblUnit());
    if (O.Has(boDblDesc)) return QString::fromStdString(V.DblDesc());
    if (O.Has(boDblHint)) return QString::fromStdString(V.DblHint());
    return QString::fromStdString(V.DblExtra());
}

// Whether any of the eight description options is set; it decides the string branch in Configure.
bool AnyVarText(TBindOptions O) {
    for (TBindOption B : {boVarUnit, boVarDesc, boVarHint, boVarExtra, boDblUnit, boDblDesc, boDblHint, boDblExtra})
        if (O.Has(B)) return true;
    return false;
}

}  // namespace

// The position of the first equal entry, or -1. Example: {10, 20, 30} and 20 give 1.
int IntTableIndex(const std::vector<std::int32_t>& Values, std::int32_t Value) {
    auto It = std::find(Values.begin(), Values.end(), Value);
    return It == Values.end() ? -1 : static_cast<int>(It - Values.begin());
}

// Only the searched value is rounded, half to even, to tenths; the table entries are compared as
// stored. Example: 1.25 becomes 12.5, which rounds to 12, so the key is 1.2 and it matches an
// entry 1.2. An entry 1.25 never matches anything.
int DoubleTableIndex(const std::vector<double>& Values, double Value) {
    // Offsetting by 900 makes equal tenths compare equal as doubles.
    const double Key = RoundHalfEven(Value * 10) / 10 + 900;
    for (std::size_t I = 0; I < Values.size(); ++I) {
        const double Entry = Values[I] + 900;
        if (Entry == Key) return static_cast<int>(I);
    }
    return -1;
}

// Keeps raw pointers to the control, variable, property info and property owner. FDebugInfo reads
// "Control = name:class  Parent = name:class  Variable = name:class", and every binding error
// message below ends with it.
TBinding::TBinding(QObject* AControl, TVariable& Variable, const std::string& Category, const TPropertyInfo* AProperty,
                   QObject* AnInstance, TBindOptions Options)
    : FControl(AControl),
      FVariable(&Variable),
      FCategory(Category),
      FProperty(AProperty),
      FInstance(AnInstance),
      FOptions(Options) {
    const QObject* Parent = AControl ? AControl->parent() : nullptr;
    const std::string ParentText =
        Parent ? Fmt("Parent = %s:%s", ObjectName(Parent).c_str(), ClassNameOf(Parent).c_str()) : "Parent = (nil)";
    FDebugInfo = Fmt("Control = %s:%s  %s  Variable = %s:%s", ObjectName(AControl).c_str(),
                     ClassNameOf(AControl).c_str(), ParentText.c_str(), Variable.Name().c_str(), Variable.ClassName());
}

// Destruction disconnects the control's event, so a dead binding never gets a signal.
TBinding::~TBinding() { Unhook(); }

// Plain bindings have no value table. Only the array subclasses, which MakeBinding creates for
// boIntArray and boDoubleArray, override these two.
void TBinding::SetArray(const std::vector<std::int32_t>&, std::int32_t) {
    throw Exception(
        Fmt("Unable to set Integer array-index information for %s, use boIntArray if you need this", ClassName()));
}

void TBinding::SetArray(const std::vector<double>&, double) {
    throw Exception(
        Fmt("Unable to set Double array-index information for %s, use boDoubleArray if you need this", ClassName()));
}

// FChangeReasons packs the reasons into one byte, one bit per reason, at the bit number equal to
// the enum value. It is unpacked here and packed again below.
TChangeReasons TBinding::ChangeReasons() const {
    TChangeReasons R;
    const std::uint8_t Bits = FChangeReasons;
    for (TChangeReason C : {crInternal, crUserChange, crImmediate})
        if (Bits >> C & 1) R.Include(C);
    return R;
}

void TBinding::SetChangeReasons(TChangeReasons Value) {
    std::uint8_t Bits = 0;
    for (TChangeReason C : {crInternal, crUserChange, crImmediate})
        if (Value.Has(C)) Bits |= std::uint8_t(1u << C);
    FChangeReasons = Bits;
    // Any non-empty set of reasons also calls Marked.
    if (Bits != 0) Marked();
}

std::string TBinding::ControlName() const { return ObjectName(FControl); }

// The relay is stored and called through the binding rather than captured in the connection, so
// Unhook can drop it without reconnecting.
void TBinding::Hook(const TEventInfo& Event, TControlChangeEvent Relay) {
    FSavedEvent = Event.Name;
    FOnControlChange = std::move(Relay);
    // The context is the control itself: the connection goes with it.
    // The binding stays alive through the call even when a handler removes it.
    FConnection = Event.Connect(FControl, FControl, [Weak = weak_from_this()](int Button) {
        // weak_from_this only works once the binding is owned by a shared_ptr, as MakeBinding
        // arranges. Without that, the weak pointer is empty and every event is ignored here.
        const std::shared_ptr<TBinding> Self = Weak.lock();
        if (!Self) return;
        // A copy, so that an Unhook run by the relay itself cannot destroy the function that is
        // still executing.
        const TControlChangeEvent Relay = Self->FOnControlChange;
        if (Relay) Relay(Self->FControl, Button);
    });
}

// Can run more than once: the destructor and TVariableBindInfo::Remove both call it. It also
// clears the saved page handler.
void TBinding::Unhook() {
    if (FConnection) QObject::disconnect(FConnection);
    FConnection = {};
    FSavedEvent.clear();
    FOnControlChange = nullptr;
    FOnSavedControlChange = nullptr;
}

// A binding without a writer never touches its control. The control must exist and have an object
// name; otherwise an EBindingError is raised.
void TBinding::UpdateControl() {
    if (!HasWriter()) return;
    if (!FControl) throw EBindingError("- Control is empty");
    if (FControl->objectName().isEmpty()) throw EBindingError("--- Control.Name is empty");
    try {
        // Blocks the control's signals for the whole write, so setting the property does not fire
        // the change event and feed the value straight back through ControlChanged.
        const QSignalBlocker Blocker(FControl);
        if (FSnapshot) {
            TPropertyValue Value;
            {
                // The guard is held only while the variable is read. The widget is written after
                // it is released.
                TAtomicSectionGuard Guard;
                Value = FSnapshot(*FVariable);
            }
            if (!FInstance) throw EBindingError("- Property owner is gone");
            // Combo and list bindings with boFormatted get FApply from Configure, which maps text
            // to an item index. Every other binding writes the property directly.
            if (FApply)
                FApply(FInstance, Value);
            else
                WriteControlProperty(*FProperty, FInstance, Value);
        } else {
            // A page's own writer reads variables that the device thread copies into.
            TAtomicSectionGuard Guard;
            // crInternal tells the page's writer that the program, not the user, caused this
            // update.
            FOnVariableChange(TVariableChange{FControl, FVariable, crInternal});
        }
    } catch (const EBindingError& E) {
        // Binding errors are raised again with the debug text attached. Any other exception
        // becomes an EBindingError that names its class.
        throw EBindingError(std::string("UpdateControl ") + E.what() + "  [Binding.DebugInfo]  " + FDebugInfo);
    } catch (const std::exception& E) {
        throw EBindingError(Fmt("UpdateControl - exception %s: %s", ExceptionClassName(E).c_str(),
                                (std::string(E.what()) + "  [Binding.DebugInfo]  " + FDebugInfo).c_str()));
    }
}

// The reader's result decides whether the page's saved handler runs afterwards. A reader returns
// false when the edit changed nothing, such as a disabled item picked again.
void TBinding::ControlChanged(QObject* Sender, int Button) {
    bool CallSaved = true;
    try {
        if (FReader) {
            // When the property owner is gone, the reader gets an empty value instead of a read
            // from a null object.
            CallSaved = FReader(FInstance ? FProperty->Get(FInstance) : TPropertyValue());
        } else if (FOnCustomControlChange) {
            // Copied before the call for the same reason as in Hook: the handler may unbind.
            const TVariableChangeEvent Custom = FOnCustomControlChange;
            Custom(TVariableChange{FControl, FVariable, crUserChange});
        }
    } catch (const std::exception& E) {
        // An edit the variable refuses (out of range, not a number) is undone on the control.
        AddTimedHistoryEntry("[ControlChanged]",
                             std::string("Edit refused: ") + E.what() + "  [Binding.DebugInfo]  " + FDebugInfo);
        CallSaved = false;
        try {
            // Writes the variable's current value back over the refused edit. A failure here is
            // dropped, since nothing may leave the slot.
            UpdateControl();
        } catch (const std::exception&) {}
    }
    if (!CallSaved || !FOnSavedControlChange) return;
    // A copy: the page's handler may remove this very binding. Nothing may leave a Qt slot, so
    // its failure is logged instead.
    const TControlChangeEvent Saved = FOnSavedControlChange;
    // The debug text is copied as well, so the log line below reads no member after the handler
    // has run.
    const std::string DebugInfo = FDebugInfo;
    try {
        Saved(Sender, Button);
    } catch (const std::exception& E) {
        AddTimedHistoryEntry("[ControlChanged]", "EXCEPTION " + ExceptionClassName(E) + ": " + E.what() +
                                                     "  [Binding.DebugInfo]  " + DebugInfo);
    }
}

// Builds the converters but keeps the snapshot only when the binding writes the control
// (boReadOnly or boReadWrite). It keeps the reader only when it reads, which needs boReadWrite and
// an event. Combinations that are not supported raise Exception, and the message names the option
// to use instead.
void TBinding::Configure(const TEventInfo* Event) {
    const bool ReadWrite = FOptions.Has(boReadWrite);
    const bool Writes = FOptions.Has(boReadOnly) || ReadWrite;
    // A read-only binding never gets a reader, even when an event is passed.
    const bool Reads = ReadWrite && Event;
    const std::string PropName = FProperty ? FProperty->Name : std::string();
    const std::string TypeName = FProperty ? FProperty->TypeName : std::string();
    const TControlKind Kind = ControlKindOf(FControl);
    const bool ComboOrList = Kind == ckComboBox || Kind == ckListBox;
    const bool Disabled = FOptions.Has(boDisabledItem);
    const int OneBased = FOptions.Has(boOneBased) ? 1 : 0;
    // Events are checked only for reading bindings: a binding that only writes accepts any event.
    auto RequireNotify = [&] {
        if (Reads && Event->Kind != ekNotify)
            throw Exception(Fmt("Unsupported event type %s (%s)", Event->TypeName().c_str(), PropName.c_str()));
    };

    TBindingSnapshot Snapshot;
    TBindingReader Reader;
    // The readers capture this pointer by value and write the variable through it under the atomic
    // guard.
    auto Var = FVariable;

    // Wraps an integer converter pair in the disabled-item handling.
    auto DisabledAware = [&](TBindingSnapshot S, TBindingReader R) {
        if (!Disabled) {
            Snapshot = std::move(S);
            Reader = std::move(R);
            return;
        }
        Snapshot = [S](const TVariable& V) { return V.RawDataContainsOnly(0xFF) ? TPropertyValue(0) : S(V); };
        Reader = [Var, R](const TPropertyValue& Value) {
            if (Value.toInt() != 0) return R(Value);
            TAtomicSectionGuard Guard;
            if (Var->RawDataContainsOnly(0xFF)) return false;
            Var->RawDataFillWith(0xFF);
            return true;
        };
    };

    // FProperty must be set by now, since the switch reads its kind.
    switch (FProperty->Kind) {
        case pkInteger:
            if (FOptions.Has(boFormatted)) {
                if (ComboOrList) {
                    RequireNotify();
                    QObject* Control = FControl;
                    // Text values select the item whose text matches exactly, case included, and
                    // -1 selects nothing. Non-text values, such as the 0 of a disabled item, are
                    // written as they are.
                    FApply = [this, Control](QObject* Instance, const TPropertyValue& Value) {
                        if (Value.typeId() != QMetaType::QString) {
                            WriteControlProperty(*FProperty, Instance, Value);
                            return;
                        }
                        int Index = -1;
                        // Example: formatted "5" selects an item "5" but never "05" or " 5".
                        if (auto* C = qobject_cast<QComboBox*>(Control))
                            Index = C->findText(Value.toString(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
                        else if (auto* L = qobject_cast<QListWidget*>(Control)) {
                            for (int I = 0; I < L->count() && Index < 0; ++I)
                                if (L->item(I)->text() == Value.toString()) Index = I;
                        }
                        WriteControlProperty(*FProperty, Instance, Index);
                        // An editable combo shows the value even when it is no item, and loses
                        // a refused edit.
                        if (auto* C = qobject_cast<QComboBox*>(Control);
                            C && C->isEditable() && C->currentText() != Value.toString()) {
                            const QSignalBlocker Blocker(C);
                            C->setEditText(Value.toString());
                        }
                    };
                    DisabledAware(
                        [](const TVariable& V) { return TPropertyValue(QString::fromStdString(V.Formatted())); },
                        [Var, Control](const TPropertyValue&) {
                            QString Text;
                            if (auto* C = qobject_cast<QComboBox*>(Control))
                                Text = C->currentText();
                            else if (auto* L = qobject_cast<QListWidget*>(Control))
                                Text = L->currentItem() ? L->currentItem()->text() : QString();
                            const auto Parsed = ParseInt(Text);
                            // Text that is no number is refused, not stored as 0.
                            if (!Parsed) throw EVariableError("Not a number: " + Text.toStdString());
                            TAtomicSectionGuard Guard;
                            Var->SetIntValue(*Parsed);
                            return true;
                        });
                } else {
                    // On a control other than a combo or list, a formatted integer is only shown,
                    // and FormattedToInt turns text "12" into 12.
                    if (Reads)
                        throw Exception(Fmt("Unable to bind Formatted to property %s (%s), use boIntValue instead",
                                            PropName.c_str(), TypeName.c_str()));
                    DisabledAware([](const TVariable& V) { return TPropertyValue(FormattedToInt(V)); }, {});
                }
            } else if (FOptions.Has(boIntArray) || FOptions.Has(boDoubleArray)) {
                RequireNotify();
                // A variable value that is not in the table shows as -1, no selection, on combos
                // and lists, and as 0 on other controls.
                const int Missing = ComboOrList ? -1 : 0;
                if (FOptions.Has(boIntArray)) {
                    // This cast relies on MakeBinding, which creates a TIntArrayBinding whenever
                    // boIntArray is set; the double branch relies on the same.
                    auto* Self = static_cast<TIntArrayBinding*>(this);
                    DisabledAware(
                        [Self, Missing](const TVariable& V) {
                            const int I = IntTableIndex(Self->TabInteger(), V.IntValue());
                            return TPropertyValue(I < 0 ? Missing : I);
                        },
                        [Self, Var](const TPropertyValue& Value) {
                            const auto& Tab = Self->TabInteger();
                            int I = Value.toInt();
                            // An index outside the table falls back to the default. Example: table
                            // {1, 2, 4} with default 2 has default index 1, so index -1 stores 2.
                            if (I < 0 || I >= static_cast<int>(Tab.size())) I = Self->DefaultIndex();
                            // If the default index is out of range too, as with an empty table, 0
                            // is stored.
                            const std::int32_t New = I >= 0 && I < static_cast<int>(Tab.size()) ? Tab[I] : 0;
                            TAtomicSectionGuard Guard;
                            Var->SetIntValue(New);
                            return true;
                        });
                } else {
                    auto* Self = static_cast<TDoubleArrayBinding*>(this);
                    DisabledAware(
                        [Self, Missing](const TVariable& V) {
                            const int I = DoubleTableIndex(Self->TabDouble(), V.DoubleValue());
                            return TPropertyValue(I < 0 ? Missing : I);
                        },
                        [Self, Var](const TPropertyValue& Value) {
                            const auto& Tab = Self->TabDouble();
                            int I = Value.toInt();
                            if (I < 0 || I >= static_cast<int>(Tab.size())) I = Self->DefaultIndex();
                            const double New = I >= 0 && I < static_cast<int>(Tab.size()) ? Tab[I] : 0.0;
                            TAtomicSectionGuard Guard;
                            Var->SetDoubleValue(New);
                            return true;
                        });
                }
            } else if (FOptions.Has(boIntValue) || FOptions.Has(boBoolValue)) {
                // Integer values may also follow up-down clicks, not only notify events.
                if (Reads && Event->Kind != ekNotify && Event->Kind != ekUDClick)
                    throw Exception(Fmt("Unsupported event type %s (%s)", Event->TypeName().c_str(), PropName.c_str()));
                // With boOneBased the control counts from 0 while the variable counts from 1.
                // Variable 1 shows as 0, and choosing 0 stores 1.
                DisabledAware([OneBased](const TVariable& V) { return TPropertyValue(V.IntValue() - OneBased); },
                              [Var, OneBased](const TPropertyValue& Value) {
                                  TAtomicSectionGuard Guard;
                                  Var->SetIntValue(Value.toInt() + OneBased);
                                  return true;
                              });
            } else {
                throw Exception(
                    "No required binding option specified for Integer property, use one of: boFormatted, boIntValue, "
                    "boBoolValue");
            }
            break;
        case pkFloat:
            // Float properties take only boDoubleValue and have no disabled-item handling.
            if (!FOptions.Has(boDoubleValue))
                throw Exception("No required binding option specified for Float property, use one of: boDoubleValue");
            RequireNotify();
            Snapshot = [](const TVariable& V) { return TPropertyValue(V.DoubleValue()); };
            Reader = [Var](const TPropertyValue& Value) {
                TAtomicSectionGuard Guard;
                Var->SetDoubleValue(Value.toDouble());
                return true;
            };
            break;
        case pkEnumeration:
            if (FOptions.Has(boIntValue)) {
                RequireNotify();
                DisabledAware([](const TVariable& V) { return TPropertyValue(V.IntValue()); },
                              [Var](const TPropertyValue& Value) {
                                  TAtomicSectionGuard Guard;
                                  Var->SetIntValue(Value.toInt());
                                  return true;
                              });
            } else if (FOptions.Has(boBoolValue)) {
                RequireNotify();
                // A TBoolVariable is shown and set through its enabled flag; any other variable is
                // shown and set through its integer value.
                DisabledAware(
                    [](const TVariable& V) {
                        if (auto* B = dynamic_cast<const TBoolVariable*>(&V))
                            return TPropertyValue(B->Enabled() ? 1 : 0);
                        return TPropertyValue(V.IntValue());
                    },
                    [Var](const TPropertyValue& Value) {
                        TAtomicSectionGuard Guard;
                        if (auto* B = dynamic_cast<TBoolVariable*>(Var))
                            B->SetEnabled(Value.toInt() != 0);
                        else
                            Var->SetIntValue(Value.toInt());
                        return true;
                    });
            } else {
                throw Exception(
                    "No required binding option specified for Enumeration property, use one of: boIntValue, "
                    "boBoolValue");
            }
            break;
        case pkString:
            // Formatted text and the description options only display. Only boStringValue on a
            // TStringVariable can also read edits back, which the check below enforces.
            if (FOptions.Has(boFormatted)) {
                Snapshot = [](const TVariable& V) { return TPropertyValue(QString::fromStdString(V.Formatted())); };
            } else if (AnyVarText(FOptions)) {
                const TBindOptions O = FOptions;
                Snapshot = [O](const TVariable& V) { return TPropertyValue(VarText(V, O)); };
            } else if (FOptions.Has(boStringValue)) {
                if (!dynamic_cast<TStringVariable*>(Var))
                    throw Exception(Fmt("Unable to bind StringValue (read mode) for variable %s (%s), it is not a %s",
                                        Var->Name().c_str(), Var->ClassName(), "TStringVariable"));
                RequireNotify();
                Snapshot = [](const TVariable& V) {
                    return TPropertyValue(QString::fromStdString(static_cast<const TStringVariable&>(V).StringValue()));
                };
                Reader = [Var](const TPropertyValue& Value) {
                    TAtomicSectionGuard Guard;
                    static_cast<TStringVariable*>(Var)->SetStringValue(Value.toString().toStdString());
                    return true;
                };
            } else if (!FOptions.Has(boIntValue)) {
                throw Exception("Unsupported combination of binding options");
            } else {
                throw Exception(Fmt("Unable to bind IntValue to property %s (%s), use boFormatted instead",
                                    PropName.c_str(), TypeName.c_str()));
            }
            if (Reads && !FOptions.Has(boStringValue))
                throw Exception(Fmt("Unable to bind property %s for variable %s (%s), use boStringValue instead",
                                    PropName.c_str(), Var->Name().c_str(), Var->ClassName()));
            break;
        default:
            throw Exception(Fmt("Binding not implemented for property: %s of type: %s", PropName.c_str(),
                                PropertyKindName(FProperty->Kind).c_str()));
    }

    // The converters that are not kept are dropped here, so a write-only binding leaves FReader
    // empty.
    if (Writes) FSnapshot = std::move(Snapshot);
    if (Reads) FReader = std::move(Reader);
}

// When Default occurs more than once, the last match becomes the default index: {10, 20, 20} with
// 20 gives 2. When it is absent, Exception is raised and the old table stays.
void TIntArrayBinding::SetArray(const std::vector<std::int32_t>& Values, std::int32_t Default) {
    int Index = -1;
    for (std::size_t I = 0; I < Values.size(); ++I)
        if (Values[I] == Default) Index = static_cast<int>(I);
    if (Index < 0) throw Exception(Fmt("Default value (%d) not found in passed IntArray", Default));
    FTabInteger = Values;
    FDefaultIndex = Index;
}

// Unlike DoubleTableIndex, this compares with exact equality and without rounding, so Default must
// equal an entry bit for bit.
void TDoubleArrayBinding::SetArray(const std::vector<double>& Values, double Default) {
    int Index = -1;
    for (std::size_t I = 0; I < Values.size(); ++I)
        if (Values[I] == Default) Index = static_cast<int>(I);
    if (Index < 0) throw Exception(Fmt("Default value (%f) not found in passed DoubleArray", Default));
    FTabDouble = Values;
    FDefaultIndex = Index;
}

// boIntArray wins when both array options are set, the same order Configure checks. make_shared
// gives the ownership that Hook's weak_from_this needs.
std::shared_ptr<TBinding> TVariableBindInfo::MakeBinding(QObject* AControl, TVariable& Variable, TBindOptions Options,
                                                         QObject* AnInstance, const TPropertyInfo* AProperty,
                                                         const std::string& Category) {
    if (Options.Has(boIntArray))
        return std::make_shared<TIntArrayBinding>(AControl, Variable, Category, AProperty, AnInstance, Options);
    if (Options.Has(boDoubleArray))
        return std::make_shared<TDoubleArrayBinding>(AControl, Variable, Category, AProperty, AnInstance, Options);
    return std::make_shared<TBinding>(AControl, Variable, Category, AProperty, AnInstance, Options);
}

// The returned reference stays valid while the binding is in the list: the vector moves the
// pointers, not the binding.
TBinding& TVariableBindInfo::AddBinding(QObject* AControl, TVariable& Variable, TBindOptions Options,
                                        QObject* AnInstance, const TPropertyInfo* AProperty,
                                        const std::string& Category) {
    FBindings.push_back(MakeBinding(AControl, Variable, Options, AnInstance, AProperty, Category));
    return *FBindings.back();
}

void TVariableBindInfo::Append(std::shared_ptr<TBinding> Binding) { FBindings.push_back(std::move(Binding)); }

// A binding not in the list is ignored. It is unhooked before release, so no signal reaches it
// even if a running handler still holds a shared_ptr to it.
void TVariableBindInfo::Remove(TBinding& Binding) {
    auto It = std::find_if(FBindings.begin(), FBindings.end(), [&](const auto& B) { return B.get() == &Binding; });
    if (It == FBindings.end()) return;
    (*It)->Unhook();
    FBindings.erase(It);
}

// Sets the variable's changed flag and requests an update from every one of its bindings, or
// withdraws the request when Value is false.
void TVariableBindInfo::SetChanged(bool Value) {
    FChanged = Value;
    for (auto& B : FBindings) B->SetRequiresUpdate(Value);
}

}  // namespace kestro
