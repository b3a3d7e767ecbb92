#pragma once

#include "app/widget_adapters.h"
#include "core/common/exception.h"
#include "core/model/variable.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

enum TBindOption : std::uint8_t {
    boReadOnly,
    boReadWrite,
    boCustomHandler,
    boIntValue,
    boDoubleValue,
    boFormatted,
    boBoolValue,
    boStringValue,
    boVarUnit,
    boVarDesc,
    boVarHint,
    boVarExtra,
    boDblUnit,
    boDblDesc,
    boDblHint,
    boDblExtra,
    boIntArray,
    boDoubleArray,
    boOneBased,
    boDisabledItem
};
using TBindOptions = TSet<TBindOption, 32>;

enum TChangeReason : std::uint8_t { crInternal, crUserChange, crImmediate };
using TChangeReasons = TSet<TChangeReason, 8>;

struct TVariableChange {
    QObject* Control = nullptr;
    TVariable* Variable = nullptr;
    TChangeReason Reason = crInternal;
};
using TVariableChangeEvent = std::function<void(const TVariableChange&)>;
// What runs after a binding's own work on a user edit: the sender, and the button of an up-down
// click (0 for other events).
using TControlChangeEvent = std::function<void(QObject* Sender, int Button)>;

// A fault found while a bound control is refreshed.
class EBindingError : public Exception {
public:
    using Exception::Exception;
};

// A property value read from a variable under the atomic section, to be written to the control
// after the section is left: a control's signal handlers may take the manager's lock.
using TBindingSnapshot = std::function<TPropertyValue(const TVariable&)>;
// Control → variable: the property's current value, turned into a variable write. Returns
// whether the edit changed anything the page's own handler must hear of; raises when the
// variable refuses the value.
using TBindingReader = std::function<bool(const TPropertyValue&)>;
// Writes a snapshot into the control where a plain property write is not enough.
using TBindingApply = std::function<void(QObject* Instance, const TPropertyValue&)>;

class TBaseLogic;

// The class name of an exception as logs show it.
std::string ExceptionClassName(const std::exception& E);

// One variable bound to one property of one control. Made by TBaseLogic::Bind only.
class TBinding : public std::enable_shared_from_this<TBinding> {
public:
    TBinding(QObject* AControl, TVariable& Variable, const std::string& Category, const TPropertyInfo* AProperty,
             QObject* AnInstance, TBindOptions Options);
    virtual ~TBinding();
    TBinding(const TBinding&) = delete;
    TBinding& operator=(const TBinding&) = delete;

    virtual const char* ClassName() const { return "TBinding"; }
    virtual void SetArray(const std::vector<std::int32_t>& Values, std::int32_t Default);
    virtual void SetArray(const std::vector<double>& Values, double Default);

    // Null once the control has been destroyed.
    QObject* Control() const { return FControl; }
    TVariable& Variable() const { return *FVariable; }
    const std::string& Category() const { return FCategory; }
    QObject* Instance() const { return FInstance; }
    const TPropertyInfo* Property() const { return FProperty; }
    TBindOptions Options() const { return FOptions; }
    TChangeReasons ChangeReasons() const;
    void SetChangeReasons(TChangeReasons Value);
    bool RequiresUpdate() const { return FChangeReasons.load() != 0; }
    // True adds crInternal to the reasons; false clears them all.
    void SetRequiresUpdate(bool Value) {
        if (Value) {
            FChangeReasons.fetch_or(std::uint8_t(1u << crInternal));
            Marked();
        } else {
            FChangeReasons = 0;
        }
    }
    // Grows whenever any binding is marked for an update: a refresh that finds it unchanged
    // since it last left every binding clean need not look at them.
    static unsigned Marks() { return FMarks.load(); }
    // The name of the event the binding listens to; empty when none.
    const std::string& SavedEvent() const { return FSavedEvent; }
    // Runs after the binding's own work on a user edit (a page's own handler of that event).
    const TControlChangeEvent& OnSavedControlChange() const { return FOnSavedControlChange; }
    void SetOnSavedControlChange(TControlChangeEvent Value) { FOnSavedControlChange = std::move(Value); }
    const TControlChangeEvent& OnControlChange() const { return FOnControlChange; }
    const TVariableChangeEvent& OnVariableChange() const { return FOnVariableChange; }
    void SetOnVariableChange(TVariableChangeEvent Value) { FOnVariableChange = std::move(Value); }
    const TVariableChangeEvent& OnCustomControlChange() const { return FOnCustomControlChange; }
    void SetOnCustomControlChange(TVariableChangeEvent Value) { FOnCustomControlChange = std::move(Value); }
    const std::string& DebugInfo() const { return FDebugInfo; }

    // The built-in converters (absent on custom-handler bindings).
    bool HasWriter() const { return static_cast<bool>(FSnapshot) || static_cast<bool>(FOnVariableChange); }
    const TBindingSnapshot& Snapshot() const { return FSnapshot; }

