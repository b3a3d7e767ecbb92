/*
 * Sets up and binds a configuration page's controls, one entry per table row. Bind looks up each
 * row's variable and its named control, checks that the control's class fits the row, then
 * prepares and binds it. Spin boxes go through SetUpSpin, ShowSpin and ReadSpin, combo boxes
 * through FillCombo, ShowCombo and ReadCombo, and check boxes through inline lambdas. Retranslate
 * and UpdateToRelease later revisit every entry to rebuild texts, enable states and hints. Each
 * entry keeps pointers to its row and variable, so the rows passed to Bind must outlive the
 * binder.
 */
#include "ui/config/config_binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "app/logic.h"
#include "app/custom.h"
#include "app/translator.h"
#include "core/common/exception.h"
#include "core/model/block_codec.h"
#include "core/model/variable.h"

namespace kestro {

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Decides by the variable's class name whether a spin value is stored as a double or rounded to an
// integer.
bool Floating(const TVariable& V) {
    const std::string Class = V.ClassName();
    return Class == "TDoubleVariable" || Class == "TSingleVariable";
}

// The all-ones pattern the controller reads as "off", as the variable's value.
double AllOnes(const TVariable& V) { return V.DataLength() == 1 ? 255 : 65535; }

// The value counts as "off" only if it has at least one raw byte and every byte is 0xFF.
bool IsDisabledValue(const TVariable& V) { return V.DataLength() > 0 && V.RawDataContainsOnly(0xFF); }

// Kinds outside the switch get an empty prefix, so their control name is the bare variable name.
const char* Prefix(TConfigControlKind Kind) {
    switch (Kind) {
        case cckSpin: return "Ed";
        case cckCombo: return "Cb";
        case cckCheck: return "Ch";
    }
    return "";
}

}  // namespace

TConfigBinder::TConfigBinder(TLogic& Logic, QWidget& Root, std::string Category)
    : FLogic(Logic), FRoot(&Root), FCategory(std::move(Category)) {}

// A control already destroyed reads as null through its QPointer and is skipped.
TConfigBinder::~TConfigBinder() {
    TBaseLogic& Base = FLogic;
    for (const auto& E : FEntries)
        if (E->Control) Base.Unbind(E->Control);
}

QString TConfigBinder::ControlName(const TConfigRow& Row) {
    return QString::fromLatin1(Prefix(Row.Kind)) + QString::fromLatin1(Row.Variable.Name);
}

// Strings compare letter by letter, so std::max picks the later release. For example, Since "C"
// and a variable needing "B" give "C". A variable needing "A" counts as needing nothing, so a row
// without Since then needs no release at all.
std::string TConfigBinder::NeededRelease(const TConfigRow& Row, const TVariable& Variable) {
    const std::string Own = Row.Since ? Row.Since : "";
    const std::string& Var = Variable.MinimumVersion();
    return std::max(Own, Var == "A" ? std::string() : Var);
}

void TConfigBinder::SetCheck(TVarName Variable, TConfigCheck Check) { FChecks[Variable] = std::move(Check); }

// Linear search over the bound rows; asking for a variable no row was bound for throws.
TConfigBinder::TEntry& TConfigBinder::Entry(TVarName Variable) const {
    for (const auto& E : FEntries)
        if (Variable == E->Row->Variable) return *E;
    throw Exception("No configuration control for " + std::string(Variable));
}

QWidget* TConfigBinder::Control(TVarName Variable) const { return Entry(Variable).Control; }
QLabel* TConfigBinder::Caption(TVarName Variable) const { return Entry(Variable).Caption; }
TVariable& TConfigBinder::Variable(TVarName Name) const { return *Entry(Name).Variable; }

