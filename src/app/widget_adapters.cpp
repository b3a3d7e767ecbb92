/*
 * Maps named properties and events onto Qt widgets through one process-wide registry of adapters.
 * Each adapter ties a class's QMetaObject to getter and setter lambdas and to signal connectors.
 * Registry() adds the built-in adapters on its first call, and RegisterWidgetAdapter appends more
 * later. A lookup walks the instance's class chain from the most derived class up and, within each
 * class, the adapters from newest to oldest. A property name no adapter knows falls back to Qt's
 * meta-properties, and the info built for it is cached. WriteControlProperty writes only changed
 * values, with signals blocked.
 */
#include "app/widget_adapters.h"
#include "widgets/live_value.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace kestro {

namespace {

// 0xBBGGRR, as the program's colours are kept.
int ColorRef(const QColor& C) { return C.red() | C.green() << 8 | C.blue() << 16; }
// The inverse of ColorRef, with bits above the blue byte ignored. For example, red 0x12, green
// 0x34 and blue 0x56 give 0x563412, and 0x563412 gives back 0x12, 0x34 and 0x56.
QColor FromColorRef(int V) { return QColor(V & 0xFF, V >> 8 & 0xFF, V >> 16 & 0xFF); }

// The built-in getters and setters use this cast's result without a null check. They are reached
// through an adapter whose Class lies in the instance's own class chain.
template <class W>
W* As(QObject* O) {
    return qobject_cast<W*>(O);
}
template <class W>
const W* As(const QObject* O) {
    return qobject_cast<const W*>(O);
}

// Set may be empty; the info then has no setter, and WriteControlProperty leaves such a property
// alone.
TPropertyInfo IntProp(std::string Name, std::function<int(const QObject*)> Get, std::function<void(QObject*, int)> Set,
                      std::string TypeName = "Integer") {
    TPropertyInfo P;
    P.Name = std::move(Name);
    P.Kind = pkInteger;
    P.TypeName = std::move(TypeName);
    P.Get = [Get](const QObject* O) { return TPropertyValue(Get(O)); };
    if (Set) P.Set = [Set](QObject* O, const TPropertyValue& V) { Set(O, V.toInt()); };
    return P;
}

// A bool travels as an enumeration of 0 and 1; on writing, any non-zero value, such as 2, means
// true.
TPropertyInfo BoolProp(std::string Name, std::function<bool(const QObject*)> Get,
                       std::function<void(QObject*, bool)> Set) {
    TPropertyInfo P;
    P.Name = std::move(Name);
    P.Kind = pkEnumeration;
    P.TypeName = "Boolean";
    P.Get = [Get](const QObject* O) { return TPropertyValue(Get(O) ? 1 : 0); };
    if (Set) P.Set = [Set](QObject* O, const TPropertyValue& V) { Set(O, V.toInt() != 0); };
    return P;
}

TPropertyInfo StringProp(std::string Name, std::function<QString(const QObject*)> Get,
                         std::function<void(QObject*, const QString&)> Set, std::string TypeName = "TCaption") {
    TPropertyInfo P;
    P.Name = std::move(Name);
    P.Kind = pkString;
    P.TypeName = std::move(TypeName);
    P.Get = [Get](const QObject* O) { return TPropertyValue(Get(O)); };
    if (Set) P.Set = [Set](QObject* O, const TPropertyValue& V) { Set(O, V.toString()); };
    return P;
}

TPropertyInfo FloatProp(std::string Name, std::function<double(const QObject*)> Get,
                        std::function<void(QObject*, double)> Set) {
    TPropertyInfo P;
    P.Name = std::move(Name);
    P.Kind = pkFloat;
    P.TypeName = "Double";
    P.Get = [Get](const QObject* O) { return TPropertyValue(Get(O)); };
    if (Set) P.Set = [Set](QObject* O, const TPropertyValue& V) { Set(O, V.toDouble()); };
    return P;
}

// An event on a signal; Handler gets 0 as the button.
template <class W, class Signal>
TEventInfo Event(std::string Name, Signal Sig, TEventKind Kind = ekNotify) {
    TEventInfo E;
    E.Name = std::move(Name);
    E.Kind = Kind;
    // Gives an empty connection when Control is not a W. Otherwise the lambda accepts any signal
    // arguments, drops them and calls Handler(0), and Context as the receiver ends the connection
    // when Context is destroyed.
    E.Connect = [Sig](QObject* Control, QObject* Context, TEventHandler Handler) {
        W* Widget = As<W>(Control);
        if (!Widget) return QMetaObject::Connection();
        return QObject::connect(Widget, Sig, Context, [Handler](auto&&...) { Handler(0); });
    };
    return E;
}

// The deque keeps earlier adapters in place on push_back, and the cached infos are held by
// unique_ptr. So the pointers into Properties, Events and QtProperties that the lookups return
// outlive later registrations.
struct TRegistry {
    std::mutex Lock;
    std::deque<TWidgetAdapter> Adapters;  // stable addresses
    std::map<std::pair<const QMetaObject*, std::string>, std::unique_ptr<TPropertyInfo>> QtProperties;
    bool BuiltIn = false;
};

TRegistry& Registry();

// QWidget's adapter is the last stop of every widget's class walk, so its properties apply to all
// widgets that have no closer match.
void AddBuiltIns(TRegistry& R) {
    TWidgetAdapter Widget{&QWidget::staticMetaObject, ckOther, {}, {}};
    Widget.Properties = {
        StringProp(
            "Hint", [](const QObject* O) { return As<QWidget>(O)->toolTip(); },
            [](QObject* O, const QString& S) { As<QWidget>(O)->setToolTip(S); }, "string"),
        BoolProp(
            "Enabled", [](const QObject* O) { return As<QWidget>(O)->isEnabled(); },
            [](QObject* O, bool B) { As<QWidget>(O)->setEnabled(B); }),
        BoolProp(
            "Visible", [](const QObject* O) { return !As<QWidget>(O)->isHidden(); },
            [](QObject* O, bool B) { As<QWidget>(O)->setVisible(B); }),
        IntProp(
            "Color", [](const QObject* O) { return ColorRef(As<QWidget>(O)->palette().color(QPalette::Window)); },
            [](QObject* O, int V) {
                auto* W = As<QWidget>(O);
                QPalette P = W->palette();
                P.setColor(QPalette::Window, FromColorRef(V));
                W->setPalette(P);
                // The palette's Window colour is painted behind a widget only when it fills its
                // background.
                W->setAutoFillBackground(true);
            },
            "TColor"),
        // A font is no object of its own here: the widget publishes the colour path whole.
        IntProp(
            "Font.Color",
            [](const QObject* O) { return ColorRef(As<QWidget>(O)->palette().color(QPalette::WindowText)); },
            [](QObject* O, int V) {
                auto* W = As<QWidget>(O);
                QPalette P = W->palette();
                P.setColor(QPalette::WindowText, FromColorRef(V));
                // Edits and buttons draw their text with Text and ButtonText, so all three roles
                // get the colour.
                P.setColor(QPalette::Text, FromColorRef(V));
                P.setColor(QPalette::ButtonText, FromColorRef(V));
                W->setPalette(P);
            },
            "TColor"),
    };
    R.Adapters.push_back(std::move(Widget));

    TWidgetAdapter Combo{&QComboBox::staticMetaObject, ckComboBox, {}, {}};
    Combo.Properties = {
        IntProp(
            "ItemIndex", [](const QObject* O) { return As<QComboBox>(O)->currentIndex(); },
            [](QObject* O, int V) { As<QComboBox>(O)->setCurrentIndex(V); }),
        StringProp(
            "Text", [](const QObject* O) { return As<QComboBox>(O)->currentText(); },
            [](QObject* O, const QString& S) {
                // An editable combo takes the text as typed. Otherwise findText gives -1 for an
                // unknown text, and the selection is cleared.
                auto* C = As<QComboBox>(O);
                if (C->isEditable())
                    C->setEditText(S);
                else
                    C->setCurrentIndex(C->findText(S));
            }),
    };
    // A choice of the user's only: a refill or a programmatic selection is none.
    Combo.Events = {Event<QComboBox>("OnChange", &QComboBox::activated),
                    Event<QComboBox>("OnClick", &QComboBox::activated)};
    R.Adapters.push_back(std::move(Combo));

    TWidgetAdapter List{&QListWidget::staticMetaObject, ckListBox, {}, {}};
    List.Properties = {IntProp(
        "ItemIndex", [](const QObject* O) { return As<QListWidget>(O)->currentRow(); },
        [](QObject* O, int V) { As<QListWidget>(O)->setCurrentRow(V); })};
    List.Events = {Event<QListWidget>("OnClick", &QListWidget::currentRowChanged),
                   Event<QListWidget>("OnChange", &QListWidget::currentRowChanged)};
    R.Adapters.push_back(std::move(List));

    TWidgetAdapter Spin{&QSpinBox::staticMetaObject, ckOther, {}, {}};
    // The same spin value is published under both names, "Position" and "Value".
    for (const char* Name : {"Position", "Value"})
        Spin.Properties.push_back(IntProp(
            Name, [](const QObject* O) { return As<QSpinBox>(O)->value(); },
            [](QObject* O, int V) { As<QSpinBox>(O)->setValue(V); }));
    Spin.Properties.push_back(IntProp(
        "Min", [](const QObject* O) { return As<QSpinBox>(O)->minimum(); },
        [](QObject* O, int V) { As<QSpinBox>(O)->setMinimum(V); }));
    Spin.Properties.push_back(IntProp(
        "Max", [](const QObject* O) { return As<QSpinBox>(O)->maximum(); },
        [](QObject* O, int V) { As<QSpinBox>(O)->setMaximum(V); }));
    // Both events follow valueChanged; only the kind differs, ekUDClick for OnClick.
    Spin.Events = {Event<QSpinBox>("OnChange", &QSpinBox::valueChanged),
                   Event<QSpinBox>("OnClick", &QSpinBox::valueChanged, ekUDClick)};
    R.Adapters.push_back(std::move(Spin));

    TWidgetAdapter DSpin{&QDoubleSpinBox::staticMetaObject, ckOther, {}, {}};
    DSpin.Properties = {FloatProp(
        "Value", [](const QObject* O) { return As<QDoubleSpinBox>(O)->value(); },
        [](QObject* O, double V) { As<QDoubleSpinBox>(O)->setValue(V); })};
    DSpin.Events = {Event<QDoubleSpinBox>("OnChange", &QDoubleSpinBox::valueChanged)};
    R.Adapters.push_back(std::move(DSpin));

    // Registered on QAbstractSlider, so every slider subclass finds it through the class walk.
    TWidgetAdapter Slider{&QAbstractSlider::staticMetaObject, ckOther, {}, {}};
    Slider.Properties = {IntProp(
                             "Position", [](const QObject* O) { return As<QAbstractSlider>(O)->value(); },
                             [](QObject* O, int V) { As<QAbstractSlider>(O)->setValue(V); }),
                         IntProp(
                             "Min", [](const QObject* O) { return As<QAbstractSlider>(O)->minimum(); },
                             [](QObject* O, int V) { As<QAbstractSlider>(O)->setMinimum(V); }),
                         IntProp(
                             "Max", [](const QObject* O) { return As<QAbstractSlider>(O)->maximum(); },
                             [](QObject* O, int V) { As<QAbstractSlider>(O)->setMaximum(V); })};
    Slider.Events = {Event<QAbstractSlider>("OnChange", &QAbstractSlider::valueChanged)};
    R.Adapters.push_back(std::move(Slider));

    // Down and Checked both read and write the checked state.
    TWidgetAdapter Button{&QAbstractButton::staticMetaObject, ckOther, {}, {}};
    Button.Properties = {
        StringProp(
            "Caption", [](const QObject* O) { return As<QAbstractButton>(O)->text(); },
            [](QObject* O, const QString& S) { As<QAbstractButton>(O)->setText(S); }),
        BoolProp(
            "Checked", [](const QObject* O) { return As<QAbstractButton>(O)->isChecked(); },
            [](QObject* O, bool B) { As<QAbstractButton>(O)->setChecked(B); }),
        BoolProp(
            "Down", [](const QObject* O) { return As<QAbstractButton>(O)->isChecked(); },
            [](QObject* O, bool B) { As<QAbstractButton>(O)->setChecked(B); }),
    };
    // clicked is the user's alone: setChecked does not emit it.
    Button.Events = {Event<QAbstractButton>("OnClick", &QAbstractButton::clicked),
                     Event<QAbstractButton>("OnChange", &QAbstractButton::clicked)};
    R.Adapters.push_back(std::move(Button));

    TWidgetAdapter Label{&QLabel::staticMetaObject, ckOther, {}, {}};
    Label.Properties = {StringProp(
        "Caption", [](const QObject* O) { return As<QLabel>(O)->text(); },
        [](QObject* O, const QString& S) { As<QLabel>(O)->setText(S); })};
    R.Adapters.push_back(std::move(Label));

    TWidgetAdapter Edit{&QLineEdit::staticMetaObject, ckOther, {}, {}};
    Edit.Properties = {StringProp(
        "Text", [](const QObject* O) { return As<QLineEdit>(O)->text(); },
        [](QObject* O, const QString& S) { As<QLineEdit>(O)->setText(S); })};
    Edit.Events = {Event<QLineEdit>("OnChange", &QLineEdit::textEdited),
                   Event<QLineEdit>("OnExit", &QLineEdit::editingFinished)};
    R.Adapters.push_back(std::move(Edit));

    TWidgetAdapter Group{&QGroupBox::staticMetaObject, ckOther, {}, {}};
    Group.Properties = {StringProp(
                            "Caption", [](const QObject* O) { return As<QGroupBox>(O)->title(); },
                            [](QObject* O, const QString& S) { As<QGroupBox>(O)->setTitle(S); }),
                        BoolProp(
                            "Checked", [](const QObject* O) { return As<QGroupBox>(O)->isChecked(); },
                            [](QObject* O, bool B) { As<QGroupBox>(O)->setChecked(B); })};
    Group.Events = {Event<QGroupBox>("OnClick", &QGroupBox::clicked)};
    R.Adapters.push_back(std::move(Group));

    TWidgetAdapter Progress{&QProgressBar::staticMetaObject, ckOther, {}, {}};
    Progress.Properties = {IntProp(
                               "Position", [](const QObject* O) { return As<QProgressBar>(O)->value(); },
                               [](QObject* O, int V) { SetProgressValue(*As<QProgressBar>(O), V); }),
                           IntProp(
                               "Min", [](const QObject* O) { return As<QProgressBar>(O)->minimum(); },
                               [](QObject* O, int V) { As<QProgressBar>(O)->setMinimum(V); }),
                           IntProp(
                               "Max", [](const QObject* O) { return As<QProgressBar>(O)->maximum(); },
                               [](QObject* O, int V) { As<QProgressBar>(O)->setMaximum(V); })};
    R.Adapters.push_back(std::move(Progress));
}

// A function-local static is built once, even with many threads. The built-ins are added under the
// registry's own lock on the first call, and callers then take the lock again for their lookups.
TRegistry& Registry() {
    static TRegistry R;
    std::lock_guard<std::mutex> Guard(R.Lock);
    if (!R.BuiltIn) {
        R.BuiltIn = true;
        AddBuiltIns(R);
    }
    return R;
}

// Enums and bools count as enumerations and the listed integer types as integers. Any other type
// is pkOther unless it is a QObject pointer.
TPropertyKind KindOf(const QMetaProperty& P) {
    if (P.isEnumType()) return pkEnumeration;
    switch (P.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar: return pkInteger;
        case QMetaType::Bool: return pkEnumeration;
        case QMetaType::Double:
        case QMetaType::Float: return pkFloat;
        case QMetaType::QString: return pkString;
        case QMetaType::QObjectStar: return pkObject;
        default: return (P.metaType().flags() & QMetaType::PointerToQObject) ? pkObject : pkOther;
    }
}

// Searches the adapters from the most derived class up.
template <class T, class F>
const T* FindInAdapters(TRegistry& R, const QObject* O, F Pick) {
    // The class comes first and the adapter second, so a derived class's adapter shadows a base
    // one. For a QCheckBox, "Caption" is found at QAbstractButton and "Enabled" at QWidget. A Pick
    // that finds nothing moves on to older adapters of the same class, then to the superclass.
    for (const QMetaObject* M = O->metaObject(); M; M = M->superClass()) {
        // The adapter registered last wins, so a program may replace a built-in one.
        for (auto It = R.Adapters.rbegin(); It != R.Adapters.rend(); ++It)
            if (It->Class == M)
                if (const T* Found = Pick(*It)) return Found;
    }
    return nullptr;
}

}  // namespace