    // The control's text for refresh traces.
    std::string ControlName() const;

    // Writes the variable's value into the control: the built-in converter reads it under the
    // atomic section and writes the control after leaving it, with the control's signals
    // blocked; a custom writer runs under the section with the signals blocked. GUI thread only.
    void UpdateControl();

protected:
    friend class TBaseLogic;
    friend class TVariableBindInfo;

    // Listens to the event; the connection is the binding's own, so removing the binding
    // leaves every other handler of the control alone.
    void Hook(const TEventInfo& Event, TControlChangeEvent Relay);
    void Unhook();
    // Chooses and checks the converters; raises when the options do not fit the property.
    void Configure(const TEventInfo* Event);
    // A user edit: the reader or the custom handler, then the page's own handler. An edit the
    // variable refuses is undone on the control.
    void ControlChanged(QObject* Sender, int Button);

    QPointer<QObject> FControl;
    TVariable* FVariable;
    std::string FCategory;
    static void Marked() { FMarks.fetch_add(1); }

    std::atomic<std::uint8_t> FChangeReasons{0};
    static inline std::atomic<unsigned> FMarks{0};
    const TPropertyInfo* FProperty;
    QPointer<QObject> FInstance;
    TBindOptions FOptions;
    std::string FSavedEvent;
    QMetaObject::Connection FConnection;
    TControlChangeEvent FOnSavedControlChange;
    TControlChangeEvent FOnControlChange;
    TVariableChangeEvent FOnVariableChange;
    TVariableChangeEvent FOnCustomControlChange;
    TBindingSnapshot FSnapshot;
    TBindingApply FApply;
    TBindingReader FReader;
    std::string FDebugInfo;
};

class TIntArrayBinding : public TBinding {
public:
    using TBinding::SetArray;
    using TBinding::TBinding;
    const char* ClassName() const override { return "TIntArrayBinding"; }
    void SetArray(const std::vector<std::int32_t>& Values, std::int32_t Default) override;
    const std::vector<std::int32_t>& TabInteger() const { return FTabInteger; }
    std::int32_t DefaultIndex() const { return FDefaultIndex; }

private:
    std::vector<std::int32_t> FTabInteger;
    std::int32_t FDefaultIndex = -1;
};

class TDoubleArrayBinding : public TBinding {
public:
    using TBinding::SetArray;
    using TBinding::TBinding;
    const char* ClassName() const override { return "TDoubleArrayBinding"; }
    void SetArray(const std::vector<double>& Values, double Default) override;
    const std::vector<double>& TabDouble() const { return FTabDouble; }
    std::int32_t DefaultIndex() const { return FDefaultIndex; }

private:
    std::vector<double> FTabDouble;
    std::int32_t FDefaultIndex = -1;
};

// Table lookups shared by the table bindings and the hand-driven combo helpers.
// The first index whose entry equals Value; -1 when none.
int IntTableIndex(const std::vector<std::int32_t>& Values, std::int32_t Value);
// The first index whose entry equals Value rounded to a tenth (ties to even), compared after
// adding 900 to both; -1 when none.
int DoubleTableIndex(const std::vector<double>& Values, double Value);

// All bindings of one variable, in creation order. The list changes under the logic's lock of
// its bound variables.
// Per OBD reading, the binding of the live data page's "Read from OBD" box, keyed by the reading's
// variable: the recorder mirrors the boxes of the OBD values it shows.
using TAllowsBindings = std::map<const TVariable*, std::shared_ptr<TBinding>>;

class TVariableBindInfo {
public:
    explicit TVariableBindInfo(TVariable& Variable) : FVariable(&Variable) {}

    TVariable& Variable() const { return *FVariable; }
    // The binding of the class the options ask for, not yet in the list.
    static std::shared_ptr<TBinding> MakeBinding(QObject* AControl, TVariable& Variable, TBindOptions Options,
                                                 QObject* AnInstance, const TPropertyInfo* AProperty,
                                                 const std::string& Category);
    TBinding& AddBinding(QObject* AControl, TVariable& Variable, TBindOptions Options, QObject* AnInstance,
                         const TPropertyInfo* AProperty, const std::string& Category);
    void Append(std::shared_ptr<TBinding> Binding);
    void Remove(TBinding& Binding);
    bool Changed() const { return FChanged; }
    void SetChanged(bool Value);
    int BindingCount() const { return static_cast<int>(FBindings.size()); }
    // Shared so that a refresh in progress keeps a binding alive that a writer removes.
    const std::vector<std::shared_ptr<TBinding>>& Bindings() const { return FBindings; }

private:
    TVariable* FVariable;
    std::atomic<bool> FChanged{false};
    std::vector<std::shared_ptr<TBinding>> FBindings;
};

}  // namespace kestro