void TConfigBinder::Bind(std::span<const TConfigRow> Rows) {
    TBaseLogic& Base = FLogic;
    for (const TConfigRow& Row : Rows) {
        const QString Name = ControlName(Row);
        TVariable* V = Base.UIState().VariableByName(Row.Variable);
        if (!V) throw Exception("Configuration row without variable: " + std::string(Row.Variable));
        QWidget* W = FRoot->findChild<QWidget*>(Name);
        if (!W) throw Exception("Configuration control missing: " + Name.toStdString());
        // A spin row with Decimals above 0 must be a QDoubleSpinBox, any other spin row a
        // QSpinBox.
        const bool Fits = Row.Kind == cckCombo  ? qobject_cast<QComboBox*>(W) != nullptr
                          : Row.Kind == cckCheck ? qobject_cast<QCheckBox*>(W) != nullptr
                          : Row.Decimals > 0     ? qobject_cast<QDoubleSpinBox*>(W) != nullptr
                                                 : qobject_cast<QSpinBox*>(W) != nullptr;
        if (!Fits)
            throw Exception("Configuration control " + Name.toStdString() + " is a " + W->metaObject()->className() +
                            ", which does not fit its row");

        // Entries are held by unique_ptr so the Ref captured by the binding lambdas stays valid
        // when FEntries grows.
        auto E = std::make_unique<TEntry>();
        E->Row = &Row;
        E->Variable = V;
        E->Control = W;
        E->ToolTip = W->toolTip();
        E->Needed = NeededRelease(Row, *V);
        // If several labels name W as their buddy, the last one found becomes the caption.
        for (QLabel* L : FRoot->findChildren<QLabel*>())
            if (L->buddy() == W) E->Caption = L;
        TEntry& Ref = *E;
        FEntries.push_back(std::move(E));

        switch (Row.Kind) {
            case cckSpin:
                SetUpSpin(Ref);
                BindSpin(Ref);
                break;
            case cckCombo:
                FillCombo(Ref);
                BindCombo(Ref);
                break;
            case cckCheck:
                Base.BindReadWrite(
                    *V, W, FCategory, "OnClick",
                    [this, &Ref](const TVariableChange&) {
                        // The write lambda stores 1 or 0 from the box's checked state; the read
                        // lambda below shows any nonzero value as checked.
                        const bool On = static_cast<QCheckBox*>(Ref.Control.data())->isChecked();
                        TAtomicSectionGuard Guard;
                        Ref.Variable->SetIntValue(On ? 1 : 0);
                    },
                    [&Ref](const TVariableChange&) {
                        static_cast<QCheckBox*>(Ref.Control.data())->setChecked(Ref.Variable->IntValue() != 0);
                    });
                break;
        }
        ApplyHint(Ref);
    }
}

// ---- Spin boxes ----

void TConfigBinder::SetUpSpin(TEntry& E) {
    const TConfigRow& R = *E.Row;
    // With CanDisable, the range starts one step below Min and that value shows "Disabled". For
    // example, Min 0 and Step 0.5 give a lowest value of -0.5. The integer box truncates Step, Low
    // and Max.
    const double Low = R.CanDisable ? R.Min - R.Step : R.Min;
    if (auto* D = qobject_cast<QDoubleSpinBox*>(E.Control.data())) {
        D->setDecimals(R.Decimals);
        D->setSingleStep(R.Step);
        D->setRange(Low, R.Max);
        D->setSpecialValueText(R.CanDisable ? TrQ("Disabled") : QString());
    } else if (auto* S = qobject_cast<QSpinBox*>(E.Control.data())) {
        S->setSingleStep(static_cast<int>(R.Step));
        S->setRange(static_cast<int>(Low), static_cast<int>(R.Max));
        S->setSpecialValueText(R.CanDisable ? TrQ("Disabled") : QString());
    }
    ApplyUnit(E);
}

void TConfigBinder::ApplyUnit(TEntry& E) {
    const std::string& Unit = E.Variable->VarUnit();
    // The raw converter counts mean nothing to a technician beside the value.
    const QString Suffix = Unit.empty() || Unit == "ATD" ? QString() : " " + TrQ(Q(Unit));
    if (auto* D = qobject_cast<QDoubleSpinBox*>(E.Control.data())) D->setSuffix(Suffix);
    if (auto* S = qobject_cast<QSpinBox*>(E.Control.data())) S->setSuffix(Suffix);
}