// The adapter is appended under the lock. A later adapter for the same class overrides only the
// names it defines; other names still fall through to older adapters.
void RegisterWidgetAdapter(TWidgetAdapter Adapter) {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    R.Adapters.push_back(std::move(Adapter));
}

// A null instance or an empty name finds nothing.
const TPropertyInfo* FindControlProperty(const QObject* Instance, std::string_view Name) {
    if (!Instance || Name.empty()) return nullptr;
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    if (const auto* Found = FindInAdapters<TPropertyInfo>(R, Instance, [Name](const TWidgetAdapter& A) {
            for (const auto& P : A.Properties)
                if (P.Name == Name) return &P;
            return static_cast<const TPropertyInfo*>(nullptr);
        }))
        return Found;
    // A Qt property of that name: the program's own widgets publish theirs this way too.
    const QMetaObject* Meta = Instance->metaObject();
    const std::string Key(Name);
    const int Index = Meta->indexOfProperty(Key.c_str());
    if (Index < 0) return nullptr;
    const QMetaProperty MP = Meta->property(Index);
    // The cache key is the class that declares the Qt property, so all subclasses share one info.
    // Entries are never removed, so the returned pointer stays valid.
    auto& Slot = R.QtProperties[{MP.enclosingMetaObject(), Key}];
    if (!Slot) {
        auto P = std::make_unique<TPropertyInfo>();
        P->Name = Key;
        P->Kind = KindOf(MP);
        P->TypeName = MP.typeName();
        const TPropertyKind Kind = P->Kind;
        // Integer and enumeration values are turned into int, so a Qt bool reads as 0 or 1 like
        // BoolProp; other values pass through unchanged. A read-only property gets no setter.
        P->Get = [MP, Kind](const QObject* O) {
            QVariant V = MP.read(O);
            if (Kind == pkInteger || Kind == pkEnumeration) return TPropertyValue(V.toInt());
            return V;
        };
        if (MP.isWritable()) P->Set = [MP](QObject* O, const TPropertyValue& V) { MP.write(O, V); };
        Slot = std::move(P);
    }
    return Slot.get();
}

