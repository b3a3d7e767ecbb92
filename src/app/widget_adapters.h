#pragma once

// The named, typed view of controls that binding works through: properties read and written as
// tagged values, and named events, each adapted from a widget class's own properties and signals.

#include <QMetaObject>
#include <QObject>
#include <QVariant>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

enum TPropertyKind { pkInteger, pkEnumeration, pkFloat, pkString, pkObject, pkOther };

// Integer and enumeration properties hold an int (a boolean as 0/1), float ones a double, string
// ones a QString, object ones a QObject*.
using TPropertyValue = QVariant;

struct TPropertyInfo {
    std::string Name;  // as bindings name it: "ItemIndex", "Caption", "Font.Color"
    TPropertyKind Kind = pkOther;
    std::string TypeName;  // "Integer", "Boolean", "Double", "TCaption", "TColor"...
    std::function<TPropertyValue(const QObject*)> Get;
    std::function<void(QObject*, const TPropertyValue&)> Set;  // null: read-only
};

enum TEventKind { ekNotify, ekUDClick };

// Handler of a control's event: the button of an up-down click, 0 for other events.
using TEventHandler = std::function<void(int Button)>;

struct TEventInfo {
    std::string Name;  // "OnChange", "OnClick", "OnExit"
    TEventKind Kind = ekNotify;
    std::string TypeName() const { return Kind == ekUDClick ? "TUDClickEvent" : "TNotifyEvent"; }
    // Connects Handler to the user-change signal of Control; Handler runs in Context's thread
    // and goes with Context.
    std::function<QMetaObject::Connection(QObject* Control, QObject* Context, TEventHandler Handler)> Connect;
};

// What the converters treat differently.
enum TControlKind { ckOther, ckComboBox, ckListBox };

// The adapter of one widget class. Its properties and events extend those of the adapters of
// its base classes; a name it repeats overrides theirs.
struct TWidgetAdapter {
    const QMetaObject* Class = nullptr;
    TControlKind ControlKind = ckOther;
    std::vector<TPropertyInfo> Properties;
    std::vector<TEventInfo> Events;
};

// Registers an adapter (the program's own widgets register theirs at start-up). The adapters of
// the Qt widgets that are bound come built in. Programmatic writes through an adapter's setters
// never emit its events.
void RegisterWidgetAdapter(TWidgetAdapter Adapter);

// The property Name of Instance: an adapter's first, then a Qt property of that name. Null when
// there is none. The result lives as long as the program.
const TPropertyInfo* FindControlProperty(const QObject* Instance, std::string_view Name);
const TEventInfo* FindControlEvent(const QObject* Control, std::string_view Name);
TControlKind ControlKindOf(const QObject* Control);
// The name of a property kind as errors show it: "tkInteger", "tkFloat"...
std::string PropertyKindName(TPropertyKind Kind);

// Writes Value with Control's signals blocked, and only when it differs from what it shows:
// rewriting a text moves the user's cursor.
void WriteControlProperty(const TPropertyInfo& Property, QObject* Instance, const TPropertyValue& Value);

}  // namespace kestro