void TConfigBinder::ShowSpin(TEntry& E) {
    const TConfigRow& R = *E.Row;
    const bool Off = R.CanDisable && IsDisabledValue(*E.Variable);
    // When Off, the row's own range is kept and the control sits at its lowest value, which shows
    // the special "Disabled" text.
    const double Value = E.Variable->DoubleValue();
    // A device value outside the offered range widens it: clamping would show what the
    // controller does not have, and write it back with the next edit.
    const double Min = Off ? R.Min : std::min(R.Min, Value);
    // Example: row range 0 to 100, Step 1 and CanDisable, device value 120. The range becomes -1
    // to 120 and the box shows 120.
    const double Max = Off ? R.Max : std::max(R.Max, Value);
    const double Low = R.CanDisable ? Min - R.Step : Min;
    if (auto* D = qobject_cast<QDoubleSpinBox*>(E.Control.data())) {
        D->setRange(Low, Max);
        D->setValue(Off ? Low : Value);
    } else if (auto* S = qobject_cast<QSpinBox*>(E.Control.data())) {
        // floor and ceil let a fractional range or device value still fit the integer box.
        S->setRange(static_cast<int>(std::floor(Low)), static_cast<int>(std::ceil(Max)));
        S->setValue(Off ? S->minimum() : static_cast<int>(std::lround(Value)));
    }
}

void TConfigBinder::ReadSpin(TEntry& E) {
    double Value = 0;
    bool Off = false;
    if (auto* D = qobject_cast<QDoubleSpinBox*>(E.Control.data())) {
        Value = D->value();
        // The control's minimum is the "Disabled" position, so reaching it writes the all-ones
        // pattern instead of a number.
        Off = E.Row->CanDisable && Value <= D->minimum();
    } else if (auto* S = qobject_cast<QSpinBox*>(E.Control.data())) {
        Value = S->value();
        Off = E.Row->CanDisable && S->value() == S->minimum();
    }
    TVariable& V = *E.Variable;
    TAtomicSectionGuard Guard;
    if (Off) Value = AllOnes(V);
    // Integer variables get the rounded value, so 12.6 is stored as 13.
    if (Floating(V))
        V.SetDoubleValue(Value);
    else
        V.SetIntValue(static_cast<std::int32_t>(std::lround(Value)));
}

void TConfigBinder::BindSpin(TEntry& E) {
    TBaseLogic& Base = FLogic;
    Base.BindReadWrite(
        *E.Variable, E.Control, FCategory, "OnChange", [this, &E](const TVariableChange&) { ReadSpin(E); },
        [this, &E](const TVariableChange&) { ShowSpin(E); });
}

// ---- Combo boxes ----

void TConfigBinder::FillCombo(TEntry& E) {
    auto* Combo = qobject_cast<QComboBox*>(E.Control.data());
    // Refilling makes ReadCombo ignore index changes while the list is rebuilt; the signal blocker
    // stops the signals themselves.
    E.Refilling = true;
    {
        const QSignalBlocker Blocker(Combo);
        Combo->clear();
        switch (E.Row->ItemsFrom) {
            case ciRow:
                for (const TConfigItem& Item : E.Row->Items)
                    Combo->addItem(Item.Text ? TrQ(QString::fromUtf8(Item.Text)) : QString::number(Item.Value),
                                   Item.Value);
                break;
            case ciInjectorTypes: Custom().UpdateInjectorTypes(Combo); break;
            case ciReducerTempSensors: Custom().UpdateReducerTempSensorTypes(Combo); break;
            case ciGasLevelSensors: Custom().UpdateGasLevelSensorTypes(Combo); break;
        }
        // Removal runs from the end so that the remaining indices stay valid.
        if (E.Allowed)
            for (int I = Combo->count() - 1; I >= 0; --I)
                if (!E.Allowed(Combo->itemData(I).toInt())) Combo->removeItem(I);
    }
    E.Refilling = false;
}

void TConfigBinder::ShowCombo(TEntry& E) {
    auto* Combo = qobject_cast<QComboBox*>(E.Control.data());
    const int Value = E.Variable->IntValue();
    // A value the list does not offer shows no choice rather than a wrong one.
    Combo->setCurrentIndex(Combo->findData(Value));
}

