/*
 * Unit tests of the binding layer. A table of Bind calls must each succeed or fail with an exact
 * message. A second table binds one control to one local variable per case and checks the property
 * after a forced refresh and the variable after a user edit. Focused tests cover value tables,
 * disabled items, refresh side effects, duplicates, unbinding, categories, error counting, hints
 * and combo helpers. MakeWidget builds each control kind under the name "Ctrl", MakeVar creates
 * local variables in the fixture's Locals, and UserEdit reproduces a user's change together with
 * the signal Qt gives for it.
 */
#include "app/custom.h"
#include "app/extra_hints.h"
#include "binding_fixture.h"

#include "support/case_name.h"

#include <QStackedWidget>

#include <cmath>
#include <ostream>
#include <string>

namespace kestro {
namespace {

using test::TLogicFixture;

// TWidget selects the control MakeWidget builds; TVar selects the local variable MakeVar creates.
enum TWidget { wCombo, wList, wSpin, wDSpin, wSlider, wCheck, wRadio, wButton, wLabel, wEdit, wGroup, wProgress };
enum TVar { vByte, vDouble, vString, vBool };

QWidget* MakeWidget(TWidget W, QWidget* Parent) {
    QWidget* Result = nullptr;
    switch (W) {
        case wCombo: {
            auto* C = new QComboBox(Parent);
            // Items read "0", "10", "20", "30", "40", so a formatted value of 20 matches index 2.
            for (int I = 0; I < 5; ++I) C->addItem(QString::number(I * 10));
            Result = C;
            break;
        }
        case wList: {
            auto* L = new QListWidget(Parent);
            for (int I = 0; I < 5; ++I) L->addItem(QString::number(I * 10));
            Result = L;
            break;
        }
        case wSpin: {
            auto* S = new QSpinBox(Parent);
            // Numeric ranges span -1000 to 1000 so the table's values are not clamped by the
            // control.
            S->setRange(-1000, 1000);
            Result = S;
            break;
        }
        case wDSpin: {
            auto* S = new QDoubleSpinBox(Parent);
            S->setRange(-1000, 1000);
            Result = S;
            break;
        }
        case wSlider: {
            auto* S = new QSlider(Parent);
            S->setRange(-1000, 1000);
            Result = S;
            break;
        }
        case wCheck: Result = new QCheckBox(Parent); break;
        case wRadio: Result = new QRadioButton(Parent); break;
        case wButton: Result = new QPushButton(Parent); break;
        case wLabel: Result = new QLabel(Parent); break;
        case wEdit: Result = new QLineEdit(Parent); break;
        case wGroup: Result = new QGroupBox(Parent); break;
        case wProgress: {
            auto* P = new QProgressBar(Parent);
            P->setRange(-1000, 1000);
            Result = P;
            break;
        }
    }
    // Every control gets the name "Ctrl", which the expected error messages quote.
    Result->setObjectName("Ctrl");
    return Result;
}

// What a user does to a control: the value, then the signal the user's action gives.
void UserEdit(QWidget* W, const QVariant& Value) {
    // Qt's programmatic setters do not emit activated, clicked or textEdited, which come only from
    // user actions, so UserEdit emits them itself; list, spin and slider setters already emit
    // their own change signals.
    if (auto* C = qobject_cast<QComboBox*>(W)) {
        if (C->isEditable())
            C->setEditText(Value.toString());
        else
            C->setCurrentIndex(Value.toInt());
        emit C->activated(C->currentIndex());
    } else if (auto* L = qobject_cast<QListWidget*>(W)) {
        L->setCurrentRow(Value.toInt());
    } else if (auto* S = qobject_cast<QSpinBox*>(W)) {
        S->setValue(Value.toInt());
    } else if (auto* D = qobject_cast<QDoubleSpinBox*>(W)) {
        D->setValue(Value.toDouble());
    } else if (auto* Sl = qobject_cast<QSlider*>(W)) {
        Sl->setValue(Value.toInt());
    } else if (auto* G = qobject_cast<QGroupBox*>(W)) {
        // The group box must be checkable for setChecked to take effect, and clicked is emitted by
        // hand.
        G->setCheckable(true);
        G->setChecked(Value.toBool());
        emit G->clicked(Value.toBool());
    } else if (auto* B = qobject_cast<QAbstractButton*>(W)) {
        B->setCheckable(true);
        if (B->isChecked() != Value.toBool()) B->click();
    } else if (auto* E = qobject_cast<QLineEdit*>(W)) {
        E->setText(Value.toString());
        // setText does not emit textEdited.
        emit E->textEdited(E->text());
    }
}

class BindingTest : public TLogicFixture {
protected:
    TVariable& MakeVar(TVar V) {
        switch (V) {
            // Each kind has a fixed name; "LocalByte" appears in the expected messages.
            case vByte: return *TByteVariable::CreateLocal(&Locals, "LocalByte");
            case vDouble: return *TDoubleVariable::CreateLocal(&Locals, "LocalDouble", "", 4);
            case vString: return *TStringVariable::CreateLocal(&Locals, "LocalString", "", 8);
            case vBool: return *TBoolByteVariable::CreateLocal(&Locals, "LocalBool");
        }
        // Reached only for a value outside the enumerators.
        throw Exception("no such variable");
    }
};

// ---- Which bindings are accepted, and the exact error of the others ----

struct TBindCase {
    // Used by PrintTo for the printed case name.
    const char* Name;
    TWidget Widget;
    const char* Property;
    TBindOptions Options;
    const char* Event;
    TVar Var;
    // The message Bind must throw, compared exactly.
    const char* Error;  // empty: accepted
};
void PrintTo(const TBindCase& C, std::ostream* Os) { *Os << C.Name; }

class BindCaseTest : public BindingTest, public ::testing::WithParamInterface<TBindCase> {};

TEST_P(BindCaseTest, AcceptsOrNamesTheFault) {
    const TBindCase& C = GetParam();
    QWidget* W = MakeWidget(C.Widget, &Page);
    TVariable& V = MakeVar(C.Var);
    // Checks for an empty message through its first character.
    if (!*C.Error) {
        EXPECT_NO_THROW(Logic.Bind(V, W, "", C.Event, C.Options, C.Property));
        EXPECT_EQ(Logic.BindingsOf(V).size(), 1u);
        return;
    }
    try {
        Logic.Bind(V, W, "", C.Event, C.Options, C.Property);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& E) {
        // The exception text must match the table byte for byte.
        EXPECT_EQ(std::string(E.what()), C.Error);
    }
    // A failed Bind leaves nothing behind, and nothing listens to the control.
    EXPECT_TRUE(Logic.BindingsOf(V).empty());
    // Also no control-side relay is left registered.
    EXPECT_TRUE(Logic.BindingsOfControl(W).empty());
}

// The misspelled names (OnChnage, Captoin, Font.Colour) exercise the unknown-event and
// unknown-property messages. The two UpDownClick cases show that OnClick on a spin box is accepted
// with boIntValue but refused with boIntArray.
const TBindCase BindCases[] = {
    {"SpinPositionReadWrite", wSpin, "Position", {boReadWrite, boIntValue}, "OnClick", vByte, ""},
    {"LabelCaptionFormatted", wLabel, "Caption", {boReadOnly, boFormatted}, "", vByte, ""},
    {"ComboIntArray", wCombo, "ItemIndex", {boReadWrite, boIntArray}, "OnChange", vByte, ""},
    {"ComboFormattedReadWrite", wCombo, "ItemIndex", {boReadWrite, boFormatted}, "OnChange", vByte, ""},
    {"GroupFontColor", wGroup, "Font.Color", {boReadOnly, boIntValue}, "", vByte, ""},
    {"EditStringValue", wEdit, "Text", {boReadWrite, boStringValue}, "OnChange", vString, ""},
    {"CheckBoolValue", wCheck, "Checked", {boReadWrite, boBoolValue}, "OnClick", vBool, ""},
    {"DSpinDouble", wDSpin, "Value", {boReadWrite, boDoubleValue}, "OnChange", vDouble, ""},
    {"LabelUnit", wLabel, "Caption", {boReadOnly, boVarUnit}, "", vByte, ""},
    {"ReadWriteWithoutEvent",
     wSpin,
     "Position",
     {boReadWrite, boIntValue},
     "",
     vByte,
     "Error while binding LocalByte to Ctrl, with [boReadWrite] option and unknown control OnChange event"},
    {"ReadOnlyWithEvent",
     wSpin,
     "Position",
     {boReadOnly, boIntValue},
     "OnChange",
     vByte,
     "Error while binding LocalByte to Ctrl, with [boReadOnly] option and non-empty control OnChange event (OnChange)"},
    {"UnknownEvent",
     wSpin,
     "Position",
     {boReadWrite, boIntValue},
     "OnChnage",
     vByte,
     "Not found event OnChnage for control Ctrl (QSpinBox)"},
    {"UnknownProperty",
     wLabel,
     "Captoin",
     {boReadOnly, boFormatted},
     "",
     vByte,
     "Not found property Captoin for control Ctrl (QLabel)"},
    {"UnknownPathElement",
     wLabel,
     "Font.Colour",
     {boReadOnly, boIntValue},
     "",
     vByte,
     "Not found property Font.Colour for control Ctrl (QLabel)"},
    {"NoPropertyNoCustom",
     wLabel,
     "",
     {boReadOnly, boFormatted},
     "",
     vByte,
     "No required boCustomHandler option specified, while binding property is empty"},
    {"IntegerFormattedReadWriteOnSpin",
     wSpin,
     "Position",
     {boReadWrite, boFormatted},
     "OnChange",
     vByte,
     "Unable to bind Formatted to property Position (Integer), use boIntValue instead"},
    {"IntegerNoOption",
     wSpin,
     "Position",
     {boReadOnly},
     "",
     vByte,
     "No required binding option specified for Integer property, use one of: boFormatted, boIntValue, boBoolValue"},
    {"IntArrayOnUpDownClick",
     wSpin,
     "Position",
     {boReadWrite, boIntArray},
     "OnClick",
     vByte,
     "Unsupported event type TUDClickEvent (Position)"},
    {"IntValueOnUpDownClick", wSpin, "Position", {boReadWrite, boIntValue}, "OnClick", vByte, ""},
    {"FloatNoOption",
     wDSpin,
     "Value",
     {boReadOnly, boIntValue},
     "",
     vDouble,
     "No required binding option specified for Float property, use one of: boDoubleValue"},
    {"EnumerationNoOption",
     wCheck,
     "Checked",
     {boReadOnly, boFormatted},
     "",
     vBool,
     "No required binding option specified for Enumeration property, use one of: boIntValue, boBoolValue"},
    {"StringValueOnByte",
     wEdit,
     "Text",
     {boReadWrite, boStringValue},
     "OnChange",
     vByte,
     "Unable to bind StringValue (read mode) for variable LocalByte (TByteVariable), it is not a TStringVariable"},
    {"StringNoOption", wLabel, "Caption", {boReadOnly}, "", vByte, "Unsupported combination of binding options"},
    {"StringIntValue",
     wLabel,
     "Caption",
     {boReadOnly, boIntValue},
     "",
     vByte,
     "Unable to bind IntValue to property Caption (TCaption), use boFormatted instead"},
    {"StringFormattedReadWrite",
     wEdit,
     "Text",
     {boReadWrite, boFormatted},
     "OnChange",
     vByte,
     "Unable to bind property Text for variable LocalByte (TByteVariable), use boStringValue instead"},
    {"OtherKind",
     wLabel,
     "geometry",
     {boReadOnly, boIntValue},
     "",
     vByte,
     "Binding not implemented for property: geometry of type: tkUnknown"},
};
INSTANTIATE_TEST_SUITE_P(Table, BindCaseTest, ::testing::ValuesIn(BindCases), test::CaseName);

// ---- Both ways through each kind of control ----

struct TFlowCase {
    const char* Name;
    TWidget Widget;
    const char* Property;
    TBindOptions Options;
    const char* Event;
    TVar Var;
    // Set on non-string variables; string variables take Text instead.
    double VarValue;  // set on the variable (a text for string variables: Text)
    const char* Text;
    // Expected value of the bound property after a forced refresh.
    QVariant Shown;      // what the property then holds
    // An invalid QVariant means the case is read-only and stops after the refresh check.
    QVariant UserValue;  // what the user puts in
    // Expected variable value after the edit; string cases check StoredText.
    double Stored;       // what the variable then holds
    const char* StoredText;
};
void PrintTo(const TFlowCase& C, std::ostream* Os) { *Os << C.Name; }

class FlowTest : public BindingTest, public ::testing::WithParamInterface<TFlowCase> {};

TEST_P(FlowTest, RefreshShowsTheVariableAndAnEditStoresIt) {
    const TFlowCase& C = GetParam();
    QWidget* W = MakeWidget(C.Widget, &Page);
    TVariable& V = MakeVar(C.Var);
    if (C.Var == vString)
        static_cast<TStringVariable&>(V).SetStringValue(C.Text);
    else
        V.SetDoubleValue(C.VarValue);
    Logic.Bind(V, W, "", C.Event, C.Options, C.Property);
    // An empty category refreshes the bindings of every category.
    Logic.ForceBindingEvents(std::string());
    // Reads the bound property back by the same name Bind was given.
    EXPECT_EQ(FindControlProperty(W, C.Property)->Get(W), C.Shown);
    if (!C.UserValue.isValid()) return;
    UserEdit(W, C.UserValue);
    if (C.Var == vString)
        EXPECT_EQ(static_cast<TStringVariable&>(V).StringValue(), C.StoredText);
    else
        EXPECT_DOUBLE_EQ(V.DoubleValue(), C.Stored);
}

// ComboFormatted shows 20 as index 2, and a pick of index 4 stores 40. ComboFormattedMissing shows
// -1 for 25, which matches no item. SpinOneBased shows value 1 as 0, and an edit to 2 stores 3.
// LabelUnit shows "[]" for a variable with no unit text.
const TFlowCase FlowCases[] = {
    {"ComboFormatted", wCombo, "ItemIndex", {boReadWrite, boFormatted}, "OnChange", vByte, 20, "", 2, 4, 40, ""},
    {"ComboFormattedMissing", wCombo, "ItemIndex", {boReadOnly, boFormatted}, "", vByte, 25, "", -1, {}, 0, ""},
    {"ListFormatted", wList, "ItemIndex", {boReadWrite, boFormatted}, "OnChange", vByte, 30, "", 3, 1, 10, ""},
    {"SpinIntValue", wSpin, "Position", {boReadWrite, boIntValue}, "OnChange", vByte, 7, "", 7, 9, 9, ""},
    {"SpinOneBased", wSpin, "Position", {boReadWrite, boIntValue, boOneBased}, "OnChange", vByte, 1, "", 0, 2, 3, ""},
    {"SliderIntValue", wSlider, "Position", {boReadWrite, boIntValue}, "OnChange", vByte, 12, "", 12, 3, 3, ""},
    {"ProgressIntValue", wProgress, "Position", {boReadOnly, boIntValue}, "", vByte, 42, "", 42, {}, 0, ""},
    {"DSpinDouble", wDSpin, "Value", {boReadWrite, boDoubleValue}, "OnChange", vDouble, 1.5, "", 1.5, 2.25, 2.25, ""},
    {"CheckBool", wCheck, "Checked", {boReadWrite, boBoolValue}, "OnClick", vBool, 1, "", 1, false, 0, ""},
    {"RadioIntValue", wRadio, "Checked", {boReadWrite, boIntValue}, "OnClick", vByte, 0, "", 0, true, 1, ""},
    {"GroupChecked", wGroup, "Checked", {boReadWrite, boBoolValue}, "OnClick", vBool, 0, "", 0, true, 1, ""},
    {"ButtonCaption", wButton, "Caption", {boReadOnly, boFormatted}, "", vByte, 5, "", QString("5"), {}, 0, ""},
    {"LabelUnit", wLabel, "Caption", {boReadOnly, boVarUnit}, "", vByte, 5, "", QString("[]"), {}, 0, ""},
    {"EditString",
     wEdit,
     "Text",
     {boReadWrite, boStringValue},
     "OnChange",
     vString,
     0,
     "abc",
     QString("abc"),
     QString("xyz"),
     0,
     "xyz"},
    {"GroupTitle", wGroup, "Caption", {boReadOnly, boFormatted}, "", vByte, 8, "", QString("8"), {}, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, FlowTest, ::testing::ValuesIn(FlowCases), test::CaseName);

// ---- Value tables ----

TEST(BindingTables, DoubleTableRoundsToATenthTiesToEven) {
    // Values are rounded to a tenth before lookup: 1.04 becomes 1.0 (index 0) and 1.06 becomes 1.1
    // (index 1), which {1.0} lacks (-1). Ties go to even, so 0.25 becomes 0.2 and 1.25 becomes
    // 1.2, both index 0.
    EXPECT_EQ(DoubleTableIndex({1.0, 1.1}, 1.04), 0);
    EXPECT_EQ(DoubleTableIndex({1.0, 1.1}, 1.06), 1);
    EXPECT_EQ(DoubleTableIndex({1.0}, 1.06), -1);
    EXPECT_EQ(DoubleTableIndex({0.2, 0.3}, 0.25), 0);
    EXPECT_EQ(DoubleTableIndex({1.2, 1.3}, 1.25), 0);
    EXPECT_EQ(DoubleTableIndex({1.2, 1.3}, 1.34), 1);
    // The first matching entry wins, so 7 in {5, 7, 7} is index 1.
    EXPECT_EQ(IntTableIndex({5, 7, 7}, 7), 1);
    EXPECT_EQ(IntTableIndex({5, 7}, 6), -1);
}

TEST_F(BindingTest, IntTableMissingValueShowsNothingOrZeroAndNoChoiceWritesTheDefault) {
    TVariable& V = MakeVar(vByte);
    auto* C = Combo("CmbTable", 3);
    auto* S = Make<QSpinBox>("UdTable");
    // Both controls share the variable but have their own defaults. 30 shows index 2 on both; 25
    // is not in the table, so the combo shows -1 and the spin box 0.
    Logic.Bind(V, C, "", "OnChange", {boReadWrite, boIntArray}, "ItemIndex").SetArray({10, 20, 30}, 20);
    Logic.Bind(V, S, "", "OnChange", {boReadWrite, boIntArray}, "Position").SetArray({10, 20, 30}, 30);
    V.SetIntValue(30);
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(C->currentIndex(), 2);
    EXPECT_EQ(S->value(), 2);
    V.SetIntValue(25);
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(C->currentIndex(), -1);
    EXPECT_EQ(S->value(), 0);
    // An activation with no item chosen writes the combo binding's default, 20, not the spin box's
    // 30.
    emit C->activated(-1);
    EXPECT_EQ(V.IntValue(), 20);
    C->setCurrentIndex(0);
    emit C->activated(0);
    EXPECT_EQ(V.IntValue(), 10);
}

TEST_F(BindingTest, DoubleTableBindingSelectsByTenthsAndWritesEntries) {
    TVariable& V = MakeVar(vDouble);
    auto* C = Combo("CmbDouble", 3);
    // 1.06 rounds to 1.1 and shows index 1; 1.3 is not in the table and shows -1; no choice writes
    // the default 1.5.
    Logic.Bind(V, C, "", "OnChange", {boReadWrite, boDoubleArray}, "ItemIndex").SetArray({1.0, 1.1, 1.5}, 1.5);
    V.SetDoubleValue(1.06);
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(C->currentIndex(), 1);
    V.SetDoubleValue(1.3);
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(C->currentIndex(), -1);
    emit C->activated(-1);
    EXPECT_DOUBLE_EQ(V.DoubleValue(), 1.5);
}

TEST_F(BindingTest, SetArrayFaults) {
    TVariable& V = MakeVar(vByte);
    auto* C = Combo("CmbA", 3);
    TBinding& Int = Logic.Bind(V, C, "", "", {boReadOnly, boIntArray}, "ItemIndex");
    // The inner catch checks the message and rethrows so that EXPECT_THROW still sees the
    // exception.
    EXPECT_THROW(
        {
            try {
                Int.SetArray({1, 2}, 3);
            } catch (const Exception& E) {
                // SetArray requires the default to be one of the array entries.
                EXPECT_STREQ(E.what(), "Default value (3) not found in passed IntArray");
                throw;
            }
        },
        Exception);
    TBinding& Plain = Logic.Bind(V, Make<QSpinBox>("UdA"), "", "", {boReadOnly, boIntValue}, "Position");
    try {
        // A double array needs a binding made with boDoubleArray.
        Plain.SetArray(std::vector<double>{1.0}, 1.0);
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(),
                     "Unable to set Double array-index information for TBinding, use boDoubleArray if you need this");
    }
    TBinding& Dbl = Logic.Bind(V, Combo("CmbB", 2), "", "", {boReadOnly, boDoubleArray}, "ItemIndex");
    try {
        Dbl.SetArray(std::vector<double>{1.0}, 2.5);
        ADD_FAILURE();
    } catch (const Exception& E) {
        // The default is printed with six decimals.
        EXPECT_STREQ(E.what(), "Default value (2.500000) not found in passed DoubleArray");
    }
}

// ---- Disabled item ----

TEST_F(BindingTest, DisabledItemShowsZeroAndWritesAllFFOnce) {
    // With boDisabledItem, index 0 stands for a variable whose raw bytes are all 0xFF. Value 2
    // shows index 2, and choosing 0 fills the bytes and calls the page handler once.
    TVariable& V = Var("ConfigFuelOverlapCycles");
    auto* C = Combo("CmbOverlap", 4);
    TBinding& B = Logic.Bind(V, C, "", "OnChange", {boReadWrite, boIntValue, boDisabledItem}, "ItemIndex");
    int PageHandlerCalls = 0;
    B.SetOnSavedControlChange([&](QObject*, int) { ++PageHandlerCalls; });
    V.SetIntValue(2);
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(C->currentIndex(), 2);
    UserEdit(C, 0);
    EXPECT_TRUE(V.RawDataContainsOnly(0xFF));
    EXPECT_EQ(PageHandlerCalls, 1);
    // The page handler runs only when the stored data actually changes.
    UserEdit(C, 0);  // already all 0xFF: nothing changes, the page is not told
    EXPECT_EQ(PageHandlerCalls, 1);
    // setCurrentIndex without activated is not an edit; the next refresh puts the combo back on 0,
    // the disabled item.
    C->setCurrentIndex(3);
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(C->currentIndex(), 0);
    UserEdit(C, 1);
    EXPECT_EQ(V.IntValue(), 1);
    EXPECT_EQ(PageHandlerCalls, 2);
}

// ---- What a refresh must never do ----

TEST_F(BindingTest, RefreshNeverCountsAsAnEdit) {
    TVariable& V = Var("ConfigCylindersCount");
    auto* S = Make<QSpinBox>("UdCylinders");
    S->setRange(0, 20);
    auto* C = Combo("CmbCylinders", 10);
    auto* E = Make<QLineEdit>("EdCylinders");
    int PageSlotCalls = 0;
    // Counts calls of the page's own slot to show that a refresh does not trigger it.
    QObject::connect(S, &QSpinBox::valueChanged, [&] { ++PageSlotCalls; });
    Logic.Bind(V, S, "", "OnChange", {boReadWrite, boIntValue}, "Position");
    Logic.Bind(V, C, "", "OnChange", {boReadWrite, boIntValue}, "ItemIndex");
    Logic.Bind(V, E, "", "", {boReadOnly, boFormatted}, "Text");

    DevVar("ConfigCylindersCount").SetIntValue(6);
    Logic.CopyFromDevState(snAppBasic, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    // Cleared after the copy so that only the refresh's effects are measured; Notices snapshots
    // the notice count.
    Logic.UIState().SetModified(false);
    const int Notices = Logic.Modified;
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(S->value(), 6);
    // With boIntValue on ItemIndex, value 6 selects index 6 of the ten items.
    EXPECT_EQ(C->currentIndex(), 6);
    EXPECT_EQ(E->text(), "6");
    EXPECT_EQ(PageSlotCalls, 0);
    EXPECT_FALSE(V.Dirty());
    EXPECT_FALSE(Logic.UIState().Modified());
    EXPECT_EQ(Logic.Modified, Notices);
    // A refresh must not queue a settings write either.
    EXPECT_FALSE(M.PendingSettingsWrite());

    // A user edit is one.
    UserEdit(S, 8);
    EXPECT_EQ(V.IntValue(), 8);
    EXPECT_TRUE(Logic.UIState().Modified());
    EXPECT_GT(Logic.Modified, Notices);
    EXPECT_EQ(PageSlotCalls, 1);
    // And the other controls of the variable follow at the next cycle.
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(C->currentIndex(), 8);
    EXPECT_EQ(E->text(), "8");
}

TEST_F(BindingTest, TextThatIsNoNumberIsRefusedAndTheControlRestored) {
    TVariable& V = MakeVar(vByte);
    V.SetIntValue(12);
    auto* C = Make<QComboBox>("CmbEditable");
    // An editable combo with boFormatted parses the edited text as the value.
    C->setEditable(true);
    C->addItems({"10", "12", "14"});
    TBinding& B = Logic.Bind(V, C, "", "OnChange", {boReadWrite, boFormatted}, "ItemIndex");
    int PageHandlerCalls = 0;
    B.SetOnSavedControlChange([&](QObject*, int) { ++PageHandlerCalls; });
    Logic.ForceBindingEvents(std::string());
    // "12a" is no number: the variable keeps 12, the text is restored and the page handler is not
    // called.
    UserEdit(C, QString("12a"));
    EXPECT_EQ(V.IntValue(), 12);
    EXPECT_EQ(C->currentText(), "12");
    EXPECT_EQ(PageHandlerCalls, 0);
    UserEdit(C, QString("14"));
    EXPECT_EQ(V.IntValue(), 14);
    EXPECT_EQ(PageHandlerCalls, 1);
    // A value the variable cannot hold is refused the same way.
    UserEdit(C, QString("300"));
    EXPECT_EQ(V.IntValue(), 14);
    EXPECT_EQ(C->currentText(), "14");
}

// ---- Registration, unbinding and the control's other handlers ----

TEST_F(BindingTest, DuplicatesAndHintBesideAValue) {
    TVariable& V = MakeVar(vByte);
    auto* S = Make<QSpinBox>("UdDup");
    Logic.Bind(V, S, "", "OnChange", {boReadWrite, boIntValue}, "Position");
    try {
        // A second value binding of the same control to the same variable is refused.
        Logic.Bind(V, S, "", "", {boReadOnly, boIntValue}, "Position");
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Control UdDup has been already bound to LocalByte");
    }
    try {
        // A custom BindReadOnly cannot join a control that already has a plain binding to the
        // variable.
        Logic.BindReadOnly(V, S, "", [](const TVariableChange&) {});
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(),
                     "Control UdDup has been already bound to LocalByte and custom BindReadOnly/BindReadWrite is not "
                     "allowed");
    }
    // A hint binding beside the value binding is allowed.
    EXPECT_NO_THROW(Logic.Bind(V, S, "", "", {boReadOnly, boVarHint}, "Hint"));
    EXPECT_EQ(Logic.BindingsOf(V).size(), 2u);

    auto* L = Make<QLabel>("LblCustom");
    Logic.BindReadOnly(V, L, "", [](const TVariableChange&) {});
    try {
        // The reverse also fails: a plain Bind after a custom binding on the same control and
        // variable.
        Logic.Bind(V, L, "", "", {boReadOnly, boFormatted}, "Caption");
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Control LblCustom has already custom BindReadOnly/BindReadWrite for LocalByte");
    }
}

TEST_F(BindingTest, UnbindingLeavesTheControlsOtherHandlersWorking) {
    TVariable& A = MakeVar(vByte);
    TVariable& B = MakeVar(vBool);
    auto* S = Make<QSpinBox>("UdShared");
    int PageSlotCalls = 0;
    QObject::connect(S, &QSpinBox::valueChanged, [&] { ++PageSlotCalls; });
    Logic.Bind(A, S, "", "OnChange", {boReadWrite, boIntValue}, "Position");
    // The custom handler stores 1 when the change carries a control.
    Logic.BindReadWrite(B, S, "", "OnChange", [&](const TVariableChange& C) { B.SetIntValue(C.Control ? 1 : 0); }, {});
    UserEdit(S, 3);
    EXPECT_EQ(A.IntValue(), 3);
    EXPECT_EQ(B.IntValue(), 1);
    EXPECT_EQ(PageSlotCalls, 1);

    // Unbinding takes both relays and nothing else; a new binding works on its own.
    Logic.Unbind(S);
    EXPECT_TRUE(Logic.BindingsOfControl(S).empty());
    B.SetIntValue(0);
    Logic.BindReadWrite(B, S, "", "OnChange", [&](const TVariableChange&) { B.SetIntValue(1); }, {});
    UserEdit(S, 5);
    EXPECT_EQ(A.IntValue(), 3);
    EXPECT_EQ(B.IntValue(), 1);
    EXPECT_EQ(PageSlotCalls, 2);

    // Unbinding by parent also leaves the page's connection alone.
    Logic.UnbindControls(&Page);
    B.SetIntValue(0);
    UserEdit(S, 7);
    EXPECT_EQ(B.IntValue(), 0);
    EXPECT_EQ(PageSlotCalls, 3);
}

// A page that closes itself from a control's handler removes the binding that is running.
TEST_F(BindingTest, AHandlerMayUnbindItsOwnControl) {
    TVariable& V = MakeVar(vByte);
    auto* S = Make<QSpinBox>("UdClosing");
    TBinding& B = Logic.Bind(V, S, "", "OnChange", {boReadWrite, boIntValue}, "Position");
    // The handler removes the binding that is calling it; the variable was already written.
    B.SetOnSavedControlChange([&](QObject*, int) { Logic.Unbind(S); });
    UserEdit(S, 4);
    EXPECT_EQ(V.IntValue(), 4);
    EXPECT_TRUE(Logic.BindingsOfControl(S).empty());

    TVariable& Flag = MakeVar(vBool);
    // A custom handler that unbinds every control of the page while it runs.
    Logic.BindReadWrite(Flag, S, "", "OnChange",
                        [&](const TVariableChange&) {
                            Flag.SetIntValue(1);
                            Logic.UnbindControls(&Page);
                        },
                        {});
    UserEdit(S, 5);
    EXPECT_EQ(Flag.IntValue(), 1);
    EXPECT_TRUE(Logic.BindingsOfControl(S).empty());
}

// With no category argument, ForceBindingEvent on one control refreshes only its first binding, so
// the hint stays unset. The vector form, given the control and a null entry, brings the hint as
// well.
TEST_F(BindingTest, ForceBindingEventOnOneControlRefreshesItsFirstBindingOnly) {
    TVariable& V = MakeVar(vByte);
    V.SetVarHint("the hint");
    auto* S = Make<QSpinBox>("UdFirst");
    Logic.Bind(V, S, "", "", {boReadOnly, boIntValue}, "Position");
    Logic.Bind(V, S, "", "", {boReadOnly, boVarHint}, "Hint");
    V.SetIntValue(4);
    Logic.ForceBindingEvent(S);
    EXPECT_EQ(S->value(), 4);
    EXPECT_EQ(S->toolTip(), "");
    Logic.ForceBindingEvent(std::vector<QObject*>{S, nullptr});
    EXPECT_EQ(S->toolTip(), "the hint");
}

// InA's category comes from its enclosing stacked page, "PageA"; InB gets "PageB" explicitly.
// Refreshing "PageA" leaves InB stale and still marked.
TEST_F(BindingTest, CategoriesSelectWhatIsRefreshedAndMarked) {
    TVariable& V = Var("ConfigSwitchingRpm");
    auto* Stack = new QStackedWidget(&Page);
    auto* PageA = new QWidget;
    PageA->setObjectName("PageA");
    Stack->addWidget(PageA);
    auto* InA = new QSpinBox(PageA);
    InA->setObjectName("UdInA");
    InA->setRange(0, 10000);
    auto* InB = Make<QSpinBox>("UdInB");
    InB->setRange(0, 10000);
    TBinding& BA = Logic.Bind(V, InA, "", "", {boReadOnly, boIntValue}, "Position");
    TBinding& BB = Logic.Bind(V, InB, "PageB", "", {boReadOnly, boIntValue}, "Position");
    EXPECT_EQ(BA.Category(), "PageA");
    EXPECT_EQ(BB.Category(), "PageB");

    V.SetIntValue(900);
    Logic.ProcessBindingEvents("PageA");
    EXPECT_EQ(InA->value(), 900);
    EXPECT_EQ(InB->value(), 0);
    EXPECT_TRUE(BB.RequiresUpdate());
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(InB->value(), 900);

    // A copy of a section marks the bindings of that section's variables, whatever page they are on.
    DevVar("ConfigSwitchingRpm").SetIntValue(1200);
    // The copy marks every binding of the section's variables, whichever page they are on.
    Logic.CopyFromDevState(snAppBasic, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    EXPECT_TRUE(BA.RequiresUpdate());
    EXPECT_TRUE(BB.RequiresUpdate());
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(InA->value(), 1200);
    EXPECT_EQ(InB->value(), 1200);

    // A refresh that found all clean passes over them; a change after it is still shown.
    Logic.ProcessBindingEvents(std::string());
    V.SetIntValue(1300);
    Logic.ProcessBindingEvents(std::string());
    EXPECT_EQ(InA->value(), 1300);
    EXPECT_EQ(InB->value(), 1300);
}

TEST_F(BindingTest, RefilledComboHasAllItsBindingsRefreshed) {
    TVariable& V = MakeVar(vByte);
    V.SetVarHint("injector");
    auto* C = Make<QComboBox>("CmbInjectors");
    // Custom() fills the combo with injector types; the test needs more than two items.
    Custom().UpdateInjectorTypes(C);
    const int Items = C->count();
    ASSERT_GT(Items, 2);
    Logic.Bind(V, C, "", "", {boReadOnly, boIntValue}, "ItemIndex");
    Logic.Bind(V, C, "", "", {boReadOnly, boVarHint}, "Hint");
    V.SetIntValue(2);
    // After the combo is cleared and refilled, the test expects index and hint back without any
    // refresh call.
    C->clear();
    C->setToolTip({});
    Custom().UpdateInjectorTypes(C);
    EXPECT_EQ(C->currentIndex(), 2);
    EXPECT_EQ(C->toolTip(), "injector");
}

// ---- Failures while refreshing ----

TEST_F(BindingTest, ABindingErrorIsCountedAndLeavesTheControlAlone) {
    TVariable& V = MakeVar(vByte);
    auto* S = Make<QSpinBox>("UdError");
    Logic.Bind(V, S, "", "", {boReadOnly, boIntValue}, "Position");
    V.SetIntValue(3);
    Logic.ForceBindingEvents(std::string());
    // An empty object name makes the next refresh fail. The control keeps 3, the error is counted,
    // and the binding is no longer marked, so it is not retried.
    S->setObjectName("");
    V.SetIntValue(5);
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(S->value(), 3);
    EXPECT_EQ(Logic.BindingErrorsCount(), 1);
    EXPECT_FALSE(Logic.BindingsOf(V).front()->RequiresUpdate());
    // With raising enabled, the same failure throws EBindingError and is still counted.
    Logic.SetRaiseBindingErrors(true);
    try {
        Logic.ForceBindingEvents(std::string());
        ADD_FAILURE();
    } catch (const EBindingError& E) {
        EXPECT_STREQ(E.what(), "--- Control.Name is empty");
    }
    EXPECT_EQ(Logic.BindingErrorsCount(), 2);

    // Another failure of the writer is counted as a binding error too, with its class.
    S->setObjectName("UdError");
    Logic.SetRaiseBindingErrors(false);
    auto* L = Make<QLabel>("LblThrows");
    // Any exception from a writer, here std::runtime_error, is counted as a binding error.
    Logic.BindReadOnly(V, L, "", [](const TVariableChange&) { throw std::runtime_error("boom"); });
    Logic.ForceBindingEvent(L);
    EXPECT_EQ(Logic.BindingErrorsCount(), 3);
}

// ---- Hints ----

TEST(BindingHints, FormatHTMLHintEscapes) {
    // '<' and '&' are escaped. With '|', the first part becomes a bold title paragraph ending in
    // <br>, and each later part becomes its own paragraph.
    EXPECT_EQ(TBaseLogic::FormatHTMLHint("a < b & c"), "a &lt; b &amp; c");
    EXPECT_EQ(TBaseLogic::FormatHTMLHint("Title|one|two"), "<p><b>Title</b><br></p><p>one</p><p>two</p>");
    EXPECT_EQ(TBaseLogic::FormatHTMLHint("R&D|x"), "<p><b>R&amp;D</b><br></p><p>x</p>");
}

TEST_F(BindingTest, ExtraHintsBindTheHintOfControlsWithoutOne) {
    TVariable& V = MakeVar(vByte);
    V.SetVarExtra("Title|Body & more");
    V.SetDblHint("short");
    auto* S = Make<QSpinBox>("UdExtra");
    auto* L = Make<QLabel>("LblExtra");
    auto* Skipped = Make<QLabel>("LblSkipped");
    // A Tag of -1 keeps a control out of the extra-hint bindings.
    Skipped->setProperty("Tag", -1);
    auto* Own = Make<QLabel>("LblOwnHint");
    Logic.Bind(V, S, "", "", {boReadOnly, boIntValue}, "Position");
    Logic.Bind(V, L, "", "", {boReadOnly, boFormatted}, "Caption");
    Logic.Bind(V, Skipped, "", "", {boReadOnly, boFormatted}, "Caption");
    Logic.Bind(V, Own, "", "", {boReadOnly, boFormatted}, "Caption");
    Logic.Bind(V, Own, "", "", {boReadOnly, boVarExtra}, "Hint");
    // Adds a hint binding to each bound control without one: S and L gain one each, growing V's
    // five bindings to seven. Skipped is excluded by its Tag, and Own already has a boVarExtra
    // hint.
    Logic.PrepareBindingsForExtraHints();
    EXPECT_EQ(Logic.BindingsOf(V).size(), 7u);
    EXPECT_EQ(Logic.BindingsOfControl(Skipped).size(), 1u);
    EXPECT_EQ(Logic.BindingsOfControl(Own).size(), 2u);

    Logic.UpdateBindingsForExtraHints();
    Logic.ForceBindingEvents(std::string());
    EXPECT_EQ(S->toolTip(), "<p><b>Title</b><br></p><p>Body &amp; more</p>");
    EXPECT_EQ(L->toolTip(), S->toolTip());
    // Own's own boVarExtra binding shows the raw text, while the added ones are HTML-formatted.
    EXPECT_EQ(Own->toolTip(), "Title|Body & more");
}

// ---- The hand-driven combo helpers ----

TEST_F(BindingTest, ComboHelpers) {
    TVariable& V = MakeVar(vDouble);
    auto* C = Combo("CmbHelper", 3);
    V.SetDoubleValue(1.04);
    // 1.04 rounds to 1.0 and selects index 1; 2.0 is not in the table and gives -1.
    Logic.UpdateComboUsingTabIndex(C, V, std::vector<double>{0.5, 1.0, 1.5});
    EXPECT_EQ(C->currentIndex(), 1);
    V.SetDoubleValue(2.0);
    Logic.UpdateComboUsingTabIndex(C, V, std::vector<double>{0.5, 1.0, 1.5});
    EXPECT_EQ(C->currentIndex(), -1);
    // With the combo at -1, index 2 writes 1.5 and index -1 writes 0.0.
    Logic.ChangeVariableUsingComboIndex(C, V, 2, std::vector<double>{0.5, 1.0, 1.5});
    EXPECT_DOUBLE_EQ(V.DoubleValue(), 1.5);
    Logic.ChangeVariableUsingComboIndex(C, V, -1, std::vector<double>{0.5, 1.0, 1.5});
    EXPECT_DOUBLE_EQ(V.DoubleValue(), 0.0);
    C->setCurrentIndex(0);
    // With the combo on index 0, the test expects 0.5 even though 2 is passed.
    Logic.ChangeVariableUsingComboIndex(C, V, 2, std::vector<double>{0.5, 1.0, 1.5});
    EXPECT_DOUBLE_EQ(V.DoubleValue(), 0.5);
}

}  // namespace
}  // namespace kestro