const TEventInfo* FindControlEvent(const QObject* Control, std::string_view Name) {
    if (!Control || Name.empty()) return nullptr;
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    return FindInAdapters<TEventInfo>(R, Control, [Name](const TWidgetAdapter& A) {
        for (const auto& E : A.Events)
            if (E.Name == Name) return &E;
        return static_cast<const TEventInfo*>(nullptr);
    });
}

// Adapters of kind ckOther are passed over, so QWidget's adapter never hides a list or combo kind
// found further up the chain, even on a subclass.
TControlKind ControlKindOf(const QObject* Control) {
    if (!Control) return ckOther;
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    for (const QMetaObject* M = Control->metaObject(); M; M = M->superClass())
        for (auto It = R.Adapters.rbegin(); It != R.Adapters.rend(); ++It)
            if (It->Class == M && It->ControlKind != ckOther) return It->ControlKind;
    return ckOther;
}

// pkOther, like any value not listed, gives "tkUnknown".
std::string PropertyKindName(TPropertyKind Kind) {
    switch (Kind) {
        case pkInteger: return "tkInteger";
        case pkEnumeration: return "tkEnumeration";
        case pkFloat: return "tkFloat";
        case pkString: return "tkUString";
        case pkObject: return "tkClass";
        case pkOther: break;
    }
    return "tkUnknown";
}

// Nothing happens for a null instance or a property without a setter. A value equal to what Get
// reads is not written again. The QSignalBlocker silences the instance's signals during Set, so a
// programmatic write does not fire handlers connected through Event.
void WriteControlProperty(const TPropertyInfo& Property, QObject* Instance, const TPropertyValue& Value) {
    if (!Instance || !Property.Set) return;
    if (Property.Get && Property.Get(Instance) == Value) return;
    const QSignalBlocker Blocker(Instance);
    Property.Set(Instance, Value);
}

}  // namespace kestro