void TConfigBinder::ReadCombo(TEntry& E) {
    auto* Combo = qobject_cast<QComboBox*>(E.Control.data());
    // Also skips writes while the list is being refilled; an empty selection writes nothing.
    if (E.Refilling) return;
    const int Index = Combo->currentIndex();
    if (Index < 0) return;
    const int Value = Combo->itemData(Index).toInt();
    auto Check = FChecks.find(E.Row->Variable);
    // A refused choice puts the display back to the variable's value. Signals are blocked during
    // that, so the restore does not run ReadCombo again.
    if (Check != FChecks.end() && Check->second && !Check->second(Value, Combo->itemText(Index))) {
        const QSignalBlocker Blocker(Combo);
        TAtomicSectionGuard Guard;
        ShowCombo(E);
        return;
    }
    TAtomicSectionGuard Guard;
    E.Variable->SetIntValue(Value);
}

void TConfigBinder::BindCombo(TEntry& E) {
    TBaseLogic& Base = FLogic;
    Base.BindReadWrite(
        *E.Variable, E.Control, FCategory, "OnChange", [this, &E](const TVariableChange&) { ReadCombo(E); },
        [this, &E](const TVariableChange&) { ShowCombo(E); });
}

// Emitting activated after setting the index runs the same check and write path as a user's pick.
void TConfigBinder::Choose(TVarName Variable, int Index) {
    TEntry& E = Entry(Variable);
    auto* Combo = qobject_cast<QComboBox*>(E.Control.data());
    if (!Combo) throw Exception(std::string(Variable) + " is not shown in a combo box");
    Combo->setCurrentIndex(Index);
    emit Combo->activated(Index);
}

void TConfigBinder::RestrictItems(TVarName Variable, const std::function<bool(int Value)>& Allowed) {
    TEntry& E = Entry(Variable);
    auto* Combo = qobject_cast<QComboBox*>(E.Control.data());
    // A control that is not a combo box is ignored silently here, unlike in Choose.
    if (!Combo) return;
    E.Allowed = Allowed;
    // Refilling clears the selection, so the variable's value is shown again afterwards.
    FillCombo(E);
    const QSignalBlocker Blocker(Combo);
    TAtomicSectionGuard Guard;
    ShowCombo(E);
}

// ---- Texts and releases ----

void TConfigBinder::ApplyHint(TEntry& E) {
    if (!E.Control) return;
    QString Hint = E.ToolTip.isEmpty() ? QString() : TrQ(E.ToolTip);
    // When the controller's release lacks the control, the release text replaces the form's
    // tooltip; the caption gets the same text.
    if (!E.ReleaseOk) Hint = TrQ("Available from version:") + " 4.0" + Q(E.Needed);
    E.Control->setToolTip(Hint);
    if (E.Caption) E.Caption->setToolTip(Hint);
}

void TConfigBinder::Retranslate() {
    for (const auto& P : FEntries) {
        TEntry& E = *P;
        if (!E.Control) continue;
        if (E.Row->Kind == cckSpin) {
            // SetUpSpin resets the range to the row's own. ShowSpin then widens it again for the
            // device value, with signals blocked so no write follows. Check boxes only get their
            // hint renewed.
            SetUpSpin(E);
            const QSignalBlocker Blocker(E.Control);
            TAtomicSectionGuard Guard;
            ShowSpin(E);
        } else if (E.Row->Kind == cckCombo) {
            FillCombo(E);
            const QSignalBlocker Blocker(E.Control);
            TAtomicSectionGuard Guard;
            ShowCombo(E);
        }
        ApplyHint(E);
    }
}

void TConfigBinder::UpdateToRelease(const std::string& Release, bool Unrestricted) {
    for (const auto& P : FEntries) {
        TEntry& E = *P;
        // A row with no needed release is always enabled.
        E.ReleaseOk = Unrestricted || E.Needed.empty() || ReleaseKnows(Release, E.Needed);
        if (E.Control) E.Control->setEnabled(E.ReleaseOk);
        if (E.Caption) E.Caption->setEnabled(E.ReleaseOk);
        ApplyHint(E);
    }
}

}  // namespace kestro
